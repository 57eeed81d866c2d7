/*
 * Swaps XDG_DATA_HOME for a temporary folder for the object's lifetime. On destruction it restores
 * the old value, or unsets the variable if it had none.
 */
#include "temporarydatahome.h"

#include "config/settingsfile.h"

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
    return cheminFichierIni();
}
