#include "app/fenprincipale.h"

#include "app/allocateur.h"
#include "app/cadenceaffichage.h"
#include "config/datecomparaison.h"
#include "config/settingsfile.h"
#include "ftp/journalexecution.h"
#include "ftp/remotepaths.h"
#include "ftp/serverreply.h"
#include "ftp/trayframe.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMap>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QVector>
#include <cstdio>

namespace {

// Decoding an image after every file costs more than sending a small page.
const QIcon &imageTray(int numero)
{
    // Each frame is decoded on first use only: a run of a few files shows
    // few of them, and an automatic run may show none but the first.
    static QVector<QIcon> images(13);
    QIcon &image = images[numero];
    if (image.isNull())
        image = QIcon(QStringLiteral(":/Nuvola/Nuvola%1.png").arg(numero));
    return image;
}

} // namespace

void FenPrincipale::transfert()
{
    switch (m_etat.demande()) {
    case EtatRun::Demande::Annuler:
        m_etat.annule = true;
        AnnulerTransfert();
        ftp->abort();
        return;
    case EtatRun::Demande::Ignorer:
        // A cancelled run is still closing: a new one would run inside its wait.
        return;
    case EtatRun::Demande::Commencer:
        break;
    }
    m_etat = EtatRun::commence(lireReglagesRun());
    commencerJournalRun();
    IssueTransfert issue = executerTransfert();
    if (m_etat.annule && issue == IssueTransfert::Echoue)
        issue = IssueTransfert::Annule;
    m_codeSortie =
        (issue == IssueTransfert::Reussi || issue == IssueTransfert::RienAEnvoyer) ? 0 : 2;
    terminerJournalRun(issue);
    m_etat.phase = EtatRun::Phase::Inactif;
    // An automatic run ends the process right after.
    if (!IsModeAuto())
        rendreMemoireLibre();
    // A scheduled start that asked meanwhile has waited for this run's end.
    programmerDemande();
}

ReglagesRun FenPrincipale::lireReglagesRun() const
{
    ReglagesRun reglages;
    reglages.serveur = serveur->text();
    reglages.port = static_cast<quint16>(port->value());
    reglages.utilisateur = utilisateur->text();
    reglages.motDePasse = motDePasse->text();
    reglages.dossierServeur = dossierServeur->text();
    reglages.dossierLocal = dossierLocal->text();
    reglages.modeBinaire = modeBinaire->text();
    reglages.dossiersExclus = dossierExclu->text();
    reglages.exclureAnnees = actionExclureAnnees->isChecked();
    return reglages;
}

void FenPrincipale::commencerJournalRun()
{
    m_journalRun = std::make_unique<JournalExecution>(cheminJournalExecution(fichierIni));
    m_journalRun->commencer(QDateTime::currentDateTime(), runAutomatique());
    if (m_runDemande)
        m_journalRun->ecrire(tr("Demandé par un lancement planifié (/auto) pendant que la "
                                "fenêtre était ouverte\n"));
}

void FenPrincipale::terminerJournalRun(IssueTransfert issue)
{
    static const QMap<IssueTransfert, JournalExecution::Issue> issues{
        {IssueTransfert::Reussi, JournalExecution::Issue::Reussi},
        {IssueTransfert::RienAEnvoyer, JournalExecution::Issue::RienAEnvoyer},
        {IssueTransfert::Echoue, JournalExecution::Issue::Echec},
        {IssueTransfert::Annule, JournalExecution::Issue::Annule}};
    const bool modeAuto = runAutomatique();
    m_journalRun->terminer(issues.value(issue), modeAuto ? m_codeSortie : -1);
    // Quiet when all is well: a scheduler that mails output mails only
    // failures, runs that passed over a file the user must see to, and runs
    // that found the clock set back.
    m_texteAuto.clear();
    if (modeAuto && (m_codeSortie != 0 || !m_etat.fichiersIgnores.isEmpty() ||
                     !m_etat.dossiersIgnores.isEmpty() || m_etat.horlogeReculee))
        m_texteAuto = m_journalRun->texteRun();
    // A run asked for by a scheduled start hands its text to that start.
    if (IsModeAuto() && !m_texteAuto.isEmpty()) {
        std::fputs(m_texteAuto.toUtf8().constData(), stderr);
        std::fflush(stderr);
    }
    m_journalRun.reset();
}

