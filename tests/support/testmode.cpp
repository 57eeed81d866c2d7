// Linked into every test on Windows: Qt's test mode, under which the program
// takes its data folder from XDG_DATA_HOME as on Linux (each case its own),
// and QStandardPaths never points at a real user's folders.
#include <QCoreApplication>
#include <QStandardPaths>

namespace {

void activerModeTest()
{
    QStandardPaths::setTestModeEnabled(true);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(activerModeTest)
