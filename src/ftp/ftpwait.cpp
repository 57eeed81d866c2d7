#include "app/fenprincipale.h"

#include "ftp/remotepaths.h"
#include "ftp/resultatcommande.h"

#include <QEventLoop>

void FenPrincipale::creerClientFtp()
{
    // The client of the previous run is no longer used by anything.
    if (ftp)
        ftp->deleteLater();
    ftp = new FtpClient(this);
    m_etat.connexion = {};
    connect(ftp, &FtpClient::stateChanged, this, &FenPrincipale::changementEtat);
    connect(ftp, &FtpClient::commandStarted, this, &FenPrincipale::debutCommande);
    connect(ftp, &FtpClient::commandFinished, this, &FenPrincipale::finCommande);
    connect(ftp, &FtpClient::listInfo, this, &FenPrincipale::ListeInfo);
    connect(ftp, &FtpClient::done, this, &FenPrincipale::Done);
}

bool FenPrincipale::AttenteFtp(FtpClient *emetteur, void (FtpClient::*signal)(bool), int delaiMs,
                               RelanceAttente relance)
{
    QEventLoop boucle;
    QTimer minuterie;
    minuterie.setInterval(delaiMs);
    minuterie.setSingleShot(true);
    connect(emetteur, signal, &boucle, &QEventLoop::quit);
    // Counted from the last progress, not from the start: a bound on the
    // whole upload would fail every file that the line cannot carry in that
    // time, on every run, and every run would then send the whole tree again.
    // A server that stops taking data is still given up after the delay.
    if (relance == RelanceAttente::SurAvancee)
        connect(emetteur, &FtpClient::dataTransferProgress, &minuterie,
                qOverload<>(&QTimer::start));
    connect(&minuterie, &QTimer::timeout, &boucle, &QEventLoop::quit);
    minuterie.start();
    boucle.exec();
    // A single-shot timer stops itself when it fires: still active means the
    // signal ended the wait.
    return minuterie.isActive();
}

bool FenPrincipale::attendreFinFtp(int delaiMs)
{
    return AttenteFtp(ftp, &FtpClient::done, delaiMs);
}

IssueCommande FenPrincipale::attendreCommande(int id, int delaiMs, RelanceAttente relance)
{
    const ResultatCommande resultat(ftp, id);
    IssueCommande issue;
    issue.delaiTenu = AttenteFtp(ftp, &FtpClient::done, delaiMs, relance);
    issue.termine = resultat.termine();
    issue.reussi = resultat.reussi();
    issue.erreur = resultat.erreur();
    issue.quitte = m_quitte;
    return issue;
}

void FenPrincipale::ConnexionServeur()
{
    m_etat.connexion = {};
    m_etat.connexion.premiereReconnexion =
        ftp->connectToHost(m_etat.reglages.serveur, m_etat.reglages.port);
    m_etat.connexion.derniereReconnexion =
        ftp->login(m_etat.reglages.utilisateur, m_etat.reglages.motDePasse);
    if (changerDeDossierApresConnexion(m_etat.reglages.dossierServeur))
        m_etat.connexion.derniereReconnexion =
            ftp->cd(dossierApresConnexion(m_etat.reglages.dossierServeur));
    // Nothing waits for that cd: if the server refused it, the session stands
    // in the login folder, and files of the base folder would be stored there
    // without a walk. The next upload walks from the absolute base whatever
    // the cd did.
    dossierCourant = dossierDistantInconnu();
}

void FenPrincipale::FinFtp()
{
    ftp->abort();
    ftp->close();
    attendreFinFtp(m_delais.fermeture);
}
