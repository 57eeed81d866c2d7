// The real executable in automatic mode, as a scheduler starts it.
#include "app/singleinstance.h"
#include "testcertificates.h"
#include "testftpserver.h"
#include "testtree.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/prctl.h>
#endif

class TestAutoRun : public QObject
{
    Q_OBJECT

    // As a scheduler would start it, with its own data and runtime folders.
    static void preparer(QProcess &p, const QTemporaryDir &data, const QTemporaryDir &runtime)
    {
        // Starting from the system environment keeps PATH and the rest. Only the three variables
        // below are replaced, so each started process finds its settings and its single-instance
        // socket in the given temporary folders, never in the user's own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The offscreen platform lets the window instance run where no display exists.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // The XDG base directory rules want XDG_RUNTIME_DIR owned by the user with mode 0700, so
        // the runtime folder is narrowed to owner rights before any process uses it.
        QFile::setPermissions(runtime.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ExeOwner);
        p.setProcessEnvironment(env);
    }

    static void ecrireIni(const QString &ini, const TestFtpServer &serveur,
                          const QString &motDePasse, const QString &site)
    {
        // QSettings writes its changes when destroyed, so the file is complete on disk once this
        // function returns.
        QSettings s(ini, QSettings::IniFormat);
        s.beginGroup(QStringLiteral("Config"));
        s.setValue(QStringLiteral("Serveur"), QStringLiteral("127.0.0.1"));
        s.setValue(QStringLiteral("Port"), serveur.port());
        s.setValue(QStringLiteral("Utilisateur"), serveur.user());
        s.setValue(QStringLiteral("Pass"), motDePasse);
        s.setValue(QStringLiteral("DosServeur"), QStringLiteral("www"));
        s.setValue(QStringLiteral("DosLocal"), site);
        s.setValue(QStringLiteral("Date"), 1000);
    }

    // The window as the user leaves it open, once it takes requests.
    static bool ouvrirFenetre(QProcess &fenetre, const QTemporaryDir &data,
                              const QTemporaryDir &runtime)
    {
        preparer(fenetre, data, runtime);
        fenetre.start(QString::fromLocal8Bit(qgetenv("NUVOLA_EXE")), QStringList());
        // A process that has not started within 10 seconds fails the test at once rather than
        // being polled.
        if (!fenetre.waitForStarted(10000))
            return false;
        // At most 400 tries of a 100 ms connect wait plus a 50 ms pause, about a minute in all.
        // The loop stops early if the window process exits.
        for (int essai = 0; essai < 400 && fenetre.state() == QProcess::Running; ++essai) {
            QLocalSocket sonde;
            sonde.connectToServer(SingleInstance::serverName());
            // A connection alone could reach some other holder of the server name. It only counts
            // when SingleInstance::holder() names the pid of the process just started.
            if (sonde.waitForConnected(100) && SingleInstance::holder() == fenetre.processId())
                return true;
            QTest::qWait(50);
        }
        return false;
    }

    // Starts an /auto run and returns without waiting. The QProcess is parented to the test
    // object, so it lives until that object goes. Each caller waits on it in its own way.
    static QProcess *lancerAuto(const QTemporaryDir &data, const QTemporaryDir &runtime,
                                QObject *parent)
    {
        auto *p = new QProcess(parent);
        preparer(*p, data, runtime);
        p->start(QString::fromLocal8Bit(qgetenv("NUVOLA_EXE")), {QStringLiteral("/auto")});
        return p;
    }

