/*
 * Qt Test cases for how the main window starts, minimizes and restores. Each case runs with the
 * system tray forced available, forced absent, or left to the platform, and checks that
 * actionAgrandir and actionReduire are always enabled opposite to each other. init gives every
 * test function a fresh temporary data folder, and ecrireMinimise writes its ini file.
 * appliquerTray must run before FenPrincipale is built so the window sees the row's tray answer.
 * The last case checks that the status-bar clock stays blank until UpdateHorloge fills it.
 */
#include "app/fenprincipale.h"
#include "app/systemtray.h"
#include "dialogtestutil.h"

#include <QAction>
#include <QLabel>
#include <QSettings>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>
#include <optional>

namespace {

// Finds an action by object name, or null when there is none; every caller checks the result with
// QVERIFY before using it.
QAction *actionNommee(QWidget *fenetre, const char *nom)
{
    return fenetre->findChild<QAction *>(QLatin1String(nom));
}

} // namespace

class TestEtatFenetre : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void demarrageMinimise_data();
    void demarrageMinimise();
    void demarrageNormal_data();
    void demarrageNormal();
    void reduireDepuisAffichee_data();
    void reduireDepuisAffichee();
    void minimiseParBarreDeTitre_data();
    void minimiseParBarreDeTitre();
    void horlogeAvantPremierTransfert();

private:
    void colonnesTray();
    void appliquerTray();
    void ecrireMinimise(int valeur);

    // Recreated by init and released by cleanup, so each window reads only the settings its own
    // test wrote.
    std::unique_ptr<DossierDonneesTemporaire> m_donnees;
};

void TestEtatFenetre::initTestCase()
{
    // Registers the compiled nuvola resources once for the whole run, before any window is
    // constructed.
    Q_INIT_RESOURCE(nuvola);
}

void TestEtatFenetre::init()
{
    m_donnees = std::make_unique<DossierDonneesTemporaire>();
    QVERIFY(m_donnees->estValide());
}

void TestEtatFenetre::cleanup()
{
    // The tray forcing of a row is undone before the data folder goes, so the next row starts from
    // the platform's own answer.
    retablirTrayDisponible();
    m_donnees.reset();
}

// Rows for both branches; "platform" keeps the desktop's own answer.
void TestEtatFenetre::colonnesTray()
{
    QTest::addColumn<int>("forcage");
    QTest::newRow("tray available") << 1;
    QTest::newRow("no tray") << 0;
    QTest::newRow("platform") << -1;
}

void TestEtatFenetre::appliquerTray()
{
    // 1 forces a tray, 0 forces none, and -1 forces nothing. For example, -1 on a desktop without
    // a tray expects trayDisponible() to be false.
    QFETCH(int, forcage);
    if (forcage >= 0)
        forcerTrayDisponible(forcage == 1);
    QCOMPARE(trayDisponible(),
             forcage >= 0 ? forcage == 1 : QSystemTrayIcon::isSystemTrayAvailable());
}

void TestEtatFenetre::ecrireMinimise(int valeur)
{
    // This must run before FenPrincipale is constructed, since the window reads it at startup.
    // Checking the status after sync makes a failed write fail the test instead of quietly giving
    // a normal start.
    QSettings reglages(m_donnees->fichierIni(), QSettings::IniFormat);
    reglages.setValue(QStringLiteral("Config/MiniChck"), valeur);
    reglages.sync();
    QCOMPARE(reglages.status(), QSettings::NoError);
}

void TestEtatFenetre::demarrageMinimise_data()
{
    colonnesTray();
}

void TestEtatFenetre::demarrageMinimise()
{
    appliquerTray();
    ecrireMinimise(1);
    // Read after appliquerTray so the expectations below follow the row, including the platform
    // row.
    const bool tray = trayDisponible();

    FenPrincipale fenetre;
    QAction *agrandir = actionNommee(&fenetre, "actionAgrandir");
    QAction *reduire = actionNommee(&fenetre, "actionReduire");
    QVERIFY(agrandir);
    QVERIFY(reduire);

    QVERIFY(fenetre.isMinimized());
    QVERIFY(agrandir->isEnabled());
    QVERIFY(!reduire->isEnabled());
    // With a tray the window is gone; without one it waits on the task bar,
    // where the user can bring it back.
    QCOMPARE(fenetre.isVisible(), !tray);

    // Restoring may finish through the event loop, hence the polled wait instead of an immediate
    // check.
    agrandir->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isVisible(), 5000);
    QVERIFY(!fenetre.isMinimized());
    QCOMPARE(fenetre.size(), QSize(350, 430));
    QVERIFY(!agrandir->isEnabled());
    QVERIFY(reduire->isEnabled());
}