FenPrincipale::IssueTransfert FenPrincipale::executerTransfert()
{
    journal->clear();
    if (!reglagesUtilisables())
        return IssueTransfert::Echoue;
    const auto maintenant = static_cast<quint32>(QDateTime::currentSecsSinceEpoch());
    const quint32 stockee = lireDateComparaison(fichierIni, maintenant);
    const DatesTransfert dates = datesTransfert(stockee, maintenant);
    dateComparaison = dateApresChangementHeure(
        dates.fichiers, QDateTime::fromSecsSinceEpoch(dates.fichiers).offsetFromUtc(),
        QDateTime::currentDateTime().offsetFromUtc());
    m_etat.dateAnnees = dates.annees;
    m_etat.horlogeReculee = dates.horlogeReculee;
    debutTransfert = QDateTime::currentSecsSinceEpoch();
    if (dates.horlogeReculee)
        ecrireJournal(tr("Date du dernier transfert (%1) postérieure à l'heure de l'ordinateur : "
                         "l'horloge a reculé, tous les fichiers sont envoyés\n")
                          .arg(QDateTime::fromSecsSinceEpoch(stockee).toString(
                              QStringLiteral("dd/MM/yyyy hh:mm:ss"))));

    ecrireJournal(tr("Analyse des fichiers..."));
    QCoreApplication::processEvents();
    AnalyseDossier();
    const int total = listeEnvoi.size();
    progression->setMaximum(total - 1);
    barreEtat->showMessage(QString::number(total) + tr(" fichiers à transférer"));

    // A missing local folder (an unmounted drive, a share that is down) is not
    // "nothing to send": recording the run would skip what changes meanwhile.
    if (!dossierLocalExiste()) {
        ecrireJournal(tr("Dossier local introuvable : %1\n").arg(m_etat.reglages.dossierLocal));
        return IssueTransfert::Echoue;
    }
    // Just as much: nothing listed there does not mean nothing changed.
    if (m_etat.racineIllisible) {
        ecrireJournal(tr("Dossier local illisible : %1\n").arg(m_etat.reglages.dossierLocal));
        return IssueTransfert::Echoue;
    }
    if (total == 0) {
        ecrireJournal(tr("Aucun fichier à transférer\n"));
        // A run whose date cannot be recorded is not over: the user must see to it.
        if (!WriteIniLastSuccessTransfert(dateDernierSucces()))
            return IssueTransfert::Echoue;
        avertirIgnores();
        return IssueTransfert::RienAEnvoyer;
    }

    boutonTransfert->setText(tr("Annuler"));
    m_etat.phase = EtatRun::Phase::Annulable;
    chrono.start();
    timerHorloge.setInterval(1000);
    timerHorloge.start();
    connect(&timerHorloge, &QTimer::timeout, this, &FenPrincipale::UpdateHorloge,
            Qt::UniqueConnection);
    creerClientFtp();

    if (!ouvrirSession()) {
        AnnulerTransfert();
        FinFtp();
        return IssueTransfert::Echoue;
    }
    {
        // Only what a run changes: the fields and buttons answer as usual,
        // and dialogs, children of the window, are not held back.
        const CadenceAffichage cadence({journal, progression, barreEtat});
        envoyerListe();
    }
    return terminerEnvois();
}

bool FenPrincipale::reglagesUtilisables()
{
    // Unread, "Date" would be taken as never set, the run would compare with
    // now, and what changed since the last success would never be sent.
    if (!fichierIniLisible(fichierIni)) {
        ecrireJournal(tr("Réglages illisibles : %1 (lecture impossible)\n")
                          .arg(QDir::toNativeSeparators(fichierIni)));
        return false;
    }
    // A scheduled run under another account, or before the window was ever
    // used, would work from the defaults: send nothing, record a date in a new
    // file, and report success on every run.
    if (IsModeAuto() && !QFileInfo::exists(fichierIni)) {
        ecrireJournal(tr("Réglages introuvables : %1 (lancez Nuvola sans /auto pour les saisir, "
                         "avec le compte qui lance ce transfert)\n")
                          .arg(QDir::toNativeSeparators(fichierIni)));
        return false;
    }
    // Read as empty, the list would let every file it excludes be published.
    if (m_exclusIllisibles)
        LectureFichierExclu();
    if (m_exclusIllisibles) {
        ecrireJournal(tr("Liste d'exclusion illisible : %1 (lecture impossible)\n")
                          .arg(QDir::toNativeSeparators(cheminFichierExclu())));
        return false;
    }
    return true;
}

