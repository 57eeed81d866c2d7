#pragma once

#include "ftp/etatrun.h"
#include "ftp/issuecommande.h"
#include "ftpclient.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMainWindow>
#include <QModelIndex>
#include <QStringList>
#include <QTimer>
#include <memory>

class JournalExecution;
class ServeurDemandes;
class QAction;
class QCloseEvent;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QStringListModel;
class QSystemTrayIcon;
class QTextEdit;

// Bounds of the waits on the FTP client, in milliseconds. Tests shorten them;
// the program always runs with these defaults.
struct DelaisFtp
{
    int connexion = 7000;
    int identification = 5000;
    int dossier = 5000;
    int fermeture = 1500;
    // An upload is given up after this long without progress.
    int envoi = 90000;
    int abandon = 5000;
};

// The program's only window and the owner of all its state. Every user command
// is one of its slots; the definitions are spread over the folders of src/ by
// subsystem (app, config, scan, ftp, about).
class FenPrincipale : public QMainWindow
{
    Q_OBJECT

public:
    FenPrincipale();
    ~FenPrincipale() override;

    // Exit code of the process in automatic mode: 0 when the run succeeded
    // (nothing to send included), 2 when it failed or was stopped.
    int codeSortie() const { return m_codeSortie; }

    // What main does once the window is built: shown, or left in the tray
    // when it starts minimised. An automatic run, over by then, shows nothing.
    void afficherAuLancement();

    // Scheduled starts that find the window open ask it for their transfers
    // through demandes (src/app/demandesfenetre.cpp).
    void accepterDemandes(ServeurDemandes *demandes);

    // For tests only: shorter waits on the FTP client.
    void setDelaisFtp(const DelaisFtp &delais) { m_delais = delais; }

public slots:
    void closeEvent(QCloseEvent *event) override;
    void selectionner_dossier();
    void transfert();
    // False, and said in the log, when the settings file could not be written.
    bool WriteIniLastSuccessTransfert(qlonglong TimeStamp);
    void changementEtat(int state);
    void debutCommande(int id);
    void finCommande(int id, bool error);
    void Done(bool error);
    void Quitter();
    void fenetre_apropos();
    void modifDate();
    void ListeInfo(const FtpUrlInfo &i);
    void Agrandir();
    void Reduir();
    bool IsModeAuto();
    void FinFtp();
    void AnnulerTransfert();
    void UpdateHorloge();
    void fenetre_exclure();
    void AjouterFichier();
    void SupprimerFichier();
    void BouttonSuppSetDis(QModelIndex, QModelIndex);
    void BouttonSuppSetDis2(QModelIndex);
    void EcritureFichierExclu();
    void LectureFichierExclu();
    void ajouterGroupeFichier();

private:
    // --- app: construction and window state ---
    void construireMenus();
    void construireFormulaire(QWidget *central);
    void construireBarreEtat();
    void construireTray();
    void nommerObjets();
    void EtatDemarrage();
    void executerModeAuto();
    // --- app: transfers asked for by scheduled starts ---
    void servirDemande();
    void programmerDemande();
    // The run behaves as an automatic one: /auto, or asked for by a scheduled start.
    bool runAutomatique();

    // --- config: settings file ---
    void LectureIni();
    void EcritureIni();
    QString cheminFichierExclu() const;

    // --- scan ---
    void AnalyseDossier();
    bool EstDossierExclu(const QString &dossier);
    void SelectionFichiers(const QFileInfoList &fichiers);
    bool dossierLocalExiste() const;

    // --- ftp: transfer run, waits, folders, upload ---
    enum class IssueTransfert { Reussi, RienAEnvoyer, Echoue, Annule };
    void commencerJournalRun();
    void terminerJournalRun(IssueTransfert issue);
    IssueTransfert executerTransfert();
    ReglagesRun lireReglagesRun() const;
    bool reglagesUtilisables();
    bool ouvrirSession();
    bool sessionSansDossier();
    // Connection, with TLS when the option is on (src/ftp/tlssession.cpp).
    bool connecterServeur();
    void journaliserEchecTls();
    bool confianceCertificat();
    void envoyerListe();
    void afficherAvancement(int envoyes, int total);
    IssueTransfert terminerEnvois();
    qint64 dateDernierSucces() const;
    void creerClientFtp();
    // Whether a wait's bound restarts with each piece of an upload sent.
    enum class RelanceAttente { Jamais, SurAvancee };
    bool attendreFinFtp(int delaiMs);
    // Every wait on one command: the id of the command just queued, the
    // bound of the wait; the command's own end, read after it.
    IssueCommande attendreCommande(int id, int delaiMs,
                                   RelanceAttente relance = RelanceAttente::Jamais);
    bool entrerDossier(const QString &dossier, bool *perdu = nullptr);
    void journaliserErreur(int commande);
    bool commandeDeReconnexion(int id) const;
    bool AttenteFtp(FtpClient *emetteur, void (FtpClient::*signal)(bool), int delaiMs,
                    RelanceAttente relance = RelanceAttente::Jamais);
    void ConnexionServeur();
    bool CreerDossiersServeur(const QString &dossierRelatif);
    bool EnvoiFichier(const QString &chemin);
    void ignorerFichier(const QString &chemin, const QString &raison);
    void avertirIgnores();
    bool TypeTransfert();
    void ecrireJournal(const QString &texte);
    QString cheminJournal(const QString &chemin) const;
    void curseurJournalFin();

