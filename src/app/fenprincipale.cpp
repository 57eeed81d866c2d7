/*
 * Builds the main window: its menus, the settings form, a clock in the status bar and the tray
 * icon with its menu. It then names the objects and starts from the saved settings. The
 * construction order matters, because the tray looks up the Quit action by name and the naming
 * step dereferences every widget pointer. In automatic mode the transfer runs inside the
 * constructor, and the quit is queued so that it takes effect once the event loop starts.
 */
#include "app/fenprincipale.h"

#include "app/systemtray.h"
#include "config/settingsfile.h"
#include "ftp/journalexecution.h"
#include "version.h"

#include <QAction>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextEdit>
#include <QVBoxLayout>
#include <utility>

namespace {

// Every text field of the form is made here, so none of them offers a context menu.
QLineEdit *champSansMenu(QWidget *parent)
{
    auto *champ = new QLineEdit(parent);
    champ->setContextMenuPolicy(Qt::NoContextMenu);
    return champ;
}

// Stretches on both sides keep the one widget centred in its row; the transfer button uses it.
QHBoxLayout *rangeeCentree(QWidget *widget)
{
    auto *rangee = new QHBoxLayout;
    rangee->addStretch();
    rangee->addWidget(widget);
    rangee->addStretch();
    return rangee;
}

} // namespace

// Menus come before the tray, which finds actionQuitter by object name. All the builders come
// before nommerObjets, which would dereference any member still null.
FenPrincipale::FenPrincipale() : QMainWindow()
{
    setWindowTitle(tr("Nuvola ") + QLatin1String(versionNuvola));
    // A fixed 350 x 430 size keeps the layout from resizing the window.
    setFixedSize(350, 430);

    auto *central = new QWidget;
    construireMenus();
    construireFormulaire(central);
    construireBarreEtat();
    construireTray();
    nommerObjets();
    fichierIni = cheminFichierIni();
    setCentralWidget(central);

    LectureIni();
    EtatDemarrage();
    // This runs inside the constructor, so an automatic run is over before main shows the window
    // or calls exec.
    if (IsModeAuto())
        executerModeAuto();
}

// Defaulting the destructor here, where journalexecution.h is included, gives unique_ptr the
// complete JournalExecution type it needs to delete m_journalRun.
FenPrincipale::~FenPrincipale() = default;

void FenPrincipale::construireMenus()
{
    auto *actionTransferer = new QAction(tr("&Transférer"), this);
    actionTransferer->setObjectName(QStringLiteral("actionTransferer"));
    auto *actionQuitter = new QAction(tr("&Quitter"), this);
    // The tray menu shares this very action (see construireTray).
    actionQuitter->setObjectName(QStringLiteral("actionQuitter"));
    // The menu item and boutonTransfert both lead to the same transfert slot.
    connect(actionTransferer, &QAction::triggered, this, &FenPrincipale::transfert);
    connect(actionQuitter, &QAction::triggered, this, &FenPrincipale::Quitter);
    QMenu *menuFichier = menuBar()->addMenu(tr("&Fichier"));
    menuFichier->addAction(actionTransferer);
    menuFichier->addSeparator();
    menuFichier->addAction(actionQuitter);

    auto *actionDate = new QAction(tr("Modifier date comparaison..."), this);
    actionDate->setObjectName(QStringLiteral("actionDate"));
    connect(actionDate, &QAction::triggered, this, &FenPrincipale::modifDate);
    // These three checkable actions are kept as members and connected to no slot; only their
    // checked state carries the option.
    actionMinimise = new QAction(tr("Démarrer minimisé"), this);
    actionMinimise->setCheckable(true);
    actionExclureAnnees = new QAction(tr("Exclure années précédentes"), this);
    actionExclureAnnees->setCheckable(true);
    actionFtps = new QAction(tr("Connexion sécurisée (FTPS)"), this);
    actionFtps->setCheckable(true);
    auto *actionExclure = new QAction(tr("Exclure des fichiers..."), this);
    actionExclure->setObjectName(QStringLiteral("actionExclure"));
    connect(actionExclure, &QAction::triggered, this, &FenPrincipale::fenetre_exclure);
    QMenu *menuOptions = menuBar()->addMenu(tr("Options"));
    menuOptions->addAction(actionMinimise);
    menuOptions->addAction(actionExclureAnnees);
    menuOptions->addAction(actionFtps);
    menuOptions->addAction(actionExclure);
    menuOptions->addSeparator();
    menuOptions->addAction(actionDate);

    auto *actionApropos = new QAction(tr("A propos de..."), this);
    actionApropos->setObjectName(QStringLiteral("actionApropos"));
    connect(actionApropos, &QAction::triggered, this, &FenPrincipale::fenetre_apropos);
    // Unlike the other menu titles, the bare "?" is not passed through translation.
    QMenu *menuAide = menuBar()->addMenu(QStringLiteral("?"));
    menuAide->addAction(actionApropos);
}

