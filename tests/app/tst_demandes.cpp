// The local socket between an open window and scheduled starts, without a window.
#include "app/demandetransfert.h"
#include "app/serveurdemandes.h"

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QTime>

#include <memory>

namespace {

// A scheduled start, blocking as in the real program, on a thread of its own
// so that the server here keeps its event loop.
struct Demandeur
{
    ReponseTransfert reponse;
    // The thread writes reponse, which is read only once fini() is true.
    std::unique_ptr<QThread> thread;

    Demandeur(const QString &nom, int accueilMs = 10000)
    {
        thread.reset(QThread::create([this, nom, accueilMs] {
            // The thread starts in the constructor, so the request goes out while the test goes on
            // with its own checks.
            reponse = DemandeTransfert(nom, accueilMs, 10000).demander();
        }));
        thread->start();
    }
    bool fini() const { return thread->isFinished(); }
};

QString nomUnique()
{
    // The process id and the time of day keep the socket names of concurrent test processes, and
    // of successive tests, apart.
    return QStringLiteral("nuvola-tst-%1-%2")
        .arg(QCoreApplication::applicationPid())
        .arg(QTime::currentTime().msecsSinceStartOfDay());
}

} // namespace

class TestDemandes : public QObject
{
    Q_OBJECT

private slots:
    void garbageIsRefusedAndRunsNothing_data()
    {
        QTest::addColumn<QByteArray>("envoi");
        // Each row must be refused: an unknown word, another version number, 200 bytes with no
        // newline, or a valid request followed by more text.
        QTest::newRow("unknown line") << QByteArrayLiteral("bonjour\n");
        QTest::newRow("request of another version") << QByteArrayLiteral("NUVOLA TRANSFERT 2\n");
        QTest::newRow("long line without end") << QByteArray(200, 'x');
        QTest::newRow("request followed by more") << QByteArrayLiteral("NUVOLA TRANSFERT 1 x\n");
    }
    void garbageIsRefusedAndRunsNothing()
    {
        QFETCH(QByteArray, envoi);
        ServeurDemandes serveur;
        const QString nom = nomUnique();
        QVERIFY2(serveur.ecouter(nom), qPrintable(serveur.erreur()));
        QSignalSpy demandes(&serveur, &ServeurDemandes::transfertDemande);
        QLocalSocket socket;
        socket.connectToServer(nom);
        QVERIFY(socket.waitForConnected(5000));
        socket.write(envoi);
        // The server closes after its refusal; waiting for the close makes sure the whole refusal
        // line has arrived before readAll.
        QTRY_COMPARE_WITH_TIMEOUT(socket.state(), QLocalSocket::UnconnectedState, 10000);
        QCOMPARE(socket.readAll(), QByteArrayLiteral("REFUSE demande inconnue\n"));
        // No signal and nothing pending: the refused line started no run.
        QCOMPARE(demandes.count(), 0);
        QVERIFY(!serveur.demandeEnAttente());
    }

    // A run going on when more starts ask: they all wait for one next run,
    // each gets its own run's outcome, and the text reaches them whole.
    void requestsDuringARunShareTheNextOne()
    {
        ServeurDemandes serveur;
        const QString nom = nomUnique();
        QVERIFY2(serveur.ecouter(nom), qPrintable(serveur.erreur()));
        QSignalSpy demandes(&serveur, &ServeurDemandes::transfertDemande);
        Demandeur premier(nom);
        QTRY_COMPARE_WITH_TIMEOUT(demandes.count(), 1, 10000);
        serveur.commencerRun();
        // Once its run has begun, the first request no longer waits.
        QVERIFY(!serveur.demandeEnAttente());
        Demandeur deuxieme(nom);
        // A request that arrives during a run raises the signal again and becomes the waiting
        // request.
        QTRY_COMPARE_WITH_TIMEOUT(demandes.count(), 2, 10000);
        Demandeur troisieme(nom);
        // Joined the waiting one: no new signal, no second waiting run.
        QTRY_VERIFY_WITH_TIMEOUT(serveur.demandeEnAttente(), 10000);
        // Leaves time for a late signal from the third request to arrive before the count is
        // checked.
        QTest::qWait(300);
        QCOMPARE(demandes.count(), 2);
        // Answers only the run begun above; the second and third requests stay open until the next
        // run ends.
        serveur.repondre(0, QString());
        QTRY_VERIFY_WITH_TIMEOUT(premier.fini(), 10000);
        QVERIFY(premier.reponse.repondu);
        QCOMPARE(premier.reponse.code, 0);
        QCOMPARE(premier.reponse.texte, QString());
        QVERIFY(!deuxieme.fini());
        QVERIFY(!troisieme.fini());

        serveur.commencerRun();
        // Accented text and 100000 more characters check that a long, non-ASCII answer reaches
        // both callers unchanged.
        const QString texte = QStringLiteral("=== échec ===\nIdentification impossible\n") +
                              QString(100000, QLatin1Char('x'));
        serveur.repondre(2, texte);
        QTRY_VERIFY_WITH_TIMEOUT(deuxieme.fini() && troisieme.fini(), 10000);
        // Both requests shared the second run, so both carry its code and text.
        for (const Demandeur *d : {&deuxieme, &troisieme}) {
            QVERIFY(d->reponse.repondu);
            QCOMPARE(d->reponse.code, 2);
            QCOMPARE(d->reponse.texte, texte);
        }
    }