    // The current run's state, or the last one's once it is over. Declared
    // first: the run's members below are names bound into it.
    EtatRun m_etat;

    // Members, in the order the rest of the program knows them.
    QLineEdit *serveur = nullptr;
    QSpinBox *port = nullptr;
    QLineEdit *utilisateur = nullptr;
    QLineEdit *motDePasse = nullptr;
    QLineEdit *dossierServeur = nullptr;
    QLineEdit *dossierLocal = nullptr;
    QLineEdit *modeAscii = nullptr;
    QLineEdit *modeBinaire = nullptr;
    QLineEdit *dossierExclu = nullptr;
    QTextEdit *journal = nullptr;
    QProgressBar *progression = nullptr;
    QPushButton *boutonTransfert = nullptr;
    QStatusBar *barreEtat = nullptr;
    FtpClient *ftp = nullptr;
    QAction *actionMinimise = nullptr;
    QAction *actionExclureAnnees = nullptr;
    QAction *actionFtps = nullptr;
    QStringList &listeEnvoi = m_etat.listeEnvoi;
    int &indexCourant = m_etat.indexCourant;
    int &nbEchecs = m_etat.nbEchecs;
    QString &dossierCourant = m_etat.dossierCourant;
    quint32 &dateComparaison = m_etat.dateComparaison;
    qint64 &debutTransfert = m_etat.debutTransfert;
    QAction *actionAgrandir = nullptr;
    QAction *actionReduire = nullptr;
    bool &arretTransfert = m_etat.arretTransfert;
    QSystemTrayIcon *iconeTray = nullptr;
    QString fichierIni;
    // Qt 6 has no QTime::start()/elapsed(); this holds the run's start instead.
    QElapsedTimer chrono;
    QTimer timerHorloge;
    QLabel *horloge = nullptr;
    QPushButton *boutonSupprimer = nullptr;
    QListView *vueExclus = nullptr;
    QStringListModel *modeleExclus = nullptr;
    QStringList listeExclus;

    // State the program adds to the above.
    DelaisFtp m_delais;
    int m_codeSortie = 0;
    // The application is quitting: every nested wait returns at once, so the
    // run must stop as on a cancel rather than take those returns for ends.
    bool m_quitte = false;
    // The settings file could not be read at start: the form holds defaults,
    // which must not replace the user's settings on quitting.
    bool m_reglagesIllisibles = false;
    // The same for the exclusion list: until it can be read, no run may send
    // what it excludes, and no edit may replace it.
    bool m_exclusIllisibles = false;
    // "Nuvola.log": what the log pane shows, kept once the window is gone.
    std::unique_ptr<JournalExecution> m_journalRun;
    ServeurDemandes *m_demandes = nullptr;
    // The current run was asked for by a scheduled start.
    bool m_runDemande = false;
    // What the last automatic run printed, or would have: its log when it
    // failed or passed something over, empty otherwise.
    QString m_texteAuto;
    // Frame the tray shows; the one set when the tray was made is frame 0.
    int m_imageTray = 0;

    // --- ftp: remote folders of the open connection (src/ftp/dossiersdistants.cpp) ---
    void oublierDossiersDistants();
    void retenirDossierBase();
    bool situerDossierBase();
    QString baseServeur() const;
    bool allerDossierDistant(const QString &base, const QStringList &niveaux);
    bool entrerDossierDistant(const QString &absolu, bool *perdu);
    bool creerNiveauDistant(const QString &absolu, bool entrer);
    bool dossierDistantExiste(const QString &absolu) const;
    // Log pane texts not shown yet (src/ftp/ftplog.cpp): while logged in they
    // reach the pane a few times a second rather than one by one.
    QString m_journalEnAttente;
    bool m_journalProgramme = false;
    void afficherJournal();
};
