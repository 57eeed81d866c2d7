/*
 * Defines the logging category that carries the client's protocol trace.
 */
#include "ftpclientlog.h"

// The QtInfoMsg threshold is why the qCDebug trace lines stay hidden.
Q_LOGGING_CATEGORY(lcFtpClient, "nuvola.ftpclient", QtInfoMsg)
