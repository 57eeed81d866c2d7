/*
 * Tests TestFtpServer, a scripted FTP server configured by command-line style switches, along with
 * the file helpers from testtree.h and TemporaryDataHome. Each test starts its own server and
 * speaks raw FTP to it through ControlChannel. For uploads it also uses a plain QTcpSocket on the
 * port an EPSV reply announced. The replies are then checked against what the server logged and
 * what it wrote under its root. The switches inject faults: dropped or stalled commands, delayed
 * replies and accepts, refused or cut uploads, and throttled reads. The log keeps each numbered
 * session's commands with passwords masked.
 */
#include "rawftpcontrol.h"
#include "testftpserver.h"
#include "testtree.h"
#include "wine.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Upper bound in milliseconds for every poll in this file; a wait that reaches it makes its check
// fail instead of hanging the run.
constexpr int waitMs = 5000;

// RawFtpControl is handed the QTcpSocket owned here; this class only adds the login sequence and a
// look at bytes not yet taken by a reply.
class ControlChannel : public RawFtpControl
{
public:
    ControlChannel() : RawFtpControl(socket) {}

    // Reads the greeting first, so it must be called right after open() and before any other reply
    // is read. The && chain stops at the first unexpected code: a wrong code to USER means PASS is
    // never sent, and any mismatch or drop gives false.
    bool login(const TestFtpServer &server)
    {
        return reply().startsWith(QLatin1String("220")) &&
               command("USER " + server.user().toUtf8()).startsWith(QLatin1String("331")) &&
               command("PASS " + server.password().toUtf8()).startsWith(QLatin1String("230"));
    }

    // Bytes received but not part of any reply read so far.
    QByteArray unread()
    {
        // Appends to buffer and leaves it unconsumed, so repeated calls see the same bytes again;
        // passiveModes inspects the FEAT reply here and then still reads it through reply().
        buffer += socket.readAll();
        return buffer;
    }

private:
    QTcpSocket socket;
};

// Deterministic test bytes. The i / 251 term shifts the pattern, so the bytes do not repeat with a
// period of 256: i and i + 256 differ by 1 or 2. Example: i = 300 gives (2100 + 1) & 0xff = 53.
QByteArray sampleData(int size)
{
    QByteArray data;
    data.reserve(size);
    for (int i = 0; i < size; ++i)
        data.append(static_cast<char>((i * 7 + i / 251) & 0xff));
    return data;
}

// Logs in, opens the data connection of an EPSV and sends the STOR: true once
// the server's 1xx lets the upload begin.
bool beginUpload(const TestFtpServer &server, ControlChannel &control, QTcpSocket &dataSocket,
                 const QByteArray &name)
{
    // The order matters: login() consumes the greeting, EPSV comes before the data connect, and
    // the data socket is connected before STOR is sent.
    if (!control.open(server.host(), server.port()) || !control.login(server))
        return false;
    // A result of 0 is taken as no usable port, for example when EPSV is refused.
    const quint16 dataPort = extendedPassivePort(control.command("EPSV"));
    if (dataPort == 0)
        return false;
    dataSocket.connectToHost(server.host(), dataPort);
    // Polls the socket state while processing events, for up to waitMs; a refused or slow connect
    // returns false instead of sending STOR with no data connection.
    if (!QTest::qWaitFor([&] { return dataSocket.state() == QAbstractSocket::ConnectedState; },
                         waitMs))
        return false;
    // Only the first digit is checked, so any 1xx preliminary reply counts as success; a 4xx or
    // 5xx refusal gives false.
    return control.command("STOR " + name).startsWith(QLatin1Char('1'));
}

} // namespace

// QtTest runs each private slot as a test; a slot named x_data supplies rows, and x runs once per
// row, reading them with QFETCH.
class TestServer : public QObject
{
    Q_OBJECT

private slots:
    void startFailure_data();
    void startFailure();
    void login_data();
    void login();
    void sessionsAndClear();
    void replyOrder_data();
    void replyOrder();
    void dropAfter_data();
    void dropAfter();
    void faultSessions();
    void dropRateRepeatable();
    void makeDirectory_data();
    void makeDirectory();
    void passiveModes_data();
    void passiveModes();
    void store_data();
    void store();
    void stallOnCommand();
    void stallStorAfter();
    void readLimit();
    void loopbackIpv6();
    void serverFilePath_data();
    void serverFilePath();
    void treeFiles_data();
    void treeFiles();
    void treeLinksAndFolders();
    void temporaryDataHome();
};