void FenPrincipale::construireFormulaire(QWidget *central)
{
    auto *formulaire = new QFormLayout;

    serveur = champSansMenu(central);
    port = new QSpinBox(central);
    port->setMinimumWidth(40);
    // A port is a 16-bit number: a wider range would silently wrap (70000 -> 4464).
    port->setRange(0, 65535);
    // 21, the standard FTP control port, is what the form shows until something else sets it.
    port->setValue(21);
    // With no arrow buttons and no context menu, the port changes only by keyboard.
    port->setButtonSymbols(QAbstractSpinBox::NoButtons);
    port->setAlignment(Qt::AlignRight);
    port->setContextMenuPolicy(Qt::NoContextMenu);
    auto *rangeeServeur = new QHBoxLayout;
    rangeeServeur->addWidget(serveur);
    rangeeServeur->addWidget(new QLabel(tr("Port :"), central));
    rangeeServeur->addWidget(port);
    formulaire->addRow(tr("Serveur :"), rangeeServeur);

    utilisateur = champSansMenu(central);
    utilisateur->setMaximumWidth(120);
    formulaire->addRow(tr("Utilisateur :"), utilisateur);

    motDePasse = champSansMenu(central);
    motDePasse->setMaximumWidth(120);
    motDePasse->setEchoMode(QLineEdit::Password);
    formulaire->addRow(tr("Mot de passe :"), motDePasse);

    dossierServeur = champSansMenu(central);
    formulaire->addRow(tr("Dossier serveur :"), dossierServeur);

    dossierLocal = champSansMenu(central);
    auto *boutonDossier = new QPushButton(QStringLiteral("..."), central);
    boutonDossier->setObjectName(QStringLiteral("boutonDossier"));
    boutonDossier->setMaximumWidth(30);
    connect(boutonDossier, &QPushButton::clicked, this, &FenPrincipale::selectionner_dossier);
    auto *rangeeLocal = new QHBoxLayout;
    rangeeLocal->addWidget(dossierLocal);
    rangeeLocal->addWidget(boutonDossier);
    formulaire->addRow(tr("Dossier local :"), rangeeLocal);

    modeAscii = champSansMenu(central);
    formulaire->addRow(tr("Mode ascii :"), modeAscii);
    modeBinaire = champSansMenu(central);
    formulaire->addRow(tr("Mode binaire :"), modeBinaire);
    dossierExclu = champSansMenu(central);
    // Excluded folders are paths relative to the local folder, separated by semicolons, as in
    // html;html/2007;.
    dossierExclu->setToolTip(tr("Chemin à partir du dossier local\nEx: html;html/2007;"));
    formulaire->addRow(tr("Dossier à exclure :"), dossierExclu);

    journal = new QTextEdit(central);
    journal->setReadOnly(true);
    journal->setMaximumHeight(160);
    journal->setContextMenuPolicy(Qt::NoContextMenu);

    boutonTransfert = new QPushButton(tr("Transférer"), central);
    connect(boutonTransfert, &QPushButton::clicked, this, &FenPrincipale::transfert);

    progression = new QProgressBar(central);
    // This minimum equals the window's fixed width of 350.
    progression->setMinimumWidth(350);

    // From top to bottom: the form, the log, the centred button, a stretch that takes any spare
    // height, and the progress bar at the bottom.
    auto *vertical = new QVBoxLayout;
    vertical->addLayout(formulaire);
    vertical->addWidget(journal);
    vertical->addLayout(rangeeCentree(boutonTransfert));
    vertical->addStretch();
    vertical->addWidget(progression);
    central->setLayout(vertical);
}

