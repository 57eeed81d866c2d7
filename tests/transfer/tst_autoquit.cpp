// An automatic run whose window the user closes while it uploads. Its own
// executable: the application must hold "/auto" among its arguments, and once
// it has quit every later event loop of the process returns at once.
#include "runfixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <vector>

class TestAutoQuit : public QObject
{
    Q_OBJECT

private slots:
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

        // What main does next: show the window and run the loop. The process
        // must end by itself, or it holds the single-instance marker and
        // every scheduled run after it is refused.
        f.fenetre->show();
        QTimer garde;
        garde.setSingleShot(true);
        QObject::connect(&garde, &QTimer::timeout, &garde, [] { QCoreApplication::exit(99); });
        garde.start(15000);
        QElapsedTimer chrono;
        chrono.start();
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY2(chrono.elapsed() < 5000, qPrintable(QString::number(chrono.elapsed())));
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