// Every row is a switch or value the server must reject before it listens.
void TestServer::startFailure_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("unknown switch") << QStringList{QStringLiteral("--no-such-switch")};
    QTest::newRow("non-loopback host")
        << QStringList{QStringLiteral("--host"), QStringLiteral("192.0.2.1")};
    QTest::newRow("drop rate above one")
        << QStringList{QStringLiteral("--drop-rate"), QStringLiteral("1.5")};
    QTest::newRow("negative delay")
        << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("-5")};
    QTest::newRow("negative read limit")
        << QStringList{QStringLiteral("--read-limit"), QStringLiteral("-1")};
}

// A failed start leaves no server running, a non-empty errorString() and port() at 0.
void TestServer::startFailure()
{
    QFETCH(QStringList, args);
    TestFtpServer server;
    QVERIFY(!server.start(args));
    QVERIFY(!server.isRunning());
    QVERIFY(!server.errorString().isEmpty());
    QCOMPARE(server.port(), quint16(0));
}

// The last row differs from the right password only by inner spaces and is still refused.
void TestServer::login_data()
{
    QTest::addColumn<QByteArray>("user");
    QTest::addColumn<QByteArray>("password");
    QTest::addColumn<QString>("code");
    QTest::newRow("right account")
        << QByteArray("nuvola") << QByteArray("secret") << QStringLiteral("230");
    QTest::newRow("wrong password")
        << QByteArray("nuvola") << QByteArray("wrong") << QStringLiteral("530");
    QTest::newRow("unknown user") << QByteArray("nobody") << QByteArray("secret")
                                  << QStringLiteral("530");
    QTest::newRow("password with spaces")
        << QByteArray("nuvola") << QByteArray("se cr et") << QStringLiteral("530");
}

// The steps are written out by hand instead of using ControlChannel::login(), so each reply code
// can be checked, including the 530 rows for which login() would only return false.
void TestServer::login()
{
    QFETCH(QByteArray, user);
    QFETCH(QByteArray, password);
    QFETCH(QString, code);
    TestFtpServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // The root folder exists as soon as start() succeeds, before any client connects.
    QVERIFY(QFileInfo(server.rootPath()).isDir());

    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    QVERIFY(control.reply().startsWith(QLatin1String("220 ")));
    QVERIFY(control.command("USER " + user).startsWith(QLatin1String("331 ")));
    QCOMPARE(control.command("PASS " + password).left(3), code);

    // The log holds each command once, as sent, with the password hidden.
    const QStringList expected{QStringLiteral("USER ") + QString::fromUtf8(user),
                               QStringLiteral("PASS ****")};
    // The log is polled, since it may be filled after the reply reaches the client. The masking
    // also applies to wrong passwords, and the only session is numbered 1.
    QTRY_COMPARE_WITH_TIMEOUT(server.commands(), expected, waitMs);
    QCOMPARE(server.sessions(), QList<int>{1});
}

void TestServer::sessionsAndClear()
{
    TestFtpServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    {
        ControlChannel first;
        QVERIFY(first.open(server.host(), server.port()));
        QVERIFY(first.login(server));
        QVERIFY(first.command("NOOP").startsWith(QLatin1String("200")));
        ControlChannel second;
        QVERIFY(second.open(server.host(), server.port()));
        QVERIFY(second.login(server));
        QVERIFY(second.command("SYST").startsWith(QLatin1String("215")));
    }
    // Sessions are numbered from 1 in order of connection, and each keeps its own commands.
    QCOMPARE(server.sessions(), (QList<int>{1, 2}));
    QCOMPARE(server.commandsOfSession(1),
             (QStringList{QStringLiteral("USER nuvola"), QStringLiteral("PASS ****"),
                          QStringLiteral("NOOP")}));
    QCOMPARE(server.commandsOfSession(2).last(), QStringLiteral("SYST"));
    // A number that no session had gives an empty list, not an error.
    QVERIFY(server.commandsOfSession(3).isEmpty());

    // After clearing, numbering goes on at 3 instead of restarting, and sessions() no longer lists
    // 1 or 2.
    server.clearCommands();
    QVERIFY(server.commands().isEmpty());
    ControlChannel third;
    QVERIFY(third.open(server.host(), server.port()));
    QVERIFY(third.login(server));
    QCOMPARE(server.sessions(), QList<int>{3});
    // Two entries: USER and the masked PASS from third's login().
    QCOMPARE(server.commands().size(), 2);
}