bool FenPrincipale::ouvrirSession()
{
    if (!connecterServeur())
        return false;
    const IssueCommande identification =
        attendreCommande(ftp->login(m_etat.reglages.utilisateur, m_etat.reglages.motDePasse),
                         m_delais.identification);
    if (!identification.delaiTenu || !identification.ok()) {
        if (ftp->tlsFailure() == FtpClient::TlsProtectionRefused)
            journaliserEchecTls();
        ecrireJournal(
            tr("Identification impossible \nVérifiez le nom d'utilisateur et le mot de passe\n"));
        return false;
    }
    if (changerDeDossierApresConnexion(m_etat.reglages.dossierServeur)) {
        const IssueCommande dossier = attendreCommande(
            ftp->cd(dossierApresConnexion(m_etat.reglages.dossierServeur)), m_delais.dossier);
        if (!dossier.ok()) {
            ecrireJournal(tr("Impossible de se déplacer dans le dossier source\n"));
            if (ftp->error() == FtpClient::UnknownError)
                ecrireJournal(ligneReponseServeur(ftp->errorString(), m_etat.reglages.motDePasse));
            return false;
        }
        if (!situerDossierBase())
            return sessionSansDossier();
        // The first walk starts from here rather than enter it once more.
        retenirDossierBase();
    } else if (!situerDossierBase()) {
        return sessionSansDossier();
    }
    return true;
}

bool FenPrincipale::sessionSansDossier()
{
    if (!m_quitte)
        ecrireJournal(tr("Le serveur n'a pas indiqué son dossier courant (PWD)\n"));
    return false;
}

void FenPrincipale::envoyerListe()
{
    const int total = listeEnvoi.size();
    int i = 0;
    // A cancel while the session opened sends nothing.
    while (i < listeEnvoi.size() && !arretTransfert) {
        if (EnvoiFichier(listeEnvoi.at(i))) {
            // The limit is on failures with no success between them: a
            // line that drops now and then would otherwise stop every run
            // of a long list at the same place, and the files after it
            // would never be sent.
            nbEchecs = 0;
            if (indexCourant < total - 1)
                ++indexCourant;
            // A hidden tray (none on this desktop) shows nothing: its frames
            // are not worth decoding.
            const int image = imageTrayApresEnvoi(i, total);
            if (iconeTray->isVisible() && image != m_imageTray) {
                iconeTray->setIcon(imageTray(image));
                m_imageTray = image;
            }
            ++i;
            afficherAvancement(i, total);
        } else if (++nbEchecs > 4) {
            arretTransfert = true;
        }
        // Quitting ends every wait at once: stop as on a cancel.
        if (m_quitte)
            arretTransfert = true;
        if (arretTransfert)
            break;
    }
}

void FenPrincipale::afficherAvancement(int envoyes, int total)
{
    barreEtat->showMessage(QStringLiteral("%1/%2").arg(envoyes).arg(total) +
                           tr(" fichiers envoyés"));
    progression->setValue(envoyes - 1);
}

FenPrincipale::IssueTransfert FenPrincipale::terminerEnvois()
{
    // Frame 0 is what the tray shows already unless the run moved it.
    if (m_imageTray != 0) {
        iconeTray->setIcon(imageTray(0));
        m_imageTray = 0;
    }
    FinFtp();
    boutonTransfert->setText(tr("Transférer"));
    m_etat.finAnnulable();
    const bool reussi = !arretTransfert && WriteIniLastSuccessTransfert(dateDernierSucces());
    if (reussi)
        avertirIgnores();
    timerHorloge.stop();
    return reussi ? IssueTransfert::Reussi : IssueTransfert::Echoue;
}

// Said at the end, where the user looks: what was passed over is not resent
// by later runs until it changes again.
void FenPrincipale::avertirIgnores()
{
    if (!m_etat.fichiersIgnores.isEmpty())
        ecrireJournal(tr("Attention : %1 fichier(s) ignoré(s), repris seulement à leur "
                         "prochaine modification\n")
                          .arg(m_etat.fichiersIgnores.size()));
    if (!m_etat.dossiersIgnores.isEmpty())
        ecrireJournal(tr("Attention : %1 dossier(s) illisible(s) ignoré(s), leurs fichiers "
                         "repris seulement à leur prochaine modification\n")
                          .arg(m_etat.dossiersIgnores.size()));
}

qint64 FenPrincipale::dateDernierSucces() const
{
    // A file the station rewrites after the scan passed it must be newer than
    // what is recorded, or it is never sent. Times are compared to the second,
    // so a rewrite in the very second the run started carries that second;
    // FAT, on Linux, rounds times down to even seconds, one more; and the
    // file clock may run a tick behind the one read here, into the second
    // before. Recording three seconds earlier resends the few files written
    // just before the run rather than lose one written just after.
    return debutTransfert - 3;
}

void FenPrincipale::AnnulerTransfert()
{
    arretTransfert = true;
    boutonTransfert->setText(tr("Transférer"));
    m_etat.finAnnulable();
    timerHorloge.stop();
}