    // What a start does with each answer it cannot trust: takes none.
    void startTakesNoAnswerItCannotTrust_data()
    {
        QTest::addColumn<QByteArray>("reponse");
        QTest::addColumn<bool>("fermer");
        QTest::newRow("silent") << QByteArray() << false;
        QTest::newRow("closed at once") << QByteArray() << true;
        QTest::newRow("garbage") << QByteArrayLiteral("n'importe quoi\n") << false;
        QTest::newRow("accepted, then closed") << QByteArrayLiteral("ACCEPTE\n") << true;
        QTest::newRow("accepted, then silent") << QByteArrayLiteral("ACCEPTE\n") << false;
        QTest::newRow("a code no run gives") << QByteArrayLiteral("ACCEPTE\nFIN 7\n") << true;
        QTest::newRow("no code") << QByteArrayLiteral("ACCEPTE\nFIN \n") << true;
        QTest::newRow("end, text never closed")
            << QByteArrayLiteral("ACCEPTE\nFIN 0\ndébut") << false;
    }
    void startTakesNoAnswerItCannotTrust()
    {
        QFETCH(QByteArray, reponse);
        QFETCH(bool, fermer);
        // A plain QLocalServer writes each answer byte for byte, without any request being parsed.
        QLocalServer serveur;
        const QString nom = nomUnique();
        QVERIFY(serveur.listen(nom));
        connect(&serveur, &QLocalServer::newConnection, this, [&] {
            QLocalSocket *s = serveur.nextPendingConnection();
            // Written as soon as the connection is accepted, before the request is read.
            s->write(reponse);
            if (fermer)
                s->disconnectFromServer();
        });
        ReponseTransfert obtenue;
        std::unique_ptr<QThread> thread(
            QThread::create([&] { obtenue = DemandeTransfert(nom, 1000, 1000).demander(); }));
        thread->start();
        // Every row relies on demander giving up on its own, within the short waits passed to
        // DemandeTransfert.
        QTRY_VERIFY_WITH_TIMEOUT(thread->isFinished(), 20000);
        // Whatever the server sent, the answer is not taken: repondu stays false and the code is
        // 1.
        QVERIFY(!obtenue.repondu);
        QCOMPARE(obtenue.code, 1);
    }

    void nobodyListening()
    {
        // Nobody listens on a fresh name, so demander returns without an answer.
        const ReponseTransfert r = DemandeTransfert(nomUnique(), 1000, 1000).demander();
        QVERIFY(!r.repondu);
    }

    // A start that goes away while waiting costs the others nothing.
    void startGoneWhileWaiting()
    {
        ServeurDemandes serveur;
        const QString nom = nomUnique();
        QVERIFY(serveur.ecouter(nom));
        QSignalSpy demandes(&serveur, &ServeurDemandes::transfertDemande);
        {
            QLocalSocket parti;
            parti.connectToServer(nom);
            QVERIFY(parti.waitForConnected(5000));
            parti.write("NUVOLA TRANSFERT 1\n");
            QTRY_COMPARE_WITH_TIMEOUT(demandes.count(), 1, 10000);
        }
        // Once the server sees the disconnection, the request of the departed socket no longer
        // waits.
        QTRY_VERIFY_WITH_TIMEOUT(!serveur.demandeEnAttente(), 10000);
        Demandeur reste(nom);
        QTRY_COMPARE_WITH_TIMEOUT(demandes.count(), 2, 10000);
        // The remaining request alone receives the outcome of this run.
        serveur.commencerRun();
        serveur.repondre(0, QString());
        QTRY_VERIFY_WITH_TIMEOUT(reste.fini(), 10000);
        QVERIFY(reste.reponse.repondu);
        QCOMPARE(reste.reponse.code, 0);
    }
};

// No GUI application: the server and the sockets need only an event loop.
QTEST_GUILESS_MAIN(TestDemandes)
#include "tst_demandes.moc"