// The same pipeline runs with no delay, with a 40 ms reply delay, and with 15 ms on both replies
// and accepts.
void TestServer::replyOrder_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::newRow("immediate replies") << QStringList{};
    QTest::newRow("delayed replies")
        << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("40")};
    QTest::newRow("delayed replies and accepts")
        << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("15"),
                       QStringLiteral("--accept-delay"), QStringLiteral("15")};
}

void TestServer::replyOrder()
{
    QFETCH(QStringList, args);
    TestFtpServer server;
    QVERIFY2(server.start(args), qPrintable(server.errorString()));
    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    // All at once: delayed replies must still come back one per command, in
    // order, the multi-line FEAT reply whole.
    control.send("USER nuvola\r\nPASS secret\r\nPWD\r\nFEAT\r\nMKD d\r\nNOOP\r\nSYST\r\nQUIT");
    // Nine codes: the greeting plus one reply for each of the eight commands. 257 appears twice,
    // for PWD and for MKD d.
    const QStringList expected{QStringLiteral("220"), QStringLiteral("331"), QStringLiteral("230"),
                               QStringLiteral("257"), QStringLiteral("211"), QStringLiteral("257"),
                               QStringLiteral("200"), QStringLiteral("215"), QStringLiteral("221")};
    QStringList codes;
    for (qsizetype i = 0; i < expected.size(); ++i)
        codes.append(control.reply().left(3));
    QCOMPARE(codes, expected);
    // QUIT's 221 is followed by the server closing the connection.
    QVERIFY(control.waitClosed());
    // MKD was carried out, not just answered, even though the client sent more before reading its
    // reply.
    QVERIFY(QFileInfo(server.serverFilePath(QStringLiteral("d"))).isDir());
}

// dropAt is the 1-based position, in dropAfter's command list, of the command that gets no reply.
// --drop-after counts commands and --drop-on names one; the last row shows the name matches
// regardless of case.
void TestServer::dropAfter_data()
{
    QTest::addColumn<int>("dropAt");
    QTest::addColumn<QStringList>("args");
    const auto apres = [](int n) {
        return QStringList{QStringLiteral("--drop-after"), QString::number(n)};
    };
    const auto sur = [](const char *commande) {
        return QStringList{QStringLiteral("--drop-on"), QString::fromLatin1(commande)};
    };
    QTest::newRow("at USER") << 1 << apres(1);
    QTest::newRow("at PASS") << 2 << apres(2);
    QTest::newRow("at PWD") << 3 << apres(3);
    QTest::newRow("at NOOP") << 4 << apres(4);
    // A reply delay does not move the drop: it is still the third command.
    QTest::newRow("at PWD, replies delayed")
        << 3 << apres(3) + QStringList{QStringLiteral("--reply-delay"), QStringLiteral("30")};
    QTest::newRow("on USER") << 1 << sur("USER");
    QTest::newRow("on PASS") << 2 << sur("PASS");
    QTest::newRow("on NOOP, in lower case") << 4 << sur("noop");
}

void TestServer::dropAfter()
{
    QFETCH(int, dropAt);
    QFETCH(QStringList, args);
    TestFtpServer server;
    QVERIFY2(server.start(args), qPrintable(server.errorString()));
    // sent and codes are parallel: the reply to sent[i] must start with codes[i].
    const QList<QByteArray> sent{"USER nuvola", "PASS secret", "PWD", "NOOP", "SYST"};
    const QStringList codes{QStringLiteral("331"), QStringLiteral("230"), QStringLiteral("257"),
                            QStringLiteral("200"), QStringLiteral("215")};

    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    QVERIFY(control.reply().startsWith(QLatin1String("220")));
    // Example with dropAt = 3: USER and PASS get 331 and 230, then PWD gets an empty reply and the
    // connection closes.
    for (int i = 0; i < dropAt - 1; ++i)
        QCOMPARE(control.command(sent.at(i)).left(3), codes.at(i));
    // The dropped command must produce an empty reply.
    QCOMPARE(control.command(sent.at(dropAt - 1)), QString());
    QVERIFY(control.waitClosed());
    // No partial reply either: no stray bytes arrived after the last full one.
    QVERIFY(control.unread().isEmpty());

    // The dropped command is still logged; entry 1 is PASS and appears masked. With dropAt = 3 the
    // log is USER nuvola, PASS ****, PWD.
    QStringList logged;
    for (int i = 0; i < dropAt; ++i)
        logged.append(i == 1 ? QStringLiteral("PASS ****") : QString::fromUtf8(sent.at(i)));
    QCOMPARE(server.commands(), logged);
}

