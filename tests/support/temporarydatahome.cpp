#include "temporarydatahome.h"

#include <QStandardPaths>

namespace {

constexpr const char *dataHomeVariable = "XDG_DATA_HOME";

} // namespace

TemporaryDataHome::TemporaryDataHome()
    : previous(qgetenv(dataHomeVariable)), wasSet(qEnvironmentVariableIsSet(dataHomeVariable))
{
    qputenv(dataHomeVariable, dir.path().toLocal8Bit());
}

TemporaryDataHome::~TemporaryDataHome()
{
    if (wasSet)
        qputenv(dataHomeVariable, previous);
    else
        qunsetenv(dataHomeVariable);
}

QString settingsFilePath()
{
#ifndef Q_OS_UNIX
    // As the program does under the test mode every test runs in there.
    const QString dataHome = qEnvironmentVariable(dataHomeVariable);
    if (QStandardPaths::isTestModeEnabled() && !dataHome.isEmpty())
        return dataHome + QStringLiteral("/Nuvola.ini");
#endif
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Nuvola.ini");
}
