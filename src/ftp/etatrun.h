#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// The form as it stood when the run started, which the whole run works
// with: the form stays editable meanwhile, and a field typed into one key
// at a time would otherwise send the rest of the files to another folder,
// an image in ASCII, or reconnect to half a server name.
struct ReglagesRun
{
    QString serveur;
    quint16 port = 21;
    QString utilisateur;
    QString motDePasse;
    QString dossierServeur;
    QString dossierLocal;
    QString modeBinaire;
    QString dossiersExclus;
    bool exclureAnnees = false;
};

// What the open connection has learnt of the absolute remote folders, so that
// a walk sends one CWD where it can. Forgotten whenever a connection opens.
struct EtatConnexionRun
{
    enum class Dossier { Existe, Cree, Absent };
    QHash<QString, Dossier> dossiers;
    // The absolute folder the connection stands in; empty when unknown.
    QString dossierCourant;
    // Ids of the commands the last reconnection queued (connect, login and
    // cd): a connection lost on one of them is not followed by another
    // reconnection, which a server that drops every login would answer with
    // the same drop, as fast as the line allows.
    int premiereReconnexion = 0;
    int derniereReconnexion = -1;
};

// Everything one transfer run knows, from its start to its end. A run starts
// from a fresh one, so nothing of the previous run leaks into the next.
struct EtatRun
{
    // Where the run stands. Only a run that shows "Annuler" can be cancelled;
    // one that is scanning or closing lets a press pass, since a new run
    // would otherwise start inside its wait.
    enum class Phase { Inactif, Analyse, Annulable, Fermeture };
    enum class Demande { Commencer, Annuler, Ignorer };

    // A run that has just started, scanning.
    static EtatRun commence(const ReglagesRun &reglages)
    {
        EtatRun etat;
        etat.phase = Phase::Analyse;
        etat.reglages = reglages;
        return etat;
    }

    // What a press on the transfer button means now.
    Demande demande() const
    {
        switch (phase) {
        case Phase::Inactif:
            return Demande::Commencer;
        case Phase::Annulable:
            return Demande::Annuler;
        case Phase::Analyse:
        case Phase::Fermeture:
            break;
        }
        return Demande::Ignorer;
    }
    bool enCours() const { return phase != Phase::Inactif; }
    // The button no longer offers to cancel (cancelled, or the run closing).
    void finAnnulable()
    {
        if (phase == Phase::Annulable)
            phase = Phase::Fermeture;
    }

    Phase phase = Phase::Inactif;
    ReglagesRun reglages;
    QStringList listeEnvoi;
    int indexCourant = 0;
    int nbEchecs = 0;
    QString dossierCourant = QStringLiteral("/");
    quint32 dateComparaison = 0;
    qint64 debutTransfert = 0;
    bool arretTransfert = false;
    // The user cancelled the run (as opposed to it failing).
    bool annule = false;
    // The comparison date was set in its dialog while the run was going on:
    // the run's end must not write its own over it.
    bool dateChoisiePendantRun = false;
    // Files of this run that can never be sent as they are (a name FTP cannot
    // carry, a file that exists but cannot be read): passed over, not failed.
    QStringList fichiersIgnores;
    // Folders below the local folder that could not be read: passed over with
    // their files, like the files above. An unreadable local folder fails the run.
    QStringList dossiersIgnores;
    bool racineIllisible = false;
    // The moment whose year decides which year folders are old; the same as
    // dateComparaison unless the clock was set back.
    quint32 dateAnnees = 0;
    bool horlogeReculee = false;
    // Where the server put the session after the login and the change to
    // the server folder, as its PWD named it; empty: "/" + the server folder.
    QString baseServeur;
    EtatConnexionRun connexion;
};