void TestServer::faultSessions()
{
    TestFtpServer server;
    QVERIFY2(server.start({QStringLiteral("--drop-after"), QStringLiteral("2"),
                           QStringLiteral("--fault-sessions"), QStringLiteral("1")}),
             qPrintable(server.errorString()));
    // --fault-sessions 1 confines the faults to the first session. That session drops at PASS, so
    // login() fails, while session 2 logs in and runs NOOP normally.
    ControlChannel first;
    QVERIFY(first.open(server.host(), server.port()));
    QVERIFY(!first.login(server));
    QVERIFY(first.waitClosed());

    ControlChannel second;
    QVERIFY(second.open(server.host(), server.port()));
    QVERIFY(second.login(server));
    QVERIFY(second.command("NOOP").startsWith(QLatin1String("200")));
    QCOMPARE(server.sessions(), (QList<int>{1, 2}));
}

// A seeded drop rate must give the same drops on a second server started with the same seed.
void TestServer::dropRateRepeatable()
{
    // pattern runs eight sessions on a fresh server and records "complete", "no greeting" or
    // "dropped at n" for each one. A start failure returns its error as a one-entry list, which
    // then fails the size check.
    const auto pattern = [](const QString &seed, const QString &rate) {
        QStringList outcome;
        TestFtpServer server;
        if (!server.start(
                {QStringLiteral("--drop-seed"), seed, QStringLiteral("--drop-rate"), rate}))
            return QStringList{server.errorString()};
        for (int session = 0; session < 8; ++session) {
            ControlChannel control;
            if (!control.open(server.host(), server.port()) ||
                !control.reply().startsWith(QLatin1String("220"))) {
                outcome.append(QStringLiteral("no greeting"));
                continue;
            }
            const QList<QByteArray> sent{"USER nuvola", "PASS secret", "NOOP",
                                         "NOOP",        "NOOP",        "NOOP"};
            QString result = QStringLiteral("complete");
            for (qsizetype i = 0; i < sent.size(); ++i) {
                // An empty reply marks the dropped command, and the session stops there. A drop at
                // PASS gives "dropped at 2", from the 1-based i + 1.
                if (control.command(sent.at(i)).isEmpty()) {
                    result = QStringLiteral("dropped at %1").arg(i + 1);
                    break;
                }
            }
            outcome.append(result);
        }
        return outcome;
    };

    // With seed 11, rate 0.2 over eight sessions of six commands must produce at least one whole
    // session and at least one drop; rate 0 must never drop.
    const QStringList first = pattern(QStringLiteral("11"), QStringLiteral("0.2"));
    QCOMPARE(first.size(), 8);
    QCOMPARE(pattern(QStringLiteral("11"), QStringLiteral("0.2")), first);
    QVERIFY2(first.contains(QStringLiteral("complete")), qPrintable(first.join(u',')));
    QVERIFY2(first.filter(QStringLiteral("dropped")).size() > 0, qPrintable(first.join(u',')));
    QCOMPARE(pattern(QStringLiteral("11"), QStringLiteral("0")),
             QStringList(8, QStringLiteral("complete")));
}

// --refuse-mkd turns the 257 into 550.
void TestServer::makeDirectory_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("code");
    QTest::newRow("allowed") << QStringList{} << QStringLiteral("257");
    QTest::newRow("refused") << QStringList{QStringLiteral("--refuse-mkd")}
                             << QStringLiteral("550");
}

void TestServer::makeDirectory()
{
    QFETCH(QStringList, args);
    QFETCH(QString, code);
    TestFtpServer server;
    QVERIFY2(server.start(args), qPrintable(server.errorString()));
    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    QVERIFY(control.login(server));
    // The name is sent as UTF-8 bytes. The created folder and the log both hold the same text
    // decoded, and a refused MKD is logged too.
    QCOMPARE(control.command("MKD météo").left(3), code);
    QCOMPARE(QFileInfo(server.serverFilePath(QStringLiteral("météo"))).isDir(),
             code == QLatin1String("257"));
    QCOMPARE(server.commands().last(), QStringLiteral("MKD météo"));
}

// pasvAddress ends with a comma so that it matches whole numbers of the (h1,h2,h3,h4,p1,p2) tuple:
// "127,0,0,1," cannot match "127,0,0,12,". --pasv-address changes what PASV announces, and
// --no-epsv makes EPSV fail with 500 and removes it from FEAT.
void TestServer::passiveModes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("epsvCode");
    QTest::addColumn<bool>("featListsEpsv");
    QTest::addColumn<QString>("pasvAddress");
    QTest::newRow("defaults") << QStringList{} << QStringLiteral("229") << true
                              << QStringLiteral("127,0,0,1,");
    QTest::newRow("no EPSV") << QStringList{QStringLiteral("--no-epsv")} << QStringLiteral("500")
                             << false << QStringLiteral("127,0,0,1,");
    QTest::newRow("announced address")
        << QStringList{QStringLiteral("--pasv-address"), QStringLiteral("127.0.0.2")}
        << QStringLiteral("229") << true << QStringLiteral("127,0,0,2,");
}

