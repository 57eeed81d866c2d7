// Automatic runs through the real window: it never shows, and it quits even
// when the user closes it during the run. Its own executable: the application
// must hold "/auto" among its arguments, and once it has quit every later
// event loop of the process returns at once.
#include "runfixture.h"

#include "app/systemtray.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <vector>

namespace {

// Counts the windows shown, by anyone, while it lives.
class GuetteurFenetres : public QObject
{
public:
    GuetteurFenetres() { qApp->installEventFilter(this); }
    ~GuetteurFenetres() override { qApp->removeEventFilter(this); }
    int montrees = 0;

protected:
    bool eventFilter(QObject *objet, QEvent *evenement) override
    {
        if (evenement->type() == QEvent::Show && objet->isWidgetType() &&
            static_cast<QWidget *>(objet)->isWindow())
            ++montrees;
        return false;
    }
};

} // namespace

class TestAutoQuit : public QObject
{
    Q_OBJECT

private slots:
    // A scheduler starts the run every few minutes: a window, even for a
    // moment, would flash on the desktop and take the keyboard.
    void windowNeverShown_data()
    {
        QTest::addColumn<int>("minimise");
        QTest::addColumn<bool>("tray");
        QTest::newRow("normal start, tray") << 0 << true;
        QTest::newRow("normal start, no tray") << 0 << false;
        QTest::newRow("minimised start, tray") << 1 << true;
        QTest::newRow("minimised start, no tray") << 1 << false;
    }
    void windowNeverShown()
    {
        QFETCH(int, minimise);
        QFETCH(bool, tray);
        RunFixture f;
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), "a\n", RunFixture::ilYa(10)));
        forcerTrayDisponible(tray);
        GuetteurFenetres guetteur;
        f.ouvrir({{QStringLiteral("MiniChck"), minimise}}); // the whole run happens in here
        f.fenetre->afficherAuLancement();                   // what main does next
        retablirTrayDisponible();
        QVERIFY(f.serveur.serverFileExists(QStringLiteral("www/index.htm")));
        QCOMPARE(guetteur.montrees, 0);
        QVERIFY(!f.fenetre->isVisible());
        // Never made a window of the desktop's, not even a hidden one.
        QVERIFY(!f.fenetre->windowHandle());
        // The quit queued by the run dies with the window, before any event
        // loop could run it: later tests still have theirs.
    }

    void windowClosedDuringTheRunEndsTheProcess()
    {
        QVERIFY(QCoreApplication::arguments().contains(QStringLiteral("/auto")));
        RunFixture f;
        // Slow enough for the close to fall inside an upload.
        QVERIFY(f.startServer({QStringLiteral("--read-limit"), QStringLiteral("200000")}));
        for (int i = 0; i < 4; ++i)
            QVERIFY(writeFile(f.local(QStringLiteral("p%1.png").arg(i)), QByteArray(200000, 'x'),
                              RunFixture::ilYa(20 + i)));

        bool ferme = false;
        QTimer sonde;
        sonde.setInterval(20);
        QObject::connect(&sonde, &QTimer::timeout, &sonde, [&] {
            const auto fenetres = QApplication::topLevelWidgets();
            for (QWidget *w : fenetres) {
                auto *fenetre = qobject_cast<FenPrincipale *>(w);
                auto *client = fenetre ? fenetre->findChild<FtpClient *>() : nullptr;
                if (!ferme && client && client->currentCommand() == FtpClient::Put) {
                    ferme = true;
                    fenetre->close();
                }
            }
        });
        sonde.start();
        f.ouvrir({{QStringLiteral("Date"), 1000}}); // the whole run happens in here
        sonde.stop();
        QVERIFY(ferme);
        QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
        QCOMPARE(f.fenetre->codeSortie(), 2);

        // What main does next: show the window, which an automatic run does
        // not, and run the loop. The process must end by itself, or it holds
        // the single-instance marker and every scheduled run after it is refused.
        GuetteurFenetres guetteur;
        f.fenetre->afficherAuLancement();
        QTimer garde;
        garde.setSingleShot(true);
        QObject::connect(&garde, &QTimer::timeout, &garde, [] { QCoreApplication::exit(99); });
        garde.start(15000);
        QElapsedTimer chrono;
        chrono.start();
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
        QCOMPARE(guetteur.montrees, 0);
    }
};

int main(int argc, char *argv[])
{
    // The window reads the mode from the application's arguments; the test
    // runner is given its own, which know nothing of "/auto".
    std::vector<char *> arguments(argv, argv + argc);
    char modeAuto[] = "/auto";
    arguments.push_back(modeAuto);
    int n = int(arguments.size());
    QApplication application(n, arguments.data());
    Q_INIT_RESOURCE(nuvola);
    TestAutoQuit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_autoquit.moc"
