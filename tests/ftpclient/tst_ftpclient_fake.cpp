// Protocol corners of FtpClient against the scripted in-process server.
#include "fakeftpserver.h"
#include "ftpclient.h"
#include "ftpclientlog.h"
#include "putsource.h"
#include "recorder.h"
#include "wine.h"

#include <QBuffer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryFile>
#include <QTest>
#include <algorithm>

namespace {

// Exercises FtpClient's protocol handling against FakeFtpServer, a scripted server in the same
// process, with one private slot per case and data-driven rows where several server replies share
// one check. A Recorder attached to the client turns its signals into a list of text events
// ("start N", "state N", "end N ok/fail", "done ok/fail") plus counters, and most cases wait on
// its done count, comparing it with how many done signals the commands so far should produce. The
// Banc helper holds the usual server, client and recorder. A case first sets the fake's replies,
// then connects and logs in, queues commands, and waits at most Bound milliseconds before checking
// events, errors, state and what the server received.
constexpr int Bound = 5000;

// Converts raw command lines to QStrings so that QCOMPARE failures print readable text.
QStringList texts(const QList<QByteArray> &lines)
{
    QStringList out;
    for (const QByteArray &l : lines)
        out << QString::fromUtf8(l);
    return out;
}

// A loopback port nothing listens on any more.
quint16 portClosed()
{
    // The probe closes when it goes out of scope on return, so the port it was given is free and a
    // connection to it is refused; 0 means no port could be had, which every caller rejects with
    // QVERIFY.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QByteArray pasvReply(quint16 port)
{
    // Splits the port into the two decimal bytes a 227 reply carries, high then low; for port
    // 50000 that is 50000 / 256 = 195 and 50000 % 256 = 80, giving "(127,0,0,1,195,80)".
    return "227 Entering Passive Mode (127,0,0,1," + QByteArray::number(port / 256) + ',' +
           QByteArray::number(port % 256) + ")\r\n";
}

QByteArray pattern(qsizetype size)
{
    // The i / 251 term shifts the sequence once every 251 bytes, so the data does not repeat every
    // 256 bytes: byte 0 is 0 but byte 256 is (1792 + 1) & 0xff = 1. A chunk sent twice or out of
    // place then changes the stored bytes.
    QByteArray out(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        out[i] = char((i * 7 + i / 251) & 0xff);
    return out;
}

// How a command ends in deleteFromSlotAfterFailure.
enum class Ending {
    // Each value selects, in deleteFromSlotAfterFailure, both how the fake is set up and which
    // command the client is given.
    GreetingRefused,
    ConnectionLost,
    QuitAnswered,
    MalformedReply,
    TlsHandshakeBroken,
    DataConnectionRefused
};

} // namespace

// Test class run by QTEST_GUILESS_MAIN; each private slot is a case, and a slot with the suffix
// _data supplies the rows of the slot that has the same name without it.
class TstFtpClientFake : public QObject
{
    Q_OBJECT

private:
    // Connects and waits for the end of the connection command.
    static bool connectTo(FtpClient &client, Recorder &rec, FakeFtpServer &server)
    {
        // Done count is taken before queuing, so the wait is for exactly one more done signal,
        // whatever earlier cases left behind; a timeout returns false rather than failing inside
        // the helper.
        const int before = rec.doneCount;
        client.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        if (!QTest::qWaitFor([&] { return rec.doneCount == before + 1; }, Bound))
            return false;
        return client.error() == FtpClient::NoError && client.state() == FtpClient::Connected;
    }

    static bool connectAndLogin(FtpClient &client, Recorder &rec, FakeFtpServer &server)
    {
        // Login is only queued after the connect has ended cleanly, so a refused greeting shows up
        // as a false return, not as a login failure.
        if (!connectTo(client, rec, server))
            return false;
        const int before = rec.doneCount;
        client.login(QStringLiteral("user"), QStringLiteral("pw"));
        if (!QTest::qWaitFor([&] { return rec.doneCount == before + 1; }, Bound))
            return false;
        return client.state() == FtpClient::LoggedIn;
    }

    // What most cases start from: the scripted server and a client whose
    // signals a recorder keeps. The case sets the server's replies, then
    // connects.
    struct Banc
    {
        // Declaration order matters: rec is built from &client, so client must precede it, and
        // destruction in reverse order removes the recorder first, then the client, then the
        // server.
        FakeFtpServer server;
        FtpClient client;
        Recorder rec{&client};

        // Called on an already connected client, these replace the connection:
        // connectWhileConnectedReplacesConnection shows a second TCP connection and no QUIT.
        bool connecter() { return connectTo(client, rec, server); }
        bool ouvrirSession() { return connectAndLogin(client, rec, server); }
    };

private slots:
    void connectGreetingForms_data()
    {
        // trickle makes the fake send the greeting one byte at a time, so the client must join
        // replies split across reads.
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<bool>("trickle");
        QTest::newRow("plain") << QByteArray("220 Ready\r\n") << false;
        QTest::newRow("byte by byte") << QByteArray("220 Ready\r\n") << true;
        // A 120 reply is preliminary: the client keeps waiting for the 220 that follows it.
        QTest::newRow("120 then 220") << QByteArray("120 Wait a moment\r\n220 Ready\r\n") << false;
        QTest::newRow("120 then 220 byte by byte")
            << QByteArray("120 Wait\r\n220 Ready\r\n") << true;
        // The 220- lines continue the reply until the line "220 " with a space, which ends it.
        QTest::newRow("multi-line banner")
            << QByteArray("220-Welcome\r\n220-to the fake\r\n220 Ready\r\n") << true;
        // A reply ending in a bare LF is accepted as a whole line just as one ending in CRLF.
        QTest::newRow("bare LF") << QByteArray("220 Ready\n") << false;
    }

    void connectGreetingForms()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(bool, trickle);
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setGreeting(greeting);
        f.server.setTrickle(trickle);
        // A fresh client numbers its first command 1.
        const int id = f.client.connectToHost(QStringLiteral("127.0.0.1"), f.server.port());
        QCOMPARE(id, 1);
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 1, Bound);
        // The four events after the start are states 1, 2 and 3, ending in Connected, then one end
        // for command 1 and one done; every greeting form must yield this same sequence.
        QCOMPARE(f.rec.events,
                 QStringList({QStringLiteral("start 1"), QStringLiteral("state 1"),
                              QStringLiteral("state 2"), QStringLiteral("state 3"),
                              QStringLiteral("end 1 ok"), QStringLiteral("done ok")}));
        QCOMPARE(f.client.state(), FtpClient::Connected);
        // The FEAT and OPTS UTF8 ON that the client sends right after the greeting are the only
        // commands the server sees, with the fake's FEAT reply left as its default.
        QCOMPARE(texts(f.server.commands()),
                 QStringList({QStringLiteral("FEAT"), QStringLiteral("OPTS UTF8 ON")}));
    }

    void featuresDecideOpts_data()
    {
        QTest::addColumn<QByteArray>("featReply");
        QTest::addColumn<QByteArray>("optsReply");
        QTest::addColumn<bool>("optsSent");
        // An empty optsReply leaves the fake's default OPTS answer; optsSent says whether the FEAT
        // reply should lead the client to send OPTS at all.
        QTest::newRow("FEAT unknown") << QByteArray("502 What?\r\n") << QByteArray() << false;
        QTest::newRow("no UTF8 listed")
            << QByteArray("211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n") << QByteArray()
            << false;
        // The feature name is matched without regard to case.
        QTest::newRow("UTF8 in lower case") << QByteArray("211-Features:\r\n utf8\r\n211 End\r\n")
                                            << QByteArray("200 ok\r\n") << true;
        // A refused OPTS is still sent, and the connect command does not fail because of it.
        QTest::newRow("OPTS refused is ignored")
            << QByteArray("211-Features:\r\n UTF8\r\n211 End\r\n")
            << QByteArray("501 No such option\r\n") << true;
        // UTF8 appearing inside another feature line, here after LANG, does not count as the
        // feature.
        QTest::newRow("UTF8 only as a word inside a line")
            << QByteArray("211-Features:\r\n LANG EN;UTF8\r\n211 End\r\n") << QByteArray() << false;
    }

    void featuresDecideOpts()
    {
        QFETCH(QByteArray, featReply);
        QFETCH(QByteArray, optsReply);
        QFETCH(bool, optsSent);
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setReply("FEAT", featReply);
        if (!optsReply.isEmpty())
            f.server.setReply("OPTS", optsReply);
        QVERIFY(f.connecter());
        // verbs() holds only the command word of each line, so this is true only when OPTS was
        // actually sent.
        QCOMPARE(f.server.verbs().contains("OPTS"), optsSent);
        QVERIFY(!f.rec.lastDoneError);
    }

    void greetingFailures_data()
    {
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QString>("inError");
        // The refusal's own text becomes the error string.
        QTest::newRow("421 refusal")
            << QByteArray("421 Too many users\r\n") << QStringLiteral("421 Too many users");
        QTest::newRow("garbage") << QByteArray("SSH-2.0-OpenSSH\r\n")
                                 << QStringLiteral("Malformed");
        QTest::newRow("garbage after 120")
            << QByteArray("120 soon\r\n**\r\n") << QStringLiteral("Malformed");
        // 20000 bytes with no line end: the client gives up on an over-long line instead of
        // buffering it, and reports "longer than".
        QTest::newRow("endless line") << QByteArray(20000, 'x') << QStringLiteral("longer than");
    }