void TestServer::passiveModes()
{
    QFETCH(QStringList, args);
    QFETCH(QString, epsvCode);
    QFETCH(bool, featListsEpsv);
    QFETCH(QString, pasvAddress);
    TestFtpServer server;
    QVERIFY2(server.start(args), qPrintable(server.errorString()));
    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    QVERIFY(control.login(server));

    // FEAT is read raw through unread(). The test waits for the closing "211 End" line, looks for
    // an " EPSV" feature line, and only then lets reply() take the reply.
    control.send("FEAT");
    QTRY_VERIFY_WITH_TIMEOUT(control.unread().contains("211 End"), waitMs);
    QCOMPARE(control.unread().contains("\r\n EPSV\r\n"), featListsEpsv);
    QVERIFY(control.reply().startsWith(QLatin1String("211 ")));

    QCOMPARE(control.command("EPSV").left(3), epsvCode);
    // PASV is answered whether or not EPSV is enabled.
    const QString pasv = control.command("PASV");
    QVERIFY2(pasv.startsWith(QLatin1String("227 ")), qPrintable(pasv));
    QVERIFY2(pasv.contains(QLatin1Char('(') + pasvAddress), qPrintable(pasv));
}

void TestServer::store_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstCode"); // the reply to STOR itself
    QTest::addColumn<QString>("finalCode"); // after the data; "-" none and closed, "" none
    QTest::addColumn<int>("storedBytes");   // -1: no file
    // store() sends 200000 bytes, so storedBytes equal to size means the whole upload arrived.
    const int size = 200000;
    QTest::newRow("plain") << QStringList{} << QStringLiteral("1") << QStringLiteral("226") << size;
    QTest::newRow("replies delayed")
        << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("30")} << QStringLiteral("1")
        << QStringLiteral("226") << size;
    QTest::newRow("accepts delayed")
        << QStringList{QStringLiteral("--accept-delay"), QStringLiteral("100")}
        << QStringLiteral("1") << QStringLiteral("226") << size;
    // The transfer starts, then ends with 452, or with the code given after =, leaving an empty
    // file.
    QTest::newRow("disk full") << QStringList{QStringLiteral("--disk-full")} << QStringLiteral("1")
                               << QStringLiteral("452") << 0;
    QTest::newRow("disk full, 552") << QStringList{QStringLiteral("--disk-full=552")}
                                    << QStringLiteral("1") << QStringLiteral("552") << 0;
    // --refuse-stor answers STOR with 553 straight away. --refuse-stor-every 1 refuses the first
    // upload with 451, while 2 lets the first one through.
    QTest::newRow("refused") << QStringList{QStringLiteral("--refuse-stor")}
                             << QStringLiteral("553") << QString() << -1;
    QTest::newRow("every upload refused")
        << QStringList{QStringLiteral("--refuse-stor-every"), QStringLiteral("1")}
        << QStringLiteral("451") << QString() << -1;
    QTest::newRow("every second upload refused, the first taken")
        << QStringList{QStringLiteral("--refuse-stor-every"), QStringLiteral("2")}
        << QStringLiteral("1") << QStringLiteral("226") << size;
    // --drop-in-transfer n keeps n bytes, then the server ends both connections without a final
    // reply; n = 0 leaves an empty file.
    QTest::newRow("dropped in transfer")
        << QStringList{QStringLiteral("--drop-in-transfer"), QStringLiteral("1000")}
        << QStringLiteral("1") << QStringLiteral("-") << 1000;
    QTest::newRow("dropped before any byte")
        << QStringList{QStringLiteral("--drop-in-transfer"), QStringLiteral("0")}
        << QStringLiteral("1") << QStringLiteral("-") << 0;
    // --stall-on STOR holds back only the final reply; the data is still stored whole.
    QTest::newRow("final reply stalled")
        << QStringList{QStringLiteral("--stall-on"), QStringLiteral("STOR")} << QStringLiteral("1")
        << QString() << size;
    // --fault-sessions 0 spares every session, so --refuse-stor has no effect.
    QTest::newRow("faults spared in later sessions")
        << QStringList{QStringLiteral("--refuse-stor"), QStringLiteral("--fault-sessions"),
                       QStringLiteral("0")}
        << QStringLiteral("1") << QStringLiteral("226") << size;
}

