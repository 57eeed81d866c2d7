#include "app/allocateur.h"
#include "app/demandetransfert.h"
#include "app/display.h"
#include "app/fenprincipale.h"
#include "app/modeauto.h"
#include "app/serveurdemandes.h"
#include "app/singleinstance.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    reglerAllocateur();

    // Without a display Qt aborts while building the application object, so
    // this is decided first: automatic mode goes offscreen, interactive stops.
    const int arret = preparerAffichage(argc, argv);
    if (arret >= 0)
        return arret;

    QApplication application(argc, argv);
    // The images live in a static library: register them before any widget.
    Q_INIT_RESOURCE(nuvola);

    const bool modeAuto = estModeAuto(QCoreApplication::arguments());
    SingleInstance marqueur;
    if (!marqueur.acquire()) {
        if (modeAuto) {
            // The open window sends the files: the site keeps being updated.
            const ReponseTransfert reponse =
                DemandeTransfert(SingleInstance::serverName()).demander();
            if (reponse.repondu) {
                std::fputs(reponse.texte.toUtf8().constData(), stderr);
                std::fflush(stderr);
                return reponse.code;
            }
            const QString texte = texteDejaLance(SingleInstance::holder());
            std::fputs(texte.toUtf8().constData(), stderr);
            std::fflush(stderr);
            journaliserDejaLance(texte);
        }
        return 1;
    }

    // Declared before the window, so destroyed after it: an answer the last
    // run wrote still reaches its scheduled start.
    ServeurDemandes demandes;
    FenPrincipale fenetre;
    // An automatic run is over by now; only a window takes requests.
    if (!modeAuto) {
        if (demandes.ecouter(SingleInstance::serverName()))
            fenetre.accepterDemandes(&demandes);
        else
            std::fprintf(stderr, "Nuvola : %s\n",
                         qPrintable(QStringLiteral("transferts planifiés non acceptés pendant que "
                                                   "la fenêtre est ouverte (%1)")
                                        .arg(demandes.erreur())));
    }
    fenetre.afficherAuLancement();

    const int resultat = application.exec();
    // A scheduler reads the outcome of the automatic run from the exit code.
    if (modeAuto)
        return fenetre.codeSortie();
    return resultat;
}
