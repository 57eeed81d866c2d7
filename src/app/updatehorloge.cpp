/*
 * Puts chrono's elapsed time, or 0 while chrono is invalid, in horloge's text.
 */
#include "app/fenprincipale.h"

#include "app/horloge.h"

#include <QLabel>

void FenPrincipale::UpdateHorloge()
{
    horloge->setText(texteHorloge(chrono.isValid() ? chrono.elapsed() : 0));
}