void TestServer::store()
{
    QFETCH(QStringList, args);
    QFETCH(QString, firstCode);
    QFETCH(QString, finalCode);
    QFETCH(int, storedBytes);
    // Same length as size in store_data.
    const QByteArray data = sampleData(200000);
    TestFtpServer server;
    QVERIFY2(server.start(args), qPrintable(server.errorString()));
    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    QVERIFY(control.login(server));
    QVERIFY(control.command("TYPE I").startsWith(QLatin1String("200")));
    const quint16 dataPort = extendedPassivePort(control.command("EPSV"));
    QVERIFY(dataPort != 0);
    QTcpSocket dataSocket;
    dataSocket.connectToHost(server.host(), dataPort);
    // The data connection is up before STOR is sent.
    QTRY_COMPARE_WITH_TIMEOUT(dataSocket.state(), QAbstractSocket::ConnectedState, waitMs);

    const QString first = control.command("STOR sample.bin");
    QVERIFY2(first.startsWith(firstCode), qPrintable(first));
    // A refused STOR leaves no file, and the control session stays usable.
    if (!firstCode.startsWith(QLatin1Char('1'))) {
        QVERIFY(!server.serverFileExists(QStringLiteral("sample.bin")));
        QVERIFY(control.command("NOOP").startsWith(QLatin1String("200")));
        return;
    }

    // In "-" rows the server cuts the data connection mid-upload, and under Wine the writer may
    // never notice.
    if (finalCode == QLatin1String("-"))
        SKIP_UNDER_WINE("a writer is not always told of a connection its peer cut");
    dataSocket.write(data);
    // In normal rows the client closes only after its write buffer drains, and that close ends the
    // upload. In "-" rows the server cuts the connection itself, so nothing is drained first.
    if (finalCode != QLatin1String("-")) {
        QTRY_COMPARE_WITH_TIMEOUT(dataSocket.bytesToWrite(), qint64(0), waitMs);
        dataSocket.disconnectFromHost();
    }
    QTRY_COMPARE_WITH_TIMEOUT(dataSocket.state(), QAbstractSocket::UnconnectedState, waitMs);

    if (finalCode == QLatin1String("-")) {
        // No final reply, and the control connection ends as well.
        QCOMPARE(control.reply(), QString());
        QVERIFY(control.waitClosed());
    } else if (finalCode.isEmpty()) {
        // The transfer's own reply never comes: the next one answers NOOP.
        QTRY_COMPARE_WITH_TIMEOUT(server.serverFileContent(QStringLiteral("sample.bin")).size(),
                                  storedBytes, waitMs);
        QVERIFY(control.command("NOOP").startsWith(QLatin1String("200")));
    } else {
        const QString final = control.reply();
        QVERIFY2(final.startsWith(finalCode), qPrintable(final));
    }

    // Rows with storedBytes = 0 check that the file exists but is empty. The prefix comparison
    // shows the kept bytes are the first ones sent, e.g. the first 1000 for --drop-in-transfer
    // 1000.
    const QByteArray stored = server.serverFileContent(QStringLiteral("sample.bin"));
    QVERIFY(server.serverFileExists(QStringLiteral("sample.bin")));
    QCOMPARE(stored.size(), storedBytes);
    QVERIFY(stored == data.left(storedBytes));
}

void TestServer::stallOnCommand()
{
    TestFtpServer server;
    // --stall-on is given in lower case and still holds back CWD.
    QVERIFY2(server.start({QStringLiteral("--stall-on"), QStringLiteral("cwd")}),
             qPrintable(server.errorString()));
    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    QVERIFY(control.login(server));
    QVERIFY(control.command("MKD a").startsWith(QLatin1String("257")));
    control.send("CWD a");
    // Commands are answered in order, so NOOP's reply coming first proves CWD
    // got none; PWD shows it was not carried out either.
    QVERIFY(control.command("NOOP").startsWith(QLatin1String("200")));
    QCOMPARE(control.command("PWD"), QStringLiteral("257 \"/\" is the current directory."));
    // mid(2) skips login()'s USER and PASS; the stalled CWD is logged even though it got no reply.
    QCOMPARE(server.commands().mid(2),
             (QStringList{QStringLiteral("MKD a"), QStringLiteral("CWD a"), QStringLiteral("NOOP"),
                          QStringLiteral("PWD")}));
}

