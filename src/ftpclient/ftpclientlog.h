#pragma once

#include <QLoggingCategory>

// The client's protocol trace: every line sent (the password masked) and
// every reply. Off by default; QT_LOGGING_RULES="nuvola.ftpclient.debug=true"
// turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcFtpClient)