// Tests and tools find the form by these names, not by its texts or order.
void FenPrincipale::nommerObjets()
{
    // Every pointer here is set by an earlier builder: horloge by construireBarreEtat, the tray
    // actions and iconeTray by construireTray, and the rest by construireMenus and
    // construireFormulaire.
    const std::pair<QObject *, const char *> objets[] = {
        {serveur, "serveur"},
        {port, "port"},
        {utilisateur, "utilisateur"},
        {motDePasse, "motDePasse"},
        {dossierServeur, "dossierServeur"},
        {dossierLocal, "dossierLocal"},
        {modeAscii, "modeAscii"},
        {modeBinaire, "modeBinaire"},
        {dossierExclu, "dossierExclu"},
        {journal, "journal"},
        {progression, "progression"},
        {boutonTransfert, "boutonTransfert"},
        {horloge, "horloge"},
        {actionMinimise, "actionMinimise"},
        {actionExclureAnnees, "actionExclureAnnees"},
        {actionFtps, "actionFtps"},
        {actionAgrandir, "actionAgrandir"},
        {actionReduire, "actionReduire"},
        {iconeTray, "iconeTray"},
    };
    for (const auto &[objet, nom] : objets)
        objet->setObjectName(QLatin1String(nom));
}

void FenPrincipale::construireBarreEtat()
{
    // statusBar() creates the bar on its first call. The clock is then added as a permanent
    // widget, at the right and with no stretch.
    barreEtat = statusBar();
    horloge = new QLabel(this);
    barreEtat->addPermanentWidget(horloge, 0);
}

void FenPrincipale::construireTray()
{
    iconeTray = new QSystemTrayIcon(this);
    actionAgrandir = new QAction(tr("Agrandir"), this);
    actionReduire = new QAction(tr("Réduire"), this);
    connect(actionAgrandir, &QAction::triggered, this, &FenPrincipale::Agrandir);
    connect(actionReduire, &QAction::triggered, this, &FenPrincipale::Reduir);

    auto *menuTray = new QMenu(this);
    menuTray->addAction(actionAgrandir);
    menuTray->addAction(actionReduire);
    menuTray->addSeparator();
    // This adds the very action the File menu holds, found by its object name, so both Quit
    // entries reach Quitter.
    menuTray->addAction(findChild<QAction *>(QStringLiteral("actionQuitter")));
    iconeTray->setContextMenu(menuTray);
    // This image is frame 0, which m_imageTray starts at; main registers the resource before any
    // widget is built.
    iconeTray->setIcon(QIcon(QStringLiteral(":/Nuvola/Nuvola0.png")));
    // Without a tray (offscreen, some desktops) showing it only earns a warning
    // on standard error, which a scheduler would mail after every run.
    if (trayDisponible())
        iconeTray->show();
}

// Called only from the constructor when IsModeAuto holds; transfert returns only once the run is
// over.
void FenPrincipale::executerModeAuto()
{
    transfert();
    // The run is over and its log closed. Quitting only works once the event
    // loop runs (this is still the constructor): queued, it runs as soon as
    // the loop starts. A window closed during the run has been through
    // Quitter already, whose quit found no loop to end: the process would
    // stay, holding the single-instance marker against every later run.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // If m_quitte is set, the window was closed during the run and Quitter has already
            // run, so only the loop remains to end. Otherwise Quitter runs in full, skipping
            // EcritureIni because the mode is automatic.
            if (m_quitte)
                QCoreApplication::quit();
            else
                Quitter();
        },
        Qt::QueuedConnection);
}

void FenPrincipale::selectionner_dossier()
{
    // Browsing starts at /home and shows folders only. Symbolic links are left unresolved, so the
    // path kept is the one the user picked.
    const QString choisi = QFileDialog::getExistingDirectory(
        this, tr("Ouvrir dosssier"), QStringLiteral("/home"),
        QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    // A cancelled dialog returns an empty string, which leaves the current local folder as it was.
    if (!choisi.isEmpty())
        dossierLocal->setText(choisi);
}