void TestServer::stallStorAfter()
{
    TestFtpServer server;
    QVERIFY2(server.start({QStringLiteral("--stall-stor-after"), QStringLiteral("1000")}),
             qPrintable(server.errorString()));
    ControlChannel control;
    QTcpSocket dataSocket;
    QVERIFY(beginUpload(server, control, dataSocket, "big.bin"));

    // More than any pair of socket buffers can hold, so the sender is held up.
    const QByteArray data = sampleData(1000) + QByteArray(64 * 1024 * 1024, 'z');
    dataSocket.write(data);
    // The server keeps exactly the first 1000 bytes and stops reading, which the client's
    // bytesToWrite() > 0 confirms.
    QTRY_COMPARE_WITH_TIMEOUT(server.serverFileContent(QStringLiteral("big.bin")).size(), 1000,
                              waitMs);
    QVERIFY(dataSocket.bytesToWrite() > 0);
    QCOMPARE(server.serverFileContent(QStringLiteral("big.bin")), data.left(1000));
    // The control connection still answers while the upload stalls.
    QVERIFY(control.command("NOOP").startsWith(QLatin1String("200")));
}

void TestServer::readLimit()
{
    TestFtpServer server;
    // --read-limit 300000 throttles reads from the data connection, so 600000 bytes take about two
    // seconds.
    QVERIFY2(server.start({QStringLiteral("--read-limit"), QStringLiteral("300000")}),
             qPrintable(server.errorString()));
    ControlChannel control;
    QTcpSocket dataSocket;
    QVERIFY(beginUpload(server, control, dataSocket, "slow.bin"));

    const QByteArray data = sampleData(600000);
    QElapsedTimer clock;
    clock.start();
    dataSocket.write(data);
    QTRY_COMPARE_WITH_TIMEOUT(dataSocket.bytesToWrite(), qint64(0), waitMs);
    dataSocket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(dataSocket.state(), QAbstractSocket::UnconnectedState, waitMs);
    const QString final = control.reply();
    QVERIFY2(final.startsWith(QLatin1String("226")), qPrintable(final));
    // Two seconds at that pace, of which the first tenth is read at once.
    QVERIFY2(clock.elapsed() >= 1800, qPrintable(QString::number(clock.elapsed())));
    // Throttling loses no bytes.
    QVERIFY(server.serverFileContent(QStringLiteral("slow.bin")) == data);
}

void TestServer::loopbackIpv6()
{
    TestFtpServer server;
    // A failed start is taken to mean no IPv6 loopback and skips the test. host() returns the
    // address as given, and EPSV, which carries no address, works over IPv6.
    if (!server.start({QStringLiteral("--host"), QStringLiteral("::1")}))
        QSKIP("no IPv6 loopback here");
    QCOMPARE(server.host(), QStringLiteral("::1"));
    ControlChannel control;
    QVERIFY(control.open(server.host(), server.port()));
    QVERIFY(control.login(server));
    QVERIFY(extendedPassivePort(control.command("EPSV")) != 0);
}

// A relative path is joined to rootPath() with one leading slash and doubled slashes collapsed;
// "/" maps to the root itself.
void TestServer::serverFilePath_data()
{
    QTest::addColumn<QString>("rel");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("a/b.htm") << QStringLiteral("/a/b.htm");
    QTest::newRow("leading slash") << QStringLiteral("/a/b.htm") << QStringLiteral("/a/b.htm");
    QTest::newRow("doubled slashes") << QStringLiteral("//a//b.htm") << QStringLiteral("/a/b.htm");
    QTest::newRow("root itself") << QStringLiteral("/") << QString();
}

void TestServer::serverFilePath()
{
    QFETCH(QString, rel);
    QFETCH(QString, expected);
    TestFtpServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QCOMPARE(server.serverFilePath(rel), server.rootPath() + expected);
    // writeFile creates the missing folder a before writing, and serverFileContent accepts a
    // leading slash.
    QVERIFY(writeFile(server.serverFilePath(QStringLiteral("a/b.htm")), "page", 1200000000));
    QCOMPARE(server.serverFileContent(QStringLiteral("/a/b.htm")), QByteArray("page"));
    // A missing file reads as empty and is reported absent.
    QVERIFY(server.serverFileContent(QStringLiteral("missing")).isEmpty());
    QVERIFY(!server.serverFileExists(QStringLiteral("missing")));
}

