/*
 * Reports whether the process arguments include the /auto or /Auto flag.
 */
#include "app/fenprincipale.h"

#include "app/modeauto.h"

#include <QCoreApplication>

bool FenPrincipale::IsModeAuto()
{
    return estModeAuto(QCoreApplication::arguments());
}