    // Returns an empty string while the file cannot be opened, as before the first log line is
    // written, so QTRY loops can poll it safely.
    static QString lire(const QString &chemin)
    {
        QFile f(chemin);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // A function-local static, built on the first call only. It is the line a /auto start leaves
    // in the log and on standard error when the open window did the run for it.
    static const QString &ligneDemande()
    {
        static const QString ligne =
            QStringLiteral("Demandé par un lancement planifié (/auto) pendant que la fenêtre "
                           "était ouverte\n");
        return ligne;
    }

private slots:
    // Two rows still exit 0 and send index.htm although something went wrong: the one with an
    // unreadable subfolder and the one whose recorded date lies ahead of the clock. A refused
    // login exits 2 and sends nothing.
    void exitCodeTellsTheOutcome_data()
    {
        QTest::addColumn<QString>("motDePasse");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("envoye");
        QTest::addColumn<QString>("ferme"); // a folder of the site made unreadable
        QTest::addColumn<bool>("recul");    // the recorded date is a year ahead of the clock
        QTest::newRow("success") << QStringLiteral("secret") << 0 << true << QString() << false;
        QTest::newRow("login refused")
            << QStringLiteral("faux") << 2 << false << QString() << false;
        QTest::newRow("a folder of the site cannot be read")
            << QStringLiteral("secret") << 0 << true << QStringLiteral("sec") << false;
        QTest::newRow("the clock was set back")
            << QStringLiteral("secret") << 0 << true << QString() << true;
    }
    void exitCodeTellsTheOutcome()
    {
        QFETCH(QString, motDePasse);
        QFETCH(int, code);
        QFETCH(bool, envoye);
        QFETCH(QString, ferme);
        QFETCH(bool, recul);
#ifndef Q_OS_LINUX
        if (!ferme.isEmpty())
            QSKIP("folder permissions that deny reading are tested on Linux");
#endif
        TestFtpServer serveur;
        QVERIFY2(serveur.start(), qPrintable(serveur.errorString()));
        QVERIFY(makeDir(serveur.serverFilePath(QStringLiteral("www"))));
        QTemporaryDir data, site, runtime;
        // The file's time is set 10 seconds in the past: newer than the recorded Date, yet not in
        // the future.
        QVERIFY(writeFile(site.filePath(QStringLiteral("index.htm")), "bonjour\n",
                          QDateTime::currentSecsSinceEpoch() - 10));
        const QString ini = data.filePath(QStringLiteral("Nuvola.ini"));
        ecrireIni(ini, serveur, motDePasse, site.path());
        // The temporary QSettings is destroyed at the end of the statement, so the date, now plus
        // 365 × 86400 = 31,536,000 seconds, is on disk before the process starts.
        if (recul)
            QSettings(ini, QSettings::IniFormat)
                .setValue(QStringLiteral("Config/Date"),
                          QDateTime::currentSecsSinceEpoch() + 365 * 86400);
        QProcess p;
        preparer(p, data, runtime);
        const QString dossierFerme = site.filePath(ferme);
        // Runs at scope end even when a QVERIFY returns early. It gives back the owner rights so
        // QTemporaryDir can remove the folder.
        const auto rendre = qScopeGuard([&] {
            if (!ferme.isEmpty())
                QFile::setPermissions(dossierFerme,
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        });
#ifdef Q_OS_LINUX
        if (!ferme.isEmpty()) {
            // b.htm sits inside the folder about to be closed, so the server must never receive
            // it.
            QVERIFY(writeFile(site.filePath(ferme + QStringLiteral("/b.htm")), "b\n",
                              QDateTime::currentSecsSinceEpoch() - 10));
            // An empty set of permissions removes every right, the owner's included, so the folder
            // can be neither listed nor entered.
            QVERIFY(QFile::setPermissions(dossierFerme, QFileDevice::Permissions()));
            // Root would read it anyway: the run goes without the capabilities
            // that let it, as a user's would. Elsewhere the calls fail, harmlessly.
            p.setChildProcessModifier([] {
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
                ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
            });
        }
#endif
        p.start(QString::fromLocal8Bit(qgetenv("NUVOLA_EXE")), {QStringLiteral("/auto")});
        // The 60 second limit turns a hung run into a failed test instead of a blocked one.
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), code);
        QCOMPARE(serveur.serverFileExists(QStringLiteral("www/index.htm")), envoye);
        QSettings s(ini, QSettings::IniFormat);
        // The Date must end up above 1000 and no later than now exactly when a file was sent. In
        // the clock row, this means the date a year ahead was replaced by a current one.
        QCOMPARE(s.value(QStringLiteral("Config/Date")).toLongLong() > 1000 &&
                     s.value(QStringLiteral("Config/Date")).toLongLong() <=
                         QDateTime::currentSecsSinceEpoch(),
                 envoye);
        // Quitting at once after the run still leaves its log whole.
        QFile log(data.filePath(QStringLiteral("Nuvola.log")));
        // Text mode converts line endings, so the exact endsWith checks below hold on Windows as
        // well.
        QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString journal = QString::fromUtf8(log.readAll());
        // A log that starts with its "=== " header and ends with the exit code line was written
        // out whole before the process quit.
        QVERIFY2(journal.startsWith(QStringLiteral("=== ")), qPrintable(journal));
        QVERIFY2(journal.endsWith(QStringLiteral(" (code de sortie %1)\n").arg(code)),
                 qPrintable(journal));
        if (envoye)
            QVERIFY(journal.contains(QStringLiteral("/index.htm...Envoyé\nConnexion fermée.\n")));
        // Read after the process ended: QProcess keeps the buffered standard error until it is
        // read.
        const QString erreur = QString::fromUtf8(p.readAllStandardError());
        if (!ferme.isEmpty()) {
            // Passed over, not failed: the log still goes to the scheduler.
            QVERIFY2(erreur.contains(QStringLiteral("Dossier ignoré : /sec (lecture impossible)")),
                     qPrintable(erreur));
            QVERIFY(erreur.contains(QStringLiteral("Attention : 1 dossier(s) illisible(s)")));
            QVERIFY(!serveur.serverFileExists(QStringLiteral("www/sec/b.htm")));
        } else if (recul) {
            // Sent, but the clock is wrong: whoever reads the scheduler's
            // mail must know, the station's own dates being wrong as well.
            QVERIFY2(erreur.contains(QStringLiteral("l'horloge a reculé")), qPrintable(erreur));
            QVERIFY(erreur.contains(QStringLiteral("/index.htm...Envoyé")));
        } else if (envoye) {
            QCOMPARE(erreur, QString()); // quiet when all is well
        } else {
            // A failure prints its log, for a scheduler that mails output.
            QVERIFY2(erreur.contains(QStringLiteral("Identification impossible")),
                     qPrintable(erreur));
            QVERIFY(erreur.contains(QStringLiteral("Résultat : échec (code de sortie 2)")));
            // The refused row's password must not leak into what a scheduler would mail.
            QVERIFY(!erreur.contains(motDePasse));
        }
    }

