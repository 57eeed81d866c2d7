/*
 * Helpers for automatic mode: spotting its flag, wording the refusal when another process holds
 * the single-instance marker, and recording that refusal as a run of its own in the run log.
 */
#include "modeauto.h"

#include "config/settingsfile.h"
#include "ftp/journalexecution.h"

#include <QCoreApplication>
#include <QDateTime>

bool estModeAuto(const QStringList &arguments)
{
    return arguments.contains(QStringLiteral("/auto"), Qt::CaseSensitive) ||
           arguments.contains(QStringLiteral("/Auto"), Qt::CaseSensitive);
}

QString texteDejaLance(qint64 holder)
{
    // A holder of 0 or less adds nothing; a holder of 1234 adds " (processus 1234)" to the
    // message.
    const QString qui = holder > 0 ? QStringLiteral(" (processus %1)").arg(holder) : QString();
    return QCoreApplication::translate("main", "Nuvola est déjà lancé%1 : transfert automatique "
                                               "non fait\n")
        .arg(qui);
}

void journaliserDejaLance(const QString &texte)
{
    JournalExecution journal(cheminJournalExecution(cheminFichierIni()));
    journal.commencer(QDateTime::currentDateTime(), true);
    journal.ecrire(texte);
    // The refusal is logged as a failure with code 1, the same code main returns after it.
    journal.terminer(JournalExecution::Issue::Echec, 1);
}
