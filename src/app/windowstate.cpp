#include "app/fenprincipale.h"

#include "app/systemtray.h"

#include <QAction>

void FenPrincipale::Agrandir()
{
    showNormal();
    actionAgrandir->setEnabled(false);
    actionReduire->setEnabled(true);
}

void FenPrincipale::Reduir()
{
    if (trayDisponible()) {
        // Minimised first, so that the window keeps that state while hidden
        // and main() leaves a minimised start hidden.
        setWindowState((windowState() & ~Qt::WindowActive) | Qt::WindowMinimized);
        hide();
    } else {
        // Hidden without a tray, the window could never be brought back.
        showMinimized();
    }
    actionAgrandir->setEnabled(true);
    actionReduire->setEnabled(false);
}

void FenPrincipale::EtatDemarrage()
{
    // A scheduled run every few minutes: a window would flash on the desktop
    // each time and take the keyboard from whatever the user is typing.
    if (IsModeAuto())
        return;
    if (actionMinimise->isChecked())
        Reduir();
    else
        Agrandir();
}

void FenPrincipale::afficherAuLancement()
{
    if (IsModeAuto())
        return;
    show();
    // Without a tray the minimised window stays on the task bar, its only way back.
    if (isMinimized() && trayDisponible())
        hide();
}