    void greetingFailures()
    {
        QFETCH(QByteArray, greeting);
        QFETCH(QString, inError);
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setGreeting(greeting);
        f.client.connectToHost(QStringLiteral("127.0.0.1"), f.server.port());
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 1, Bound);
        QVERIFY(f.rec.lastDoneError);
        // A bad greeting is reported as UnknownError, not as a network error, and the client falls
        // back to Unconnected.
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY2(f.client.errorString().contains(inError), qPrintable(f.client.errorString()));
        QCOMPARE(f.client.state(), FtpClient::Unconnected);
        QCOMPARE(f.rec.events.last(2),
                 QStringList({QStringLiteral("end 1 fail"), QStringLiteral("done fail")}));
        // The client never answers a bad greeting with any command, not even QUIT.
        QVERIFY(f.server.commands().isEmpty());
    }

    void connectionRefused()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            // The probe is closed when the inner block ends, leaving a port that nothing listens
            // on.
            port = probe.serverPort();
        }
        FtpClient client;
        Recorder rec(&client);
        client.connectToHost(QStringLiteral("127.0.0.1"), port);
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 1, Bound);
        QCOMPARE(client.error(), FtpClient::ConnectionRefused);
        QCOMPARE(client.state(), FtpClient::Unconnected);
        QVERIFY(rec.lastDoneError);
        // The next command needs a connection there is not.
        client.cd(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 2, Bound);
        QCOMPARE(client.error(), FtpClient::NotConnected);
    }

    void hostNotFound()
    {
        // An empty name fails in the resolver without any network query.
        FtpClient client;
        Recorder rec(&client);
        // Port 21 is never reached, because lookup of the empty name fails first.
        client.connectToHost(QString(), 21);
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 1, Bound);
        QCOMPARE(client.error(), FtpClient::HostNotFound);
        QCOMPARE(client.state(), FtpClient::Unconnected);
    }

    void noSignalInsideQueueingCall()
    {
        Banc f;
        QVERIFY(f.server.listen());
        // close() on an unconnected client is accepted and queued like any other command; ids run
        // from 1 to 7 in queuing order.
        QCOMPARE(f.client.close(), 1);
        QCOMPARE(f.client.connectToHost(QStringLiteral("127.0.0.1"), f.server.port()), 2);
        QCOMPARE(f.client.login(), 3);
        QCOMPARE(f.client.cd(QStringLiteral("a")), 4);
        QCOMPARE(f.client.mkdir(QStringLiteral("b")), 5);
        QBuffer buffer;
        buffer.setData("x");
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QCOMPARE(f.client.put(&buffer, QStringLiteral("f")), 6);
        QCOMPARE(f.client.close(), 7);
        // Queuing emits nothing at once: every signal comes later from the event loop, so a caller
        // may connect slots after queuing.
        QVERIFY(f.rec.events.isEmpty());
        QCOMPARE(f.client.state(), FtpClient::Unconnected);
        QVERIFY(f.client.hasPendingCommands());
        // All seven commands, queued together, run through in one batch ending in a single done
        // signal.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 1, Bound);
        QCOMPARE(f.rec.count(QStringLiteral("end")), 7);
        QCOMPARE(f.rec.count(QStringLiteral("end 7 ok")), 1);
        // The commands start and finish in queuing order, each exactly once, including the first
        // close on an unconnected client.
        QCOMPARE(f.rec.startedCommands,
                 QList<FtpClient::Command>({FtpClient::Close, FtpClient::ConnectToHost,
                                            FtpClient::Login, FtpClient::Cd, FtpClient::Mkdir,
                                            FtpClient::Put, FtpClient::Close}));
        QCOMPARE(f.rec.finishedCommands, f.rec.startedCommands);
        QVERIFY(!f.client.hasPendingCommands());
        QCOMPARE(f.client.currentCommand(), FtpClient::None);
        QCOMPARE(f.client.currentId(), 0);
        // The one-byte put really reached the server before the final close ran.
        QCOMPARE(f.server.storedData(), QByteArray("x"));
        QCOMPARE(f.client.state(), FtpClient::Unconnected);
    }

    void login_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QByteArray>("userReply");
        QTest::addColumn<QByteArray>("passReply");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<bool>("ok");
        // Empty userReply or passReply leaves the fake's default answer for that verb.
        QTest::newRow("user and password")
            << QStringLiteral("bob") << QStringLiteral("pw") << QByteArray() << QByteArray()
            << QStringList({QStringLiteral("USER bob"), QStringLiteral("PASS pw")}) << true;
        // A 230 to USER completes the login, so PASS is never sent.
        QTest::newRow("no password needed")
            << QStringLiteral("bob") << QStringLiteral("pw") << QByteArray("230 Welcome\r\n")
            << QByteArray() << QStringList({QStringLiteral("USER bob")}) << true;
        // With no user given, the client logs in as anonymous with the password "anonymous@".
        QTest::newRow("empty user is anonymous")
            << QString() << QString() << QByteArray() << QByteArray()
            << QStringList({QStringLiteral("USER anonymous"), QStringLiteral("PASS anonymous@")})
            << true;
        QTest::newRow("wrong password")
            << QStringLiteral("bob") << QStringLiteral("bad") << QByteArray()
            << QByteArray("530 Login incorrect.\r\n")
            << QStringList({QStringLiteral("USER bob"), QStringLiteral("PASS bad")}) << false;
        QTest::newRow("user refused")
            << QStringLiteral("eve") << QStringLiteral("x") << QByteArray("530 Not here\r\n")
            << QByteArray() << QStringList({QStringLiteral("USER eve")}) << false;
        // A 332 asking for an account counts as a failed login.
        QTest::newRow("account asked")
            << QStringLiteral("bob") << QStringLiteral("pw") << QByteArray()
            << QByteArray("332 Need account\r\n")
            << QStringList({QStringLiteral("USER bob"), QStringLiteral("PASS pw")}) << false;
        // Non-ASCII names go out as UTF-8 in the USER line.
        QTest::newRow("UTF-8 user name")
            << QStringLiteral("m\u00e9t\u00e9o") << QStringLiteral("pw") << QByteArray()
            << QByteArray()
            << QStringList({QStringLiteral("USER m\u00e9t\u00e9o"), QStringLiteral("PASS pw")})
            << true;
    }

    void login()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QByteArray, userReply);
        QFETCH(QByteArray, passReply);
        QFETCH(bool, ok);
        Banc f;
        QVERIFY(f.server.listen());
        if (!userReply.isEmpty())
            f.server.setReply("USER", userReply);
        if (!passReply.isEmpty())
            f.server.setReply("PASS", passReply);
        QVERIFY(f.connecter());
        // Only the commands after the connect, that is FEAT and whatever follows it, are compared
        // with the sent column.
        const int before = f.server.commands().size();
        f.client.login(user, password);
        // Done count 2: one for the connect, one for the login.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 2, Bound);
        QTEST(texts(f.server.commands().mid(before)), "sent");
        QCOMPARE(f.rec.lastDoneError, !ok);
        QCOMPARE(f.client.state(), ok ? FtpClient::LoggedIn : FtpClient::Connected);
        QCOMPARE(f.client.error(), ok ? FtpClient::NoError : FtpClient::UnknownError);
        // The error quotes the reply that refused the login, PASS's if set, otherwise USER's;
        // trimmed() drops the CRLF.
        if (!ok)
            QVERIFY(f.client.errorString().contains(
                QString::fromUtf8(passReply.isEmpty() ? userReply : passReply).trimmed()));
        // State 4 is only reported when the login succeeds; a failed login leaves the client
        // Connected.
        QCOMPARE(f.rec.events.contains(QStringLiteral("state 4")), ok);
    }

    void folderCommands_data()
    {
        QTest::addColumn<bool>("mkdir");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("sent");
        QTest::addColumn<bool>("ok");
        // An empty reply column uses the fake's default positive answer for CWD or MKD.
        QTest::newRow("cd") << false << QStringLiteral("www") << QByteArray()
                            << QStringLiteral("CWD www") << true;
        QTest::newRow("cd refused")
            << false << QStringLiteral("nope") << QByteArray("550 nope: No such directory\r\n")
            << QStringLiteral("CWD nope") << false;
        // Spaces and accented letters go out unchanged, as UTF-8.
        QTest::newRow("cd with space and accents")
            << false << QStringLiteral("/m\u00e9t\u00e9o 2013") << QByteArray()
            << QStringLiteral("CWD /m\u00e9t\u00e9o 2013") << true;
        QTest::newRow("mkdir") << true << QStringLiteral("2013") << QByteArray()
                               << QStringLiteral("MKD 2013") << true;
        QTest::newRow("mkdir refused")
            << true << QStringLiteral("2013") << QByteArray("550 Permission denied\r\n")
            << QStringLiteral("MKD 2013") << false;
        // A 4xx is a failure just like a 5xx.
        QTest::newRow("mkdir 4xx") << true << QStringLiteral("2013") << QByteArray("450 Busy\r\n")
                                   << QStringLiteral("MKD 2013") << false;
        // The multi-line refusal is kept whole in the error string.
        QTest::newRow("multi-line refusal")
            << true << QStringLiteral("x") << QByteArray("550-Denied\r\n550 really\r\n")
            << QStringLiteral("MKD x") << false;
    }

    void folderCommands()
    {
        QFETCH(bool, mkdir);
        QFETCH(QString, name);
        QFETCH(QByteArray, reply);
        QFETCH(bool, ok);
        Banc f;
        QVERIFY(f.server.listen());
        if (!reply.isEmpty())
            f.server.setReply(mkdir ? "MKD" : "CWD", reply);
        QVERIFY(f.ouvrirSession());
        const int id = mkdir ? f.client.mkdir(name) : f.client.cd(name);
        // Done count 3: connect, login, then the folder command.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QTEST(QString::fromUtf8(f.server.commands().last()), "sent");
        QCOMPARE(f.rec.events.last(2),
                 QStringList({QStringLiteral("end %1 %2")
                                  .arg(id)
                                  .arg(ok ? QLatin1String("ok") : QLatin1String("fail")),
                              ok ? QStringLiteral("done ok") : QStringLiteral("done fail")}));
        QCOMPARE(f.client.error(), ok ? FtpClient::NoError : FtpClient::UnknownError);
        if (!ok) {
            // The error string is the reply without its final line end and with inner CRLFs as LF,
            // so "550-Denied\r\n550 really\r\n" becomes "550-Denied\n550 really".
            const QString expected = QString::fromUtf8(reply).trimmed().replace(
                QStringLiteral("\r\n"), QStringLiteral("\n"));
            QCOMPARE(f.client.errorString(), expected);
        }
        // A refused CWD or MKD never costs the login.
        QCOMPARE(f.client.state(), FtpClient::LoggedIn);
    }

    void failureDropsQueueButKeepsWhatSlotQueues()
    {
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setReply("CWD", "550 No such folder\r\n");
        QVERIFY(f.ouvrirSession());
        const int failing = f.client.cd(QStringLiteral("missing"));
        // These two are queued behind the failing cd and are dropped when it fails.
        f.client.mkdir(QStringLiteral("dropped1"));
        f.client.mkdir(QStringLiteral("dropped2"));
        int rescue = 0;
        // The slot is connected after queuing, which works because nothing is emitted until the
        // event loop runs.
        connect(&f.client, &FtpClient::commandFinished, this, [&](int id, bool failed) {
            if (id == failing && failed) {
                // By the time commandFinished reports the failure, the queue has already been
                // emptied; a command queued from the slot is the only one kept.
                QVERIFY(!f.client.hasPendingCommands());
                rescue = f.client.mkdir(QStringLiteral("rescue"));
            }
        });
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        // Ids are not reused: the dropped mkdirs took failing + 1 and failing + 2, so the rescue
        // gets failing + 3.
        QCOMPARE(rescue, failing + 3);
        // After the failure the rescue starts and finishes, and a single done follows for the
        // whole batch.
        QCOMPARE(f.rec.events.mid(f.rec.events.indexOf(QStringLiteral("end %1 fail").arg(failing))),
                 QStringList({QStringLiteral("end %1 fail").arg(failing),
                              QStringLiteral("start %1").arg(rescue),
                              QStringLiteral("end %1 ok").arg(rescue), QStringLiteral("done ok")}));
        QVERIFY(!f.server.commands().contains("MKD dropped1"));
        QVERIFY(!f.server.commands().contains("MKD dropped2"));
        QVERIFY(f.server.commands().contains("MKD rescue"));
    }

    void errorResetWhenCommandStarts()
    {
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setReply("MKD", "550 No\r\n");
        QVERIFY(f.ouvrirSession());
        // Done count 3 below: connect, login, then the refused mkdir.
        f.client.mkdir(QStringLiteral("a"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        f.client.cd(QStringLiteral("b"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        // errorsAtStart holds the error as it stood when each command started, so the reset
        // happens before commandStarted, not only once the cd succeeds.
        QCOMPARE(f.rec.errorsAtStart.last(), FtpClient::NoError);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        QVERIFY(f.client.errorString().isEmpty());
    }

    void injectionRefused_data()
    {
        // which selects the call that receives the text: 0 user, 1 password, 2 cd, 3 mkdir, 4 file
        // name of a put.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        const QString evil = QStringLiteral("x\r\nDELE victim");
        QTest::newRow("user CRLF") << 0 << evil;
        QTest::newRow("password LF") << 1 << QStringLiteral("pw\nDELE victim");
        QTest::newRow("cd CR") << 2 << QStringLiteral("a\rDELE victim");
        // NUL is refused just as CR and LF are, and under the same "line break" message.
        QTest::newRow("mkdir NUL")
            << 3 << (QStringLiteral("a") + QChar(0) + QStringLiteral("DELE victim"));
        QTest::newRow("put name CRLF") << 4 << evil;
    }

    void injectionRefused()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        QBuffer buffer;
        buffer.setData("content");
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        switch (which) {
        case 0:
            f.client.login(text, QStringLiteral("pw"));
            break;
        case 1:
            f.client.login(QStringLiteral("u"), text);
            break;
        case 2:
            f.client.cd(text);
            break;
        case 3:
            f.client.mkdir(text);
            break;
        default:
            f.client.put(&buffer, text);
            break;
        }
        // Queued behind the refused command, so it must be dropped with it.
        f.client.cd(QStringLiteral("after"));
        // The refused command and the dropped cd end together in done number 3.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY(f.client.errorString().contains(QStringLiteral("line break")));
        // The queue behind the refused command went with it; the connection
        // itself is still fine.
        f.client.cd(QStringLiteral("later"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        // rawReceived holds every byte from the client, so the embedded DELE line was never
        // written, not even partly.
        QVERIFY(!f.server.rawReceived().contains("DELE"));
        QVERIFY(!f.server.rawReceived().contains("victim"));
        QVERIFY(!f.server.commands().contains("CWD after"));
        QCOMPARE(f.server.commands().last(), QByteArray("CWD later"));
    }

    void injectionInHost()
    {
        FtpClient client;
        Recorder rec(&client);
        // The CRLF in the host name is refused before any lookup: no HostLookup state, that is no
        // state 1, is ever reported.
        client.connectToHost(QStringLiteral("127.0.0.1\r\nUSER x"), 21);
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 1, Bound);
        QCOMPARE(client.error(), FtpClient::UnknownError);
        QVERIFY(!rec.events.contains(QStringLiteral("state 1")));
    }

    // Whatever follows the 234 in the same clear-text read could have been
    // put there on the way; taken in, it would pass for the first replies of
    // the protected channel. A legitimate 234, even cut or multi-line, leads
    // to the handshake.
    void clearTextAfterAuthTls_data()
    {
        // handshake is true when the client should accept the 234 and start TLS, false when it
        // must refuse what follows it.
        QTest::addColumn<QByteArray>("authReply");
        QTest::addColumn<bool>("trickle");
        QTest::addColumn<bool>("handshake");
        QTest::newRow("a reply after 234")
            << QByteArray("234 Proceed\r\n211 End\r\n") << false << false;
        QTest::newRow("a multi-line reply begun after 234")
            << QByteArray("234 Proceed\r\n211-Features:\r\n MLST size*;\r\n") << false << false;
        // Even an unfinished line after the 234 in the same read is refused.
        QTest::newRow("a line begun after 234")
            << QByteArray("234 Proceed\r\n211") << false << false;
        QTest::newRow("234 alone") << QByteArray("234 Proceed\r\n") << false << true;
        // trickle delivers the 234 one byte at a time; split reads alone must not look like extra
        // data.
        QTest::newRow("234 one byte at a time") << QByteArray("234 Proceed\r\n") << true << true;
        QTest::newRow("multi-line 234")
            << QByteArray("234-Proceed\r\n234 with TLS\r\n") << false << true;
    }

    void clearTextAfterAuthTls()
    {
        QFETCH(QByteArray, authReply);
        QFETCH(bool, trickle);
        QFETCH(bool, handshake);
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setReply("AUTH", authReply);
        f.server.setTrickle(trickle);
        f.client.setTlsEnabled(true);
        f.client.connectToHost(QStringLiteral("127.0.0.1"), f.server.port());
        const QByteArray auth = "AUTH TLS\r\n";
        if (handshake) {
            // A TLS record (0x16, handshake) follows the command.
            QVERIFY(QTest::qWaitFor([&] { return f.server.rawReceived().size() > auth.size(); },
                                    Bound));
            QCOMPARE(f.server.rawReceived().left(auth.size()), auth);
            QCOMPARE(f.server.rawReceived().at(auth.size()), char(0x16));
            // abort() ends the handshake that cannot complete against the fake before the case
            // returns.
            f.client.abort();
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 1, Bound);
        QVERIFY(f.rec.lastDoneError);
        // Clear text after the 234 is reported as a TLS handshake failure, with "clear text" in
        // the message.
        QCOMPARE(f.client.tlsFailure(), FtpClient::TlsHandshakeFailed);
        QVERIFY2(f.client.errorString().contains(QStringLiteral("clear text")),
                 qPrintable(f.client.errorString()));
        QCOMPARE(f.client.state(), FtpClient::Unconnected);
        // The short wait lets any late write arrive: the server must have received nothing beyond
        // the AUTH command, so no handshake bytes and no QUIT.
        QTest::qWait(50);
        QCOMPARE(f.server.rawReceived(), auth);
    }

    void putContent_data()
    {
        QTest::addColumn<QList<QByteArray>>("features");
        QTest::addColumn<QByteArray>("pasvAddress");
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QString>("passiveVerb");
        QTest::addColumn<bool>("fromFile");
        // Each case from memory and from a file: the program sends small
        // files from a copy in memory, larger ones from the disk.
        const auto row = [](const char *name, const QList<QByteArray> &features,
                            const QByteArray &pasv, int type, const QByteArray &content,
                            const QByteArray &stored, const QString &verb) {
            for (const bool fromFile : {false, true})
                QTest::addRow("%s%s", name, fromFile ? " (file)" : "")
                    << features << pasv << type << content << stored << verb << fromFile;
        };
        const QByteArray local("127,0,0,1");
        const QString pasv = QStringLiteral("PASV");
        // 3 MiB plus 17 bytes, so the last chunk is partial whatever the chunk size is.
        const QByteArray big = pattern(3 * 1024 * 1024 + 17);
        row("binary over PASV", {}, local, FtpClient::Binary, "a\nb\r\n", "a\nb\r\n", pasv);
        // The upload must still land in the fake's store, so the client does not depend on the
        // address the 227 reply names.
        row("PASV names a foreign address", {}, "203,0,113,9", FtpClient::Binary, "payload",
            "payload", pasv);
        // setFeatures({"EPSV"}) makes FEAT list EPSV, and the client then uses EPSV instead of
        // PASV.
        row("binary over EPSV", {"EPSV"}, local, FtpClient::Binary, "xyz", "xyz",
            QStringLiteral("EPSV"));
        // In ASCII mode lone LFs become CRLF, while existing CRLFs stay single.
        row("ASCII turns LF into CRLF", {}, local, FtpClient::Ascii, "l1\nl2\r\nl3\n",
            "l1\r\nl2\r\nl3\r\n", pasv);
        row("empty file", {}, local, FtpClient::Binary, QByteArray(), QByteArray(), pasv);
        row("several chunks", {}, local, FtpClient::Binary, big, big, pasv);
        QByteArray text;
        // Even lines end in LF and odd ones in CRLF: 100000 × 5 + 100000 × 6 = 1,100,000 bytes,
        // which become 200000 × 6 = 1,200,000 once every line ends in CRLF.
        for (int i = 0; i < 200000; ++i)
            text += (i % 2) ? "line\r\n" : "line\n";
        // CRLF pairs cut by chunk boundaries must not be doubled.
        QByteArray expectedText = text;
        // Turning every CRLF into LF first, then every LF into CRLF, yields the text with all line
        // ends as CRLF, each once.
        expectedText.replace("\r\n", "\n").replace("\n", "\r\n");
        row("ASCII over several chunks", {}, local, FtpClient::Ascii, text, expectedText, pasv);
    }

    void putContent()
    {
        QFETCH(QList<QByteArray>, features);
        QFETCH(QByteArray, pasvAddress);
        QFETCH(int, type);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, stored);
        QFETCH(QString, passiveVerb);
        QFETCH(bool, fromFile);
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setFeatures(features);
        f.server.setPasvAddress(pasvAddress);
        QVERIFY(f.ouvrirSession());
        QBuffer buffer;
        QTemporaryFile file;
        // A null device fails the row before any command is sent.
        QIODevice *device = putSource(fromFile, content, buffer, file);
        QVERIFY(device);
        const int before = f.server.commands().size();
        f.client.put(device, QStringLiteral("f\u00e9.txt"), FtpClient::TransferType(type));
        // Twice the usual wait, for the multi-megabyte rows.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound * 2);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        // Sizes are compared apart so that a failure shows the lengths instead of megabytes of
        // bytes.
        QCOMPARE(f.server.storedData().size(), stored.size());
        QVERIFY(f.server.storedData() == stored);
        // After the login, a put sends exactly TYPE, the passive verb and STOR, with the name in
        // UTF-8.
        QCOMPARE(texts(f.server.commands().mid(before)),
                 QStringList({type == FtpClient::Ascii ? QStringLiteral("TYPE A")
                                                       : QStringLiteral("TYPE I"),
                              passiveVerb, QStringLiteral("STOR f\u00e9.txt")}));
        // One data connection for the whole file, however many chunks it takes.
        QCOMPARE(f.server.dataConnectionCount(), 1);
        if (!content.isEmpty()) {
            QVERIFY(!f.rec.progress.isEmpty());
            // The last progress report is (total, total), and the sent count grows strictly, so no
            // report repeats a value.
            QCOMPARE(f.rec.progress.last(),
                     qMakePair(qint64(content.size()), qint64(content.size())));
            for (qsizetype i = 1; i < f.rec.progress.size(); ++i)
                QVERIFY(f.rec.progress[i].first > f.rec.progress[i - 1].first);
        }
    }

    void epsvRefusedFallsBackToPasv()
    {
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setFeatures({"EPSV"});
        f.server.setReply("EPSV", "500 EPSV not understood\r\n");
        QVERIFY(f.ouvrirSession());
        QBuffer a, b;
        a.setData("one");
        b.setData("two");
        QVERIFY(a.open(QIODevice::ReadOnly));
        QVERIFY(b.open(QIODevice::ReadOnly));
        f.client.put(&a, QStringLiteral("a"));
        f.client.put(&b, QStringLiteral("b"));
        // Both puts are queued together and end in a single done signal, number 3.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        // The fake keeps only the latest upload, so "two" shows the second put completed.
        QCOMPARE(f.server.storedData(), QByteArray("two"));
        // Once refused, EPSV is not tried again on this connection.
        QCOMPARE(f.server.verbs().count("EPSV"), 1);
        QCOMPARE(f.server.verbs().count("PASV"), 2);
    }

    void typeSentOnlyWhenItChanges()
    {
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        QList<QBuffer *> buffers;
        // Binary, binary, ASCII, ASCII, binary: three changes counting the first, so three TYPE
        // lines.
        const QList<FtpClient::TransferType> types{FtpClient::Binary, FtpClient::Binary,
                                                   FtpClient::Ascii, FtpClient::Ascii,
                                                   FtpClient::Binary};
        for (FtpClient::TransferType t : types) {
            auto *buffer = new QBuffer(this);
            buffer->setData("data");
            QVERIFY(buffer->open(QIODevice::ReadOnly));
            buffers << buffer;
            f.client.put(buffer, QStringLiteral("f"), t);
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        QStringList typeLines;
        for (const QByteArray &line : f.server.commands())
            if (line.startsWith("TYPE"))
                typeLines << QString::fromUtf8(line);
        QCOMPARE(typeLines, QStringList({QStringLiteral("TYPE I"), QStringLiteral("TYPE A"),
                                         QStringLiteral("TYPE I")}));
        // A new connection forgets the type.
        QVERIFY(f.ouvrirSession());
        // The first buffer was read to its end by its put, so it is rewound.
        buffers.first()->seek(0);
        f.client.put(buffers.first(), QStringLiteral("g"), FtpClient::Binary);
        // Done count 6: connect 4, login 5, put 6.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 6, Bound);
        QCOMPARE(f.server.verbs().count("TYPE"), 4);
        // The buffers have this as parent as well, so any left by an early failure are freed with
        // the test object.
        qDeleteAll(buffers);
    }

    void putFailures_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QString>("inError");
        QTest::newRow("TYPE refused")
            << QByteArray("TYPE") << QByteArray("504 No\r\n") << QStringLiteral("504 No");
        QTest::newRow("PASV refused") << QByteArray("PASV") << QByteArray("425 No passive\r\n")
                                      << QStringLiteral("425 No passive");
        QTest::newRow("PASV unreadable")
            << QByteArray("PASV") << QByteArray("227 Passive somewhere\r\n")
            << QStringLiteral("data port");
        QTest::newRow("STOR refused") << QByteArray("STOR") << QByteArray("553 Not allowed\r\n")
                                      << QStringLiteral("553 Not allowed");
        // A 1xx before the refusal is preliminary; the 452 that follows decides.
        QTest::newRow("STOR 1xx then refusal")
            << QByteArray("STOR") << QByteArray("150 Go\r\n452 Disk full\r\n")
            << QStringLiteral("452 Disk full");
    }

    void putFailures()
    {
        QFETCH(QByteArray, verb);
        QFETCH(QByteArray, reply);
        QFETCH(QString, inError);
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setReply(verb, reply);
        QVERIFY(f.ouvrirSession());
        QBuffer buffer;
        // 4 MiB, large enough that a partial store is visibly shorter than the buffer.
        buffer.setData(pattern(4 * 1024 * 1024));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        f.client.put(&buffer, QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY2(f.client.errorString().contains(inError), qPrintable(f.client.errorString()));
        QVERIFY(f.server.storedData().size() < buffer.size());
        // The control connection stays usable.
        f.client.cd(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        QCOMPARE(f.server.commands().last(), QByteArray("CWD next"));
    }

    // Only a completion means stored. A 3xx ends the STOR as well (nothing
    // more is sent for it), whether it comes after the data or instead of it.
    void storFinalReplyDecides_data()
    {
        QTest::addColumn<QByteArray>("storReply");
        QTest::addColumn<QByteArray>("storFinal");
        QTest::addColumn<QString>("error");
        // Empty means the fake's default STOR reply, with storFinal, when set, replacing the reply
        // sent after the data.
        const QByteArray asUsual; // 150, then the final reply once the data is in
        QTest::newRow("226 after the data")
            << asUsual << QByteArray("226 Transfer complete\r\n") << QString();
        QTest::newRow("250 after the data") << asUsual << QByteArray("250 Stored\r\n") << QString();
        // A 3xx after the data is a failure whose text becomes the error string.
        QTest::newRow("350 after the data")
            << asUsual << QByteArray("350 Send more\r\n") << QStringLiteral("350 Send more");
        QTest::newRow("332 after the data")
            << asUsual << QByteArray("332 Need account for storing\r\n")
            << QStringLiteral("332 Need account for storing");
        QTest::newRow("multi-line 3xx after the data")
            << asUsual << QByteArray("350-Pending\r\n350 Send more\r\n")
            << QStringLiteral("350-Pending\n350 Send more");
        // With storFinal empty the fake's default final reply is kept, but it is not reached: the
        // 350 ends the STOR in place of the 150, before any data.
        QTest::newRow("350 instead of 150")
            << QByteArray("350 Send more\r\n") << QByteArray() << QStringLiteral("350 Send more");
    }

    void storFinalReplyDecides()
    {
        QFETCH(QByteArray, storReply);
        QFETCH(QByteArray, storFinal);
        QFETCH(QString, error);
        Banc f;
        QVERIFY(f.server.listen());
        if (!storReply.isEmpty())
            f.server.setReply("STOR", storReply);
        if (!storFinal.isEmpty())
            f.server.setStorFinal(storFinal);
        QVERIFY(f.ouvrirSession());
        const QByteArray content = pattern(300 * 1024);
        QBuffer buffer;
        buffer.setData(content);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const int put = f.client.put(&buffer, QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        // An empty error column means the put must succeed.
        const bool ok = error.isEmpty();
        QVERIFY2(f.rec.events.contains(QStringLiteral("end %1 %2")
                                           .arg(put)
                                           .arg(ok ? QLatin1String("ok") : QLatin1String("fail"))),
                 qPrintable(f.rec.events.join(QLatin1Char(' '))));
        QCOMPARE(f.client.error(), ok ? FtpClient::NoError : FtpClient::UnknownError);
        QCOMPARE(f.client.errorString(), error);
        // Only when the STOR got its usual 150 is data sent; then the whole content arrives even
        // if the final reply fails the put.
        if (storReply.isEmpty())
            QTRY_COMPARE_WITH_TIMEOUT(f.server.storedData(), content, Bound);
        // The 3xx was the STOR's final reply: the next command gets its own.
        f.server.setReply("CWD", "550 Missing\r\n");
        f.client.cd(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.errorString(), QStringLiteral("550 Missing"));
        QCOMPARE(f.client.state(), FtpClient::LoggedIn);
    }

    void putDeviceProblems_data()
    {
        QTest::addColumn<int>("problem");
        // problem selects the defect: 0 null device, 1 unopened buffer, 2 write-only buffer, 3
        // empty remote name with a readable buffer.
        QTest::newRow("null device") << 0;
        QTest::newRow("device not open") << 1;
        QTest::newRow("device write-only") << 2;
        QTest::newRow("empty name") << 3;
    }

    void putDeviceProblems()
    {
        QFETCH(int, problem);
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        QBuffer buffer;
        if (problem == 2)
            QVERIFY(buffer.open(QIODevice::WriteOnly));
        if (problem == 3)
            QVERIFY(buffer.open(QIODevice::ReadOnly));
        const int before = f.server.commands().size();
        f.client.put(problem == 0 ? nullptr : &buffer,
                     problem == 3 ? QString() : QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY(!f.client.errorString().isEmpty());
        // Each defect is caught before anything goes on the wire, not even TYPE.
        QCOMPARE(f.server.commands().size(), before);
    }

    void dataConnectionRefused()
    {
        const quint16 closedPort = portClosed();
        QVERIFY(closedPort != 0);
        Banc f;
        QVERIFY(f.server.listen());
        // The 227 points at a closed port, so the data connection is refused.
        f.server.setReply("PASV", pasvReply(closedPort));
        QVERIFY(f.ouvrirSession());
        QBuffer buffer;
        buffer.setData("data");
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        f.client.put(&buffer, QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY2(f.client.errorString().contains(QStringLiteral("Data connection")),
                 qPrintable(f.client.errorString()));
        // STOR is never sent when the data connection cannot be made first, so the control channel
        // is still in step and the next cd succeeds.
        QVERIFY(!f.server.verbs().contains("STOR"));
        f.client.cd(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
    }

    void laterDataConnectionRefusedClosesConnection_data()
    {
        QTest::addColumn<QByteArray>("afterPasv");
        // An empty afterPasv sends the refusing 227 alone.
        QTest::newRow("refusal seen first") << QByteArray();
        // Glued to the 227, the 1xx is read before the refusal can be.
        QTest::newRow("1xx seen first") << QByteArray("150 Opening data connection\r\n");
    }

    // Once a data connection has worked, the STOR goes out beside the next
    // one; when that one then fails, the server is left waiting for it, so
    // the client closes the connection rather than guess what comes next,
    // at once, not after waiting for a final reply that may never come.
    void laterDataConnectionRefusedClosesConnection()
    {
        QFETCH(QByteArray, afterPasv);
        const quint16 closedPort = portClosed();
        QVERIFY(closedPort != 0);
        FakeFtpServer server;
        QVERIFY(server.listen());
        FtpClient client;
        // A protocol timeout of 30 seconds, far beyond the 5-second wait: the third put can only
        // end within Bound if the client closes at once instead of waiting for a reply.
        client.setProtocolTimeout(6 * Bound);
        Recorder rec(&client);
        QVERIFY(connectAndLogin(client, rec, server));
        const QByteArray first = pattern(300 * 1024);
        QBuffer buffer;
        buffer.setData(first);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        client.put(&buffer, QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 3, Bound);
        QCOMPARE(client.error(), FtpClient::NoError);
        // The fake may store the data slightly after the client sees the put end, hence the timed
        // wait.
        QTRY_COMPARE_WITH_TIMEOUT(server.storedData(), first, Bound);

        // The second STOR is answered at once, maybe before the client has
        // seen its data connection: the content must still arrive whole.
        const QByteArray second = pattern(200 * 1024).mid(7);
        QBuffer buffer2;
        buffer2.setData(second);
        QVERIFY(buffer2.open(QIODevice::ReadOnly));
        client.put(&buffer2, QStringLiteral("g"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 4, Bound);
        QCOMPARE(client.error(), FtpClient::NoError);
        QTRY_COMPARE_WITH_TIMEOUT(server.storedData(), second, Bound);

        // wine refuses the connection before the STOR is even sent: nothing
        // is then out of step, and the connection rightly stays.
        SKIP_UNDER_WINE("a refused connection is known at once");
        // From here on PASV points at the closed port, optionally with a 1xx glued behind it in
        // the same read.
        server.setReply("PASV", pasvReply(closedPort) + afterPasv);
        QVERIFY(buffer.seek(0));
        client.put(&buffer, QStringLiteral("h"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 5, Bound);
        // Unlike the first data connection refusal, this one ends the connection, reported as
        // NotConnected with "Data connection" in the text.
        QCOMPARE(client.error(), FtpClient::NotConnected);
        QVERIFY2(client.errorString().contains(QStringLiteral("Data connection")),
                 qPrintable(client.errorString()));
        QCOMPARE(client.state(), FtpClient::Unconnected);
        // STOR was sent for the third put too, beside the data connection attempt, before the
        // refusal was known.
        QCOMPARE(server.verbs().count("STOR"), 3);

        // A new connection proves its data path again before any STOR.
        QVERIFY(connectAndLogin(client, rec, server));
        QVERIFY(buffer.seek(0));
        client.put(&buffer, QStringLiteral("i"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 8, Bound);
        QCOMPARE(client.error(), FtpClient::UnknownError);
        // On the new connection the still refused data connection fails the put before any STOR,
        // and the login stays.
        QCOMPARE(server.verbs().count("STOR"), 3);
        QCOMPARE(client.state(), FtpClient::LoggedIn);
    }

    void deviceDestroyedDuringTransfer()
    {
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        auto *buffer = new QBuffer;
        // 32 MiB, so the transfer is still running at the first progress signal.
        buffer->setData(pattern(32 * 1024 * 1024));
        QVERIFY(buffer->open(QIODevice::ReadOnly));
        // The lambda deletes the device on the first progress signal and nulls the pointer, so
        // later progress signals do nothing.
        connect(&f.client, &FtpClient::dataTransferProgress, this, [&buffer] {
            delete buffer;
            buffer = nullptr;
        });
        f.client.put(buffer, QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY2(f.client.errorString().contains(QStringLiteral("destroyed")),
                 qPrintable(f.client.errorString()));
        // The transfer was ended with ABOR, whose replies are consumed.
        QTRY_VERIFY_WITH_TIMEOUT(f.server.verbs().contains("ABOR"), Bound);
        f.server.setReply("CWD", "550 Missing\r\n");
        f.client.cd(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        // The cd gets its own 550, so every reply to the ABOR was read before it.
        QCOMPARE(f.client.errorString(), QStringLiteral("550 Missing"));
        QCOMPARE(f.client.state(), FtpClient::LoggedIn);
    }

    void dataConnectionDropped()
    {
        Banc f;
        QVERIFY(f.server.listen());
        // The fake cuts the data connection after 100000 bytes; the 426 it then answers ends up in
        // the error string.
        f.server.setDataDropAfter(100000);
        QVERIFY(f.ouvrirSession());
        QBuffer buffer;
        buffer.setData(pattern(8 * 1024 * 1024));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        f.client.put(&buffer, QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY2(f.client.errorString().contains(QStringLiteral("426")),
                 qPrintable(f.client.errorString()));
        f.client.cd(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
    }

    void brokenTransferWithoutFinalReply()
    {
        FakeFtpServer server;
        QVERIFY(server.listen());
        SKIP_UNDER_WINE("a writer is not always told of a connection its peer cut");
        // With an empty second argument the fake cuts the data connection and sends no final reply
        // to STOR.
        server.setDataDropAfter(100000, QByteArray());
        FtpClient client;
        // 300 ms instead of the default, so the missing reply is given up on quickly.
        client.setProtocolTimeout(300);
        Recorder rec(&client);
        QVERIFY(connectAndLogin(client, rec, server));
        QBuffer buffer;
        buffer.setData(pattern(8 * 1024 * 1024));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        client.put(&buffer, QStringLiteral("f"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 3, Bound);
        QCOMPARE(client.error(), FtpClient::UnknownError);
        QVERIFY2(client.errorString().contains(QStringLiteral("Data connection")),
                 qPrintable(client.errorString()));
        // STOR's answer is still owed: the channel is out of step, so the next
        // command ends the connection instead of reading a wrong reply.
        client.cd(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 4, Bound);
        QCOMPARE(client.error(), FtpClient::NotConnected);
        QCOMPARE(client.state(), FtpClient::Unconnected);
        // The cd is never sent: the client ends the connection rather than read STOR's late reply
        // as the CWD's.
        QVERIFY(!server.verbs().contains("CWD"));
    }

    void abortTransferKeepsChannelInStep_data()
    {
        QTest::addColumn<QByteArray>("storFinal");
        QTest::addColumn<QByteArray>("aborReply");
        QTest::addColumn<QByteArray>("cwdReply");
        QTest::addColumn<bool>("cdOk");
        // The fake answers ABOR during a transfer with 426 then 226.
        QTest::newRow("426 then 226, cd refused")
            << QByteArray() << QByteArray() << QByteArray("550 Missing\r\n") << false;
        QTest::newRow("426 then 226, cd fine")
            << QByteArray() << QByteArray() << QByteArray("250 In\r\n") << true;
        QTest::newRow("STOR 226 then ABOR 225, cd refused")
            << QByteArray("226 Complete\r\n") << QByteArray("225 Nothing\r\n")
            << QByteArray("550 Missing\r\n") << false;
        // The STOR's 426 and the ABOR's 226 arrive back to back; the client must take them as two
        // replies.
        QTest::newRow("ABOR answered in one block with 426 226")
            << QByteArray("426 Broken\r\n") << QByteArray("226 Abort done\r\n")
            << QByteArray("550 Missing\r\n") << false;
    }

    void abortTransferKeepsChannelInStep()
    {
        QFETCH(QByteArray, storFinal);
        QFETCH(QByteArray, aborReply);
        QFETCH(QByteArray, cwdReply);
        QFETCH(bool, cdOk);
        // wine's loopback may take the whole file before the abort comes.
        SKIP_UNDER_WINE("the upload may end before it can be cut");
        Banc f;
        QVERIFY(f.server.listen());
        if (!storFinal.isEmpty())
            f.server.setStorFinal(storFinal);
        if (!aborReply.isEmpty())
            f.server.setReply("ABOR", aborReply);
        f.server.setReply("CWD", cwdReply);
        QVERIFY(f.ouvrirSession());
        QBuffer buffer;
        // 64 MiB so that the abort lands mid-transfer.
        buffer.setData(pattern(64 * 1024 * 1024));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        const int put = f.client.put(&buffer, QStringLiteral("big"));
        // Waits for the first progress signal so that data is surely flowing when abort() is
        // called.
        QTRY_VERIFY_WITH_TIMEOUT(!f.rec.progress.isEmpty(), Bound);
        f.client.abort();
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.rec.events.last(2), QStringList({QStringLiteral("end %1 fail").arg(put),
                                                    QStringLiteral("done fail")}));
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY(f.client.errorString().contains(QStringLiteral("Abort")));
        QTRY_VERIFY_WITH_TIMEOUT(f.server.verbs().contains("ABOR"), Bound);
        f.client.cd(QStringLiteral("next"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        // cdOk tells from the outcome of the cd whether the CWD reply, and not a left-over reply
        // to the ABOR, was read.
        QCOMPARE(f.client.error(), cdOk ? FtpClient::NoError : FtpClient::UnknownError);
        if (!cdOk)
            QCOMPARE(f.client.errorString(), QStringLiteral("550 Missing"));
        QCOMPARE(f.client.state(), FtpClient::LoggedIn);
        QVERIFY(f.server.storedData().size() < buffer.size());
    }

    void abortedCommandsLateReplyIsConsumed()
    {
        Banc f;
        QVERIFY(f.server.listen());
        // An empty reply makes the fake stay silent on CWD, so the cd hangs until the case sends
        // the reply by hand.
        f.server.setReply("CWD", QByteArray());
        f.server.setReply("MKD", "550 Refused\r\n");
        QVERIFY(f.ouvrirSession());
        // Counts the commands the fake takes from now on, the first being the CWD.
        QSignalSpy received(&f.server, &FakeFtpServer::commandReceived);
        f.client.cd(QStringLiteral("slow"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Bound);
        f.client.abort();
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        f.client.mkdir(QStringLiteral("d"));
        // The reply of the aborted CWD comes only now; it must not pass for
        // MKD's, nor may MKD go out before it.
        QTRY_COMPARE_WITH_TIMEOUT(f.client.currentCommand(), FtpClient::Mkdir, Bound);
        QCOMPARE(f.server.verbs().count("MKD"), 0);
        // This late reply belongs to the aborted CWD; the client swallows it and only then sends
        // MKD.
        f.server.send("250 Late\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        // The 550 shows MKD got its own reply, not the late 250.
        QCOMPARE(f.client.errorString(), QStringLiteral("550 Refused"));
    }

    void strayReplyNeverComes()
    {
        FakeFtpServer server;
        QVERIFY(server.listen());
        server.setReply("CWD", QByteArray());
        FtpClient client;
        // A 300 ms protocol timeout: the CWD's reply never comes, so the wait for it runs out
        // quickly.
        client.setProtocolTimeout(300);
        Recorder rec(&client);
        QVERIFY(connectAndLogin(client, rec, server));
        QSignalSpy received(&server, &FakeFtpServer::commandReceived);
        client.cd(QStringLiteral("slow"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Bound);
        client.abort();
        client.mkdir(QStringLiteral("d"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 3, Bound);
        // When the reply to an aborted command never comes, the client closes the connection and
        // the queued mkdir fails as NotConnected without going out.
        QCOMPARE(client.error(), FtpClient::NotConnected);
        QCOMPARE(client.state(), FtpClient::Unconnected);
        QCOMPARE(server.verbs().count("MKD"), 0);
    }

    void abortThenCloseRunsClose()
    {
        Banc f;
        QVERIFY(f.server.listen());
        f.server.setReply("CWD", QByteArray());
        QVERIFY(f.ouvrirSession());
        QSignalSpy received(&f.server, &FakeFtpServer::commandReceived);
        const int cd = f.client.cd(QStringLiteral("slow"));
        // Queued behind the silent cd, so the abort drops it.
        f.client.mkdir(QStringLiteral("dropped"));
        QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, Bound);
        f.rec.events.clear();
        f.client.abort();
        // close() queued right after abort() survives the abort, unlike the mkdir that was queued
        // before it.
        const int close = f.client.close();
        // Neither abort() nor close() emits anything from within the call.
        QVERIFY(f.rec.events.isEmpty());
        // Only once the aborted cd's late reply arrives does the cd end, and the close runs next.
        f.server.send("250 Late\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        // The aborted cd ends with a failure, then close starts, passes through states 5 and 0 and
        // succeeds, with a single done for both.
        QCOMPARE(f.rec.events,
                 QStringList({QStringLiteral("end %1 fail").arg(cd),
                              QStringLiteral("start %1").arg(close), QStringLiteral("state 5"),
                              QStringLiteral("state 0"), QStringLiteral("end %1 ok").arg(close),
                              QStringLiteral("done ok")}));
        QVERIFY(f.server.verbs().contains("QUIT"));
        QVERIFY(!f.server.verbs().contains("MKD"));
    }

    void abortWhileConnecting_data()
    {
        QTest::addColumn<int>("abortIn");
        // abortIn is the state in which the client is aborted; the Connected row aborts while the
        // greeting is still awaited.
        QTest::newRow("host lookup") << int(FtpClient::HostLookup);
        QTest::newRow("TCP connection") << int(FtpClient::Connecting);
        QTest::newRow("greeting awaited") << int(FtpClient::Connected);
    }

    void abortWhileConnecting()
    {
        QFETCH(int, abortIn);
        Banc f;
        QVERIFY(f.server.listen());
        // An empty greeting makes the fake accept the connection but never greet, so the connect
        // command hangs before Connected.
        f.server.setGreeting(QByteArray());
        // On loopback the lookup and the TCP connection end at once: abort
        // from the state change itself.
        QMetaObject::Connection hook;
        if (abortIn != FtpClient::Connected)
            hook = connect(&f.client, &FtpClient::stateChanged, this, [&](int s) {
                if (s == abortIn)
                    f.client.abort();
            });
        f.client.connectToHost(QStringLiteral("127.0.0.1"), f.server.port());
        if (abortIn == FtpClient::Connected) {
            // Waits until the fake holds the socket, then aborts during the wait for the greeting.
            QTRY_VERIFY_WITH_TIMEOUT(f.server.hasClient(), Bound);
            f.client.abort();
        }
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 1, Bound);
        // Removed before reconnecting, so the hook cannot abort the second connect.
        disconnect(hook);
        QCOMPARE(f.client.state(), FtpClient::Unconnected);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QCOMPARE(f.rec.events.last(3),
                 QStringList({QStringLiteral("state 0"), QStringLiteral("end 1 fail"),
                              QStringLiteral("done fail")}));
        // State 3 is never reported, because no greeting arrived before the abort in any row.
        QVERIFY(!f.rec.events.contains(QStringLiteral("state 3")));
        // The abort also closed the socket, as the fake sees.
        QTRY_VERIFY_WITH_TIMEOUT(!f.server.hasClient(), Bound);
        // The same object connects again.
        f.server.setGreeting("220 Now\r\n");
        QVERIFY(f.connecter());
    }

    void abortWhenIdleDoesNothing()
    {
        Banc f;
        QVERIFY(f.server.listen());
        // An abort before anything was queued leaves no trace and does not stop a later connect.
        f.client.abort();
        QVERIFY(f.connecter());
        const QStringList before = f.rec.events;
        f.client.abort();
        f.client.cd(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 2, Bound);
        // The idle abort neither emitted anything nor dropped the cd queued after it.
        QCOMPARE(f.rec.events.mid(before.size()),
                 QStringList({QStringLiteral("start 2"), QStringLiteral("end 2 ok"),
                              QStringLiteral("done ok")}));
        QCOMPARE(f.client.error(), FtpClient::NoError);
    }

    void abortBeforeStartDropsQueue()
    {
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.connecter());
        f.rec.events.clear();
        f.client.cd(QStringLiteral("a"));
        f.client.cd(QStringLiteral("b"));
        f.client.abort();
        // The two queued cds are dropped without any start or end events, and one done reports the
        // failure.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 2, Bound);
        QCOMPARE(f.rec.events, QStringList({QStringLiteral("done fail")}));
        QVERIFY(!f.server.verbs().contains("CWD"));
    }

    void abortFromSlots()
    {
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        const int first = f.client.cd(QStringLiteral("a"));
        f.client.cd(QStringLiteral("b"));
        // Aborting from commandStarted of the first cd: that cd ends failed once and the queued
        // "b" is dropped.
        connect(&f.client, &FtpClient::commandStarted, this, [&](int id) {
            if (id == first)
                f.client.abort();
        });
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.rec.count(QStringLiteral("end %1 fail").arg(first)), 1);
        // Three done signals: connect, login, and the aborted batch.
        QCOMPARE(f.rec.count(QStringLiteral("done")), 3);
        QVERIFY(!f.server.commands().contains("CWD b"));
        // Nothing more comes later.
        f.client.mkdir(QStringLiteral("m"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        QCOMPARE(f.rec.count(QStringLiteral("done")), 4);
    }

    void abortFromStateChangeAtLogin()
    {
        // The login's last reply arrives and the state change it causes is
        // answered by abort() and a new command: the login ends once, as
        // aborted, and the new command runs.
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.connecter());
        int queued = 0;
        connect(&f.client, &FtpClient::stateChanged, this, [&](int s) {
            // queued == 0 limits the slot to one reaction, although the reconnect from a later
            // login would also pass through LoggedIn.
            if (s == FtpClient::LoggedIn && queued == 0) {
                f.client.abort();
                queued = f.client.cd(QStringLiteral("after"));
            }
        });
        const int login = f.client.login();
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 2, Bound);
        // Exactly one end event for the login, and it reports failure although its last reply was
        // positive.
        QCOMPARE(f.rec.count(QStringLiteral("end %1").arg(login)), 1);
        QCOMPARE(f.rec.count(QStringLiteral("end %1 fail").arg(login)), 1);
        QCOMPARE(f.rec.events.last(3),
                 QStringList({QStringLiteral("start %1").arg(queued),
                              QStringLiteral("end %1 ok").arg(queued), QStringLiteral("done ok")}));
        QCOMPARE(f.server.commands().last(), QByteArray("CWD after"));
    }

    void lostConnection_data()
    {
        // The fake drops the connection when it receives dropOn.
        QTest::addColumn<QByteArray>("dropOn");
        QTest::addColumn<int>("command");
        QTest::newRow("during cd") << QByteArray("CWD") << int(FtpClient::Cd);
        QTest::newRow("during login") << QByteArray("PASS") << int(FtpClient::Login);
        QTest::newRow("during put passive") << QByteArray("PASV") << int(FtpClient::Put);
        QTest::newRow("during put STOR") << QByteArray("STOR") << int(FtpClient::Put);
    }

    void lostConnection()
    {
        QFETCH(QByteArray, dropOn);
        QFETCH(int, command);
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.connecter());
        // The login row loses the connection during its own PASS, so it is not logged in first.
        if (command != FtpClient::Login) {
            f.client.login();
            QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 2, Bound);
        }
        f.server.setDropOn(dropOn);
        QBuffer buffer;
        buffer.setData(pattern(1000));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        if (command == FtpClient::Cd)
            f.client.cd(QStringLiteral("x"));
        else if (command == FtpClient::Login)
            f.client.login(QStringLiteral("u"), QStringLiteral("p"));
        else
            f.client.put(&buffer, QStringLiteral("f"));
        // Queued behind the command that loses the connection, so it is dropped and not run.
        f.client.mkdir(QStringLiteral("dropped"));
        // The lost command and the dropped mkdir end in one done signal.
        const int target = f.rec.doneCount + 1;
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, target, Bound);
        QCOMPARE(f.client.error(), FtpClient::NotConnected);
        QCOMPARE(f.client.state(), FtpClient::Unconnected);
        // The last command finished is the one that lost the connection, not the mkdir.
        QCOMPARE(f.rec.finishedCommands.last(), FtpClient::Command(command));
        // Every later command but a connection fails the same way.
        f.client.mkdir(QStringLiteral("m"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, target + 1, Bound);
        QCOMPARE(f.client.error(), FtpClient::NotConnected);
        // Dropping off, so the reconnect, login and mkdir below succeed.
        f.server.setDropOn(QByteArray());
        QVERIFY(f.connecter());
        // The reconnect opened a second TCP connection.
        QCOMPARE(f.server.connectionCount(), 2);
        f.client.login();
        f.client.mkdir(QStringLiteral("m"));
        // Done target + 2 is the connect; login and mkdir, queued together, end in target + 3.
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, target + 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        QCOMPARE(f.server.commands().last(), QByteArray("MKD m"));
    }

    void lossWhileIdle()
    {
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        // The fake drops the client while no command runs: the client still reports state 0, with
        // no command to end.
        f.server.dropClient();
        QTRY_COMPARE_WITH_TIMEOUT(f.client.state(), FtpClient::Unconnected, Bound);
        QCOMPARE(f.rec.events.last(), QStringLiteral("state 0"));
        f.client.cd(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::NotConnected);
    }

    void malformedReplyMidSession()
    {
        Banc f;
        QVERIFY(f.server.listen());
        // "25O" carries a letter O where the third digit belongs.
        f.server.setReply("CWD", "25O Typo in the code\r\n");
        QVERIFY(f.ouvrirSession());
        f.client.cd(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        QCOMPARE(f.client.error(), FtpClient::UnknownError);
        QVERIFY(f.client.errorString().contains(QStringLiteral("Malformed")));
        // A malformed reply ends the connection, seen both by the client's state and by the fake
        // losing its client.
        QCOMPARE(f.client.state(), FtpClient::Unconnected);
        QTRY_VERIFY_WITH_TIMEOUT(!f.server.hasClient(), Bound);
    }

    void unsolicitedReplyIgnored()
    {
        FakeFtpServer server;
        QVERIFY(server.listen());
        // A stray positive reply right behind the login's own.
        server.setReply("PASS", "230 Logged in\r\n200 Out of the blue\r\n");
        server.setReply("MKD", "550 Nope\r\n");
        FtpClient client;
        Recorder rec(&client);
        QVERIFY(connectAndLogin(client, rec, server));
        client.mkdir(QStringLiteral("x"));
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 3, Bound);
        // The mkdir's error is its own 550, so the stray 200 was not taken as MKD's reply.
        QCOMPARE(client.errorString(), QStringLiteral("550 Nope"));
    }

    void closeSequence()
    {
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        f.rec.events.clear();
        f.client.close();
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 3, Bound);
        // A close passes through states 5 and 0 before ending; the command number is 3 after
        // connect and login.
        QCOMPARE(f.rec.events, QStringList({QStringLiteral("start 3"), QStringLiteral("state 5"),
                                            QStringLiteral("state 0"), QStringLiteral("end 3 ok"),
                                            QStringLiteral("done ok")}));
        QCOMPARE(f.server.verbs().last(), QByteArray("QUIT"));
        // Closing again, unconnected, simply succeeds.
        f.client.close();
        QTRY_COMPARE_WITH_TIMEOUT(f.rec.doneCount, 4, Bound);
        QCOMPARE(f.client.error(), FtpClient::NoError);
        QCOMPARE(f.rec.count(QStringLiteral("state")), 2);
    }

    void closeWithSilentServer()
    {
        FakeFtpServer server;
        QVERIFY(server.listen());
        // An empty QUIT reply makes the fake never answer QUIT.
        server.setReply("QUIT", QByteArray());
        FtpClient client;
        client.setProtocolTimeout(300);
        Recorder rec(&client);
        QVERIFY(connectTo(client, rec, server));
        // With the 300 ms protocol timeout the close still ends without an error when QUIT gets no
        // answer, and the socket is closed anyway.
        client.close();
        QTRY_COMPARE_WITH_TIMEOUT(rec.doneCount, 2, Bound);
        QCOMPARE(client.error(), FtpClient::NoError);
        QCOMPARE(client.state(), FtpClient::Unconnected);
        QTRY_VERIFY_WITH_TIMEOUT(!server.hasClient(), Bound);
    }

    void connectWhileConnectedReplacesConnection()
    {
        Banc f;
        QVERIFY(f.server.listen());
        QVERIFY(f.ouvrirSession());
        f.rec.events.clear();
        QVERIFY(f.connecter());
        // Connecting again first drops the old connection, reported as state 0, then goes through
        // states 1 to 3 as a fresh connect would.
        QCOMPARE(f.rec.events, QStringList({QStringLiteral("start 3"), QStringLiteral("state 0"),
                                            QStringLiteral("state 1"), QStringLiteral("state 2"),
                                            QStringLiteral("state 3"), QStringLiteral("end 3 ok"),
                                            QStringLiteral("done ok")}));
        QCOMPARE(f.server.connectionCount(), 2);
        // No QUIT is sent for the connection being replaced.
        QVERIFY(!f.server.verbs().contains("QUIT"));
    }

    void deleteFromSlot()
    {
        FakeFtpServer server;
        QVERIFY(server.listen());
        // QPointer turns null when the client is deleted, which the waits below rely on.
        QPointer<FtpClient> client = new FtpClient;
        QSignalSpy finished(client.data(), &FtpClient::commandFinished);
        // Deletes the client from inside the first commandFinished, the connect's; the queued cd
        // must then never finish.
        connect(client.data(), &FtpClient::commandFinished, this,
                [&client] { delete client.data(); });
        client->connectToHost(QStringLiteral("127.0.0.1"), server.port());
        client->cd(QStringLiteral("x"));
        QTRY_VERIFY_WITH_TIMEOUT(client.isNull(), Bound);
        QCOMPARE(finished.count(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(!server.hasClient(), Bound);
    }

    // The same when the command ends with its connection: the slot then runs
    // inside a signal of the very socket the client has just let go, which
    // must outlive the client.
    void deleteFromSlotAfterFailure_data()
    {
        // onDone chooses whether the client is deleted in a slot on done or on commandFinished;
        // every ending is tried both ways.
        QTest::addColumn<int>("ending");
        QTest::addColumn<bool>("onDone");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<QString>("inError");
        const struct
        {
            const char *name;
            Ending ending;
            bool failed;
            const char *inError;
        } endings[] = {
            {"greeting refused", Ending::GreetingRefused, true, "421 Too many users"},
            {"connection lost on a command", Ending::ConnectionLost, true, "Connection"},
            {"QUIT answered", Ending::QuitAnswered, false, ""},
            {"malformed reply", Ending::MalformedReply, true, "Malformed"},
            {"TLS handshake broken", Ending::TlsHandshakeBroken, true, "TLS"},
            {"data connection refused", Ending::DataConnectionRefused, true, "Data connection"},
        };
        for (const auto &e : endings) {
            for (const bool onDone : {false, true})
                QTest::addRow("%s, deleted on %s", e.name, onDone ? "done" : "commandFinished")
                    << int(e.ending) << onDone << e.failed << QString::fromUtf8(e.inError);
        }
    }

    void deleteFromSlotAfterFailure()
    {
        QFETCH(int, ending);
        QFETCH(bool, onDone);
        QFETCH(bool, failed);
        QFETCH(QString, inError);
        const quint16 closedPort = portClosed();
        QVERIFY(closedPort != 0);
        FakeFtpServer server;
        QVERIFY(server.listen());
        QPointer<FtpClient> client = new FtpClient;
        // The recorder is attached to the client but not itself checked here; connectAndLogin
        // below needs one.
        auto *rec = new Recorder(client);
        const Ending how = Ending(ending);
        switch (how) {
        case Ending::GreetingRefused:
            server.setGreeting("421 Too many users\r\n");
            break;
        case Ending::ConnectionLost:
            server.setDropOn("CWD");
            break;
        case Ending::MalformedReply:
            server.setReply("CWD", "25O Typo in the code\r\n");
            break;
        case Ending::TlsHandshakeBroken:
            server.setReply("AUTH", "234 Proceed\r\n");
            client->setTlsEnabled(true);
            break;
        case Ending::DataConnectionRefused:
            server.setReply("PASV", pasvReply(closedPort));
            break;
        case Ending::QuitAnswered:
            break;
        }
        // For these two endings the connect itself is the failing command, so the client is not
        // connected and logged in first.
        const bool connectionEnds =
            how == Ending::GreetingRefused || how == Ending::TlsHandshakeBroken;
        if (!connectionEnds)
            QVERIFY(connectAndLogin(*client, *rec, server));

        int ends = 0;
        // Starts as the opposite of the expected value, so the compare below also fails if the
        // slot never ran.
        bool endFailed = !failed;
        QString error;
        // Connected before the deleting slot, so it runs first and can still read the error string
        // from the living client.
        connect(client.data(), &FtpClient::commandFinished, this, [&](int, bool f) {
            ++ends;
            endFailed = f;
            error = client->errorString();
        });
        const auto deleteClient = [&client] { delete client.data(); };
        if (onDone)
            connect(client.data(), &FtpClient::done, this, deleteClient);
        else
            connect(client.data(), &FtpClient::commandFinished, this, deleteClient);

        QBuffer buffer;
        buffer.setData(pattern(1000));
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        switch (how) {
        case Ending::GreetingRefused:
        case Ending::TlsHandshakeBroken:
            client->connectToHost(QStringLiteral("127.0.0.1"), server.port());
            break;
        case Ending::ConnectionLost:
        case Ending::MalformedReply:
            client->cd(QStringLiteral("x"));
            break;
        case Ending::QuitAnswered:
            client->close();
            break;
        case Ending::DataConnectionRefused:
            client->put(&buffer, QStringLiteral("f"));
            break;
        }
        if (how == Ending::TlsHandshakeBroken) {
            // Clear text where the server's part of the handshake should be.
            const qsizetype auth = QByteArray("AUTH TLS\r\n").size();
            QTRY_VERIFY_WITH_TIMEOUT(server.rawReceived().size() > auth, Bound);
            server.send("500 Not TLS at all\r\n");
        }
        QTRY_VERIFY_WITH_TIMEOUT(client.isNull(), Bound);
        // Exactly one end is reported, and the deletion inside a slot does not cause a second.
        QCOMPARE(ends, 1);
        QCOMPARE(endFailed, failed);
        QVERIFY2(error.contains(inError), qPrintable(error));
        // The sockets it let go go now, harmlessly.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY_WITH_TIMEOUT(!server.hasClient(), Bound);
    }

    // A slot that deletes the client on its change to Unconnected, when a
    // connection fails before it was ever open: the failure must not go on
    // inside the deleted client, and nothing more is emitted.
    void deleteFromStateChangeOnFailedConnection_data()
    {
        QTest::addColumn<bool>("refusedGreeting");
        QTest::newRow("greeting refused") << true;
        QTest::newRow("connection refused") << false;
    }

    void deleteFromStateChangeOnFailedConnection()
    {
        QFETCH(bool, refusedGreeting);
        FakeFtpServer server;
        QVERIFY(server.listen());
        // The refusing greeting only matters in the first row; the second row never reaches the
        // fake.
        server.setGreeting("421 Too many users\r\n");
        const quint16 port = refusedGreeting ? server.port() : portClosed();
        QVERIFY(port != 0);
        QPointer<FtpClient> client = new FtpClient;
        QSignalSpy finished(client.data(), &FtpClient::commandFinished);
        QSignalSpy done(client.data(), &FtpClient::done);
        // Deletes the client when it reports Unconnected; the null check keeps a second
        // Unconnected from deleting twice.
        connect(client.data(), &FtpClient::stateChanged, this, [&client](int state) {
            if (state == FtpClient::Unconnected && client)
                delete client.data();
        });
        client->connectToHost(QStringLiteral("127.0.0.1"), port);
        QTRY_VERIFY_WITH_TIMEOUT(client.isNull(), Bound);
        // After the deletion the client emits neither commandFinished nor done.
        QCOMPARE(finished.count(), 0);
        QCOMPARE(done.count(), 0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QTRY_VERIFY_WITH_TIMEOUT(!server.hasClient(), Bound);
    }

    // Without filter rules, the debug level of the client's logging category is off.
    void protocolTraceOffByDefault() { QVERIFY(!lcFtpClient().isDebugEnabled()); }

    // Switched on, the trace shows both directions, and never the password.
    void protocolTraceMasksPassword()
    {
        // Static because the handler is a lambda without captures, needed to convert it to a plain
        // function pointer.
        static QStringList trace;
        trace.clear();
        // Switches on debug output for the client's category only, under the name the handler
        // filters on.
        QLoggingCategory::setFilterRules(QStringLiteral("nuvola.ftpclient.debug=true"));
        const QtMessageHandler before = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &context, const QString &message) {
                if (qstrcmp(context.category, "nuvola.ftpclient") == 0)
                    trace << message;
            });
        FakeFtpServer server;
        bool loggedIn = false;
        if (server.listen()) {
            FtpClient client;
            Recorder rec(&client);
            loggedIn = connectAndLogin(client, rec, server);
        }
        // The handler and rules are restored before any QVERIFY, so a failing check cannot leave
        // them set for later cases.
        qInstallMessageHandler(before);
        QLoggingCategory::setFilterRules(QString());
        QVERIFY(loggedIn);
        QVERIFY2(trace.contains(QStringLiteral("-> USER user")), qPrintable(trace.join(u'|')));
        // connectAndLogin always sends the password "pw"; the trace shows it as four stars.
        QVERIFY2(trace.contains(QStringLiteral("-> PASS ****")), qPrintable(trace.join(u'|')));
        QVERIFY(std::any_of(trace.cbegin(), trace.cend(), [](const QString &l) {
            return l.startsWith(QStringLiteral("<- 220"));
        }));
        // No line of the trace, in either direction, may contain the password at all.
        for (const QString &line : std::as_const(trace))
            QVERIFY2(!line.contains(QStringLiteral("pw")), qPrintable(line));
    }
};

// Creates a QCoreApplication, with no GUI, and runs every slot of the test class.
QTEST_GUILESS_MAIN(TstFtpClientFake)
#include "tst_ftpclient_fake.moc"