void TestServer::treeFiles_data()
{
    QTest::addColumn<QString>("rel");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<qint64>("mtime");
    QTest::newRow("top level") << QStringLiteral("index.htm") << QByteArray("<html/>")
                               << qint64(1173000000);
    QTest::newRow("deep, new folders")
        << QStringLiteral("html/2007/mars.htm") << QByteArray("mars") << qint64(1175385599);
    QTest::newRow("empty file") << QStringLiteral("vide.txt") << QByteArray() << qint64(86400);
    // This value lies beyond 2147483647, the largest signed 32-bit number.
    QTest::newRow("largest 32-bit unsigned time")
        << QStringLiteral("late.png") << QByteArray("\x89PNG\0\1", 6) << qint64(4294967295LL);
    QTest::newRow("accented name")
        << QStringLiteral("données/été.jpg") << QByteArray("jpeg") << qint64(1500000000);
}

void TestServer::treeFiles()
{
    QFETCH(QString, rel);
    QFETCH(QByteArray, content);
    QFETCH(qint64, mtime);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(rel);
    // writeFile creates missing folders, as the deep row shows, and sets the modification time to
    // mtime.
    QVERIFY(writeFile(path, content, mtime));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
    file.close();
    QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), mtime);

    // setMtime changes only the time; the size stays the same.
    QVERIFY(setMtime(path, mtime - 3600));
    QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), mtime - 3600);
    QCOMPARE(QFileInfo(path).size(), qint64(content.size()));
    // Rewriting replaces the content and the time.
    QVERIFY(writeFile(path, "x", mtime + 1));
    QCOMPARE(QFileInfo(path).size(), qint64(1));
    QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), mtime + 1);
}

void TestServer::treeLinksAndFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(makeDir(dir.filePath(QStringLiteral("a/b/c"))));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("a/b/c"))).isDir());
    // setMtime fails on a missing path and does not create it; makeHidden fails on it too.
    QVERIFY(!setMtime(dir.filePath(QStringLiteral("absent.txt")), 1000));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("absent.txt"))));
    QVERIFY(!makeHidden(dir.filePath(QStringLiteral("absent.txt"))));

    QVERIFY(writeFile(dir.filePath(QStringLiteral("a/target.txt")), "t", 1000));
#ifndef Q_OS_WIN
    QVERIFY(writeFile(dir.filePath(QStringLiteral("a/.cache")), "h", 1000));
    QVERIFY(makeHidden(dir.filePath(QStringLiteral("a/.cache"))));
    QVERIFY(!makeHidden(dir.filePath(QStringLiteral("a/target.txt"))));
#else
    QVERIFY(makeHidden(dir.filePath(QStringLiteral("a/target.txt"))));
#endif
    // links/ does not exist beforehand, so a successful makeSymlink has created it. The link
    // points at the target's full path.
    const QString link = dir.filePath(QStringLiteral("links/lien.txt"));
    if (!makeSymlink(dir.filePath(QStringLiteral("a/target.txt")), link))
        QSKIP("no symbolic links on this platform");
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), dir.filePath(QStringLiteral("a/target.txt")));
}

// TemporaryDataHome points XDG_DATA_HOME at a new folder while it lives. The test checks nesting,
// and that afterwards the variable is restored, whether it was set or not, and the folder is
// removed.
void TestServer::temporaryDataHome()
{
    const QByteArray before = qgetenv("XDG_DATA_HOME");
    const bool wasSet = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    QString first;
    {
        TemporaryDataHome home;
        QVERIFY(home.isValid());
        first = home.path();
#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN)
        // On Unix other than macOS the settings file sits directly in that folder; elsewhere only
        // its file name is checked. It does not exist yet.
        QCOMPARE(settingsFilePath(), home.path() + QStringLiteral("/Nuvola.ini"));
#endif
        QVERIFY(settingsFilePath().endsWith(QLatin1String("/Nuvola.ini")));
        QVERIFY(!QFileInfo::exists(settingsFilePath()));
        {
            // An inner instance gets its own folder, and when destroyed it restores the outer
            // one's value, not the original.
            TemporaryDataHome inner;
            QVERIFY(inner.path() != first);
            QCOMPARE(qgetenv("XDG_DATA_HOME"), inner.path().toLocal8Bit());
        }
        QCOMPARE(qgetenv("XDG_DATA_HOME"), first.toLocal8Bit());
    }
    // Both the value and whether it is set are compared, because qgetenv reads an unset variable
    // and an empty one the same.
    QCOMPARE(qgetenv("XDG_DATA_HOME"), before);
    QCOMPARE(qEnvironmentVariableIsSet("XDG_DATA_HOME"), wasSet);
    QVERIFY(!QFileInfo::exists(first));
}

// The Q_OBJECT class defined in this .cpp needs its moc output included here; the generated main
// runs the tests under a QCoreApplication.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_testserver.moc"