void TestEtatFenetre::demarrageNormal_data()
{
    QTest::addColumn<int>("forcage");
    QTest::addColumn<bool>("ecrireFichier");
    // With no settings file the window must start normally. The third row writes 0 to check that
    // an explicitly unchecked option behaves the same.
    QTest::newRow("no settings file, tray") << 1 << false;
    QTest::newRow("no settings file, no tray") << 0 << false;
    QTest::newRow("option unchecked, tray") << 1 << true;
}

void TestEtatFenetre::demarrageNormal()
{
    appliquerTray();
    QFETCH(bool, ecrireFichier);
    if (ecrireFichier)
        ecrireMinimise(0);

    FenPrincipale fenetre;
    QAction *agrandir = actionNommee(&fenetre, "actionAgrandir");
    QAction *reduire = actionNommee(&fenetre, "actionReduire");
    QVERIFY(agrandir);
    QVERIFY(reduire);

    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isVisible(), 5000);
    QVERIFY(!fenetre.isMinimized());
    QCOMPARE(fenetre.size(), QSize(350, 430));
    QVERIFY(!agrandir->isEnabled());
    QVERIFY(reduire->isEnabled());
}

void TestEtatFenetre::reduireDepuisAffichee_data()
{
    colonnesTray();
}

void TestEtatFenetre::reduireDepuisAffichee()
{
    appliquerTray();
    const bool tray = trayDisponible();
    FenPrincipale fenetre;
    QAction *agrandir = actionNommee(&fenetre, "actionAgrandir");
    QAction *reduire = actionNommee(&fenetre, "actionReduire");
    QVERIFY(agrandir);
    QVERIFY(reduire);
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isVisible(), 5000);

    // Reducing from the shown state must give the same end state as starting minimized.
    reduire->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isMinimized(), 5000);
    QCOMPARE(fenetre.isVisible(), !tray);
    QVERIFY(agrandir->isEnabled());
    QVERIFY(!reduire->isEnabled());

    // Back and forth twice: the states do not drift.
    agrandir->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isVisible() && !fenetre.isMinimized(), 5000);
    reduire->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isMinimized(), 5000);
    QCOMPARE(fenetre.isVisible(), !tray);
    agrandir->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isVisible() && !fenetre.isMinimized(), 5000);
    QCOMPARE(fenetre.size(), QSize(350, 430));
}

void TestEtatFenetre::minimiseParBarreDeTitre_data()
{
    colonnesTray();
}

void TestEtatFenetre::minimiseParBarreDeTitre()
{
    appliquerTray();
    const bool tray = trayDisponible();
    FenPrincipale fenetre;
    QAction *agrandir = actionNommee(&fenetre, "actionAgrandir");
    QAction *reduire = actionNommee(&fenetre, "actionReduire");
    QVERIFY(agrandir);
    QVERIFY(reduire);
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isVisible(), 5000);

    // What the title-bar control asks of the window.
    fenetre.setWindowState(fenetre.windowState() | Qt::WindowMinimized);
    QTRY_VERIFY_WITH_TIMEOUT(fenetre.isMinimized(), 5000);
    QVERIFY(fenetre.isVisible());
    QVERIFY(!agrandir->isEnabled());
    QVERIFY(reduire->isEnabled());

    // Checked without any wait, so the hide must take effect within trigger().
    reduire->trigger();
    QCOMPARE(fenetre.isVisible(), !tray);
    QVERIFY(fenetre.isMinimized());
    QVERIFY(agrandir->isEnabled());
    QVERIFY(!reduire->isEnabled());
}

void TestEtatFenetre::horlogeAvantPremierTransfert()
{
    FenPrincipale fenetre;
    const auto etiquettes = fenetre.statusBar()->findChildren<QLabel *>();
    // The clock must be the status bar's only label; otherwise first() could pick the wrong one.
    QCOMPARE(etiquettes.size(), 1);
    QLabel *horloge = etiquettes.first();
    // Nothing fills the clock before a run has ticked it.
    QVERIFY(horloge->text().isEmpty());

    fenetre.UpdateHorloge();
    QCOMPARE(horloge->text(), QStringLiteral("00:00"));
}

QTEST_MAIN(TestEtatFenetre)
#include "tst_windowstate.moc"