    // With no ini in the data folder, a /auto start exits with code 2. Its message names the
    // expected path in native separators.
    void missingSettingsFail()
    {
        QTemporaryDir data, runtime;
        QProcess p;
        preparer(p, data, runtime);
        p.start(QString::fromLocal8Bit(qgetenv("NUVOLA_EXE")), {QStringLiteral("/auto")});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 2);
        const QString ini = data.filePath(QStringLiteral("Nuvola.ini"));
        const QString erreur = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(erreur.contains(QStringLiteral("Réglages introuvables : %1 (lancez Nuvola sans "
                                                "/auto pour les saisir")
                                     .arg(QDir::toNativeSeparators(ini))),
                 qPrintable(erreur));
        // No settings made up in its place: the next run says the same.
        QVERIFY(!QFile::exists(ini));
    }

    // The window left open: a scheduled start gets its files sent by it.
    void openWindowSendsForScheduledStart_data()
    {
        QTest::addColumn<QString>("motDePasse");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("certificat"); // FTPS with it; empty: plain FTP
        QTest::addColumn<QString>("raison");     // in what the start prints
        QTest::newRow("success") << QStringLiteral("secret") << 0 << QString() << QString();
        QTest::newRow("login refused") << QStringLiteral("faux") << 2 << QString()
                                       << QStringLiteral("Identification impossible");
        // No dialog, whoever started the run: it fails with its reason.
        QTest::newRow("certificate to trust")
            << QStringLiteral("secret") << 2 << QStringLiteral("selfsigned")
            << QStringLiteral("un certificat n'est jamais accepté sans vous");
    }
    void openWindowSendsForScheduledStart()
    {
        QFETCH(QString, motDePasse);
        QFETCH(int, code);
        QFETCH(QString, certificat);
        QFETCH(QString, raison);
        TestFtpServer serveur;
        const TestCertificates certificats;
        QVERIFY2(certificats.isValid(), qPrintable(certificats.errorString()));
        // A plain FTP server, or one speaking TLS with the named certificate from the set built
        // just above.
        QVERIFY2(certificat.isEmpty() ? serveur.start() : serveur.startTls(certificats, certificat),
                 qPrintable(serveur.errorString()));
        QVERIFY(makeDir(serveur.serverFilePath(QStringLiteral("www"))));
        QTemporaryDir data, site, runtime;
        QVERIFY(writeFile(site.filePath(QStringLiteral("index.htm")), "bonjour\n",
                          QDateTime::currentSecsSinceEpoch() - 10));
        const QString ini = data.filePath(QStringLiteral("Nuvola.ini"));
        ecrireIni(ini, serveur, motDePasse, site.path());
        // FTPS is turned on only for the certificate row, through a temporary QSettings written at
        // once.
        if (!certificat.isEmpty())
            QSettings(ini, QSettings::IniFormat).setValue(QStringLiteral("Config/FTPS"), 1);
        QProcess fenetre;
        // Kills the window at scope end whatever the outcome, and waits for it, so no instance
        // outlives the test or keeps its temporary folders busy.
        const auto fermer = qScopeGuard([&] {
            fenetre.kill();
            fenetre.waitForFinished(10000);
        });
        QVERIFY(ouvrirFenetre(fenetre, data, runtime));

        QProcess *p = lancerAuto(data, runtime, this);
        QVERIFY(p->waitForFinished(60000));
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), code);
        // The file reaches the server, and the Date moves past 1000, only when the start exited 0.
        QCOMPARE(serveur.serverFileExists(QStringLiteral("www/index.htm")), code == 0);
        QCOMPARE(
            QSettings(ini, QSettings::IniFormat).value(QStringLiteral("Config/Date")).toLongLong() >
                1000,
            code == 0);
        const QString journal = lire(data.filePath(QStringLiteral("Nuvola.log")));
        // The requested line must directly follow the header of the automatic transfer, which
        // shows the window's run was the one done for this start.
        QVERIFY2(
            journal.contains(QStringLiteral(" — transfert automatique ===\n") + ligneDemande()),
            qPrintable(journal));
        QVERIFY2(journal.endsWith(QStringLiteral(" (code de sortie %1)\n").arg(code)),
                 qPrintable(journal));
        const QString erreur = QString::fromUtf8(p->readAllStandardError());
        if (code == 0) {
            QCOMPARE(erreur, QString());
        } else {
            // On failure, the start's own standard error carries the window's log: the request
            // line, the reason and the result line.
            QVERIFY2(erreur.contains(ligneDemande()), qPrintable(erreur));
            QVERIFY2(erreur.contains(raison), qPrintable(erreur));
            QVERIFY(erreur.contains(QStringLiteral("Résultat : échec (code de sortie 2)")));
            QVERIFY(!erreur.contains(motDePasse));
        }
        // The window stays open, ready for the next one.
        QCOMPARE(fenetre.state(), QProcess::Running);
    }

    // Starts that come while the window's run goes on wait for its end, then
    // share one run: never more than one waits.
    void scheduledStartsWaitForTheRunGoingOn()
    {
        // The reply delay slows every server answer, so the first run is still going when the next
        // two starts arrive.
        TestFtpServer serveur;
        QVERIFY2(serveur.start({QStringLiteral("--reply-delay"), QStringLiteral("300")}),
                 qPrintable(serveur.errorString()));
        QVERIFY(makeDir(serveur.serverFilePath(QStringLiteral("www"))));
        QTemporaryDir data, site, runtime;
        // Ten files lengthen the run further.
        for (int i = 0; i < 10; ++i)
            QVERIFY(writeFile(site.filePath(QStringLiteral("page%1.htm").arg(i)), "page\n",
                              QDateTime::currentSecsSinceEpoch() - 10));
        ecrireIni(data.filePath(QStringLiteral("Nuvola.ini")), serveur, QStringLiteral("secret"),
                  site.path());
        QProcess fenetre;
        const auto fermer = qScopeGuard([&] {
            fenetre.kill();
            fenetre.waitForFinished(10000);
        });
        QVERIFY(ouvrirFenetre(fenetre, data, runtime));
        const QString log = data.filePath(QStringLiteral("Nuvola.log"));

        QProcess *premier = lancerAuto(data, runtime, this);
        // Waits until the log shows the connection begun, so the second and third starts both come
        // while the first run is in progress.
        QTRY_VERIFY_WITH_TIMEOUT(lire(log).contains(QStringLiteral("Connection à")), 60000);
        QProcess *deuxieme = lancerAuto(data, runtime, this);
        QProcess *troisieme = lancerAuto(data, runtime, this);
        // Every one of the three starts must end with code 0 and print nothing, the waiting ones
        // included.
        for (QProcess *p : {premier, deuxieme, troisieme}) {
            QVERIFY(p->waitForFinished(120000));
            QCOMPARE(p->exitStatus(), QProcess::NormalExit);
            QCOMPARE(p->exitCode(), 0);
            QCOMPARE(QString::fromUtf8(p->readAllStandardError()), QString());
        }
        const QString journal = lire(log);
        // The first run, then one for both starts that came during it.
        QCOMPARE(journal.count(ligneDemande()), 2);
        QCOMPARE(journal.count(QStringLiteral("(code de sortie 0)")), 2);
        for (int i = 0; i < 10; ++i)
            QVERIFY(serveur.serverFileExists(QStringLiteral("www/page%1.htm").arg(i)));
    }

    // An instance that takes no request (an older version, a hung one) holds
    // the marker: the start sends nothing and says so, as it always did.
    void unansweringInstanceLeavesCodeOne_data()
    {
        // An empty value means no socket is listened on. "-" accepts connections and writes
        // nothing. Any other value is written back as the answer.
        QTest::addColumn<QByteArray>("reponse"); // empty: listens on no socket
        QTest::newRow("not listening") << QByteArray();
        QTest::newRow("silent") << QByteArrayLiteral("-");
        QTest::newRow("garbage") << QByteArrayLiteral("HTTP/1.1 400\n");
    }
    void unansweringInstanceLeavesCodeOne()
    {
        QFETCH(QByteArray, reponse);
        QTemporaryDir data, runtime;
        // The test process takes the marker itself, so the /auto start finds this process, with
        // this test's pid, already holding it.
        SingleInstance marqueur;
        QVERIFY(marqueur.acquire());
        QLocalServer ecoute;
        if (!reponse.isEmpty()) {
            // Clears any stale socket file left under the name before listening on it.
            QLocalServer::removeServer(SingleInstance::serverName());
            QVERIFY(ecoute.listen(SingleInstance::serverName()));
            // The lambda captures reponse and ecoute by reference. Both outlive every connection,
            // since the test waits for the start to end before returning.
            connect(&ecoute, &QLocalServer::newConnection, this, [&] {
                QLocalSocket *s = ecoute.nextPendingConnection();
                if (reponse != "-")
                    s->write(reponse);
            });
        }
        QProcess *p = lancerAuto(data, runtime, this);
        // Not waitForFinished: the instance here must keep its event loop.
        QTRY_COMPARE_WITH_TIMEOUT(p->state(), QProcess::NotRunning, 60000);
        QCOMPARE(p->exitStatus(), QProcess::NormalExit);
        QCOMPARE(p->exitCode(), 1);
        // The message names the pid of this test process, which holds the marker.
        QCOMPARE(QString::fromUtf8(p->readAllStandardError()),
                 QStringLiteral("Nuvola est déjà lancé (processus %1) : transfert automatique "
                                "non fait\n")
                     .arg(QCoreApplication::applicationPid()));
    }
};

// QTEST_GUILESS_MAIN runs a QCoreApplication. Its event loop serves the QLocalServer, and the QTRY
// macros spin it.
QTEST_GUILESS_MAIN(TestAutoRun)
#include "tst_autorun.moc"
