/*
 * Runs a scripted FTP server inside the test process. The control listener hands each accepted
 * socket to onNewConnection, which makes it the current client and greets it. onClientReadyRead
 * cuts its bytes at CRLF and passes each line to handleCommand, which answers from the test's
 * per-verb replies or else from built-in defaults. PASV and EPSV open a second listener whose
 * socket becomes m_data; its bytes collect in m_stored, and an active STOR is answered when that
 * socket ends or is dropped after a byte count. Replies go out whole, or one byte per timer turn.
 */
#include "fakeftpserver.h"

#include <QHostAddress>
#include <QSslSocket>

#ifdef Q_OS_WIN
#include <winsock2.h>
using NativeSocket = SOCKET;
#else
#include <sys/socket.h>
using NativeSocket = int;
#endif

void FakeFtpListener::incomingConnection(qintptr descriptor)
{
    QTcpSocket *socket = tls ? new QSslSocket(this) : new QTcpSocket(this);
    // A descriptor that cannot be taken over is deleted and never becomes a pending connection.
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    addPendingConnection(socket);
}

FakeFtpServer::FakeFtpServer(QObject *parent) : QObject(parent)
{
    connect(&m_control, &QTcpServer::newConnection, this, &FakeFtpServer::onNewConnection);
    connect(&m_dataListener, &QTcpServer::newConnection, this, &FakeFtpServer::onDataConnection);
    // An interval of zero fires once per event-loop turn, so each timeout sends one queued byte.
    m_trickleTimer.setInterval(0);
    connect(&m_trickleTimer, &QTimer::timeout, this, &FakeFtpServer::flushTrickle);
}

FakeFtpServer::~FakeFtpServer()
{
    // The accepted sockets are children of the listeners, destroyed after
    // the members their slots write to: a socket still connected would then
    // report its end into freed memory.
    for (QTcpServer *listener : {&m_control, &m_dataListener}) {
        const auto sockets = listener->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket *socket : sockets)
            socket->disconnect(this);
    }
}

void FakeFtpServer::setTls(const QSslConfiguration &serving)
{
    // Only sockets accepted after this are made as QSslSocket; a connection already open stays
    // plain.
    m_tls = serving;
    m_control.tls = true;
    m_dataListener.tls = true;
}

void FakeFtpServer::setDataPaused(bool paused)
{
    m_dataPaused = paused;
    if (!m_data)
        return;
    // A small read buffer lets the system's buffers fill behind it.
    m_data->setReadBufferSize(paused ? 64 * 1024 : 0);
    if (!paused)
        onDataReadyRead();
}

bool FakeFtpServer::listen()
{
    // Port 0 lets the system pick a free port, which port() then reports.
    return m_control.listen(QHostAddress::LocalHost, 0);
}

QList<QByteArray> FakeFtpServer::verbs() const
{
    QList<QByteArray> out;
    // The verb is the text before the first space, upper-cased: "stor a.txt" gives "STOR".
    for (const QByteArray &line : m_commands)
        out << line.split(' ').first().toUpper();
    return out;
}

void FakeFtpServer::send(const QByteArray &bytes)
{
    // With no client the bytes are dropped, not queued; empty bytes are how an unanswered reply is
    // scripted.
    if (!m_client || bytes.isEmpty())
        return;
    if (m_trickle) {
        m_trickleQueue += bytes;
        m_trickleTimer.start();
        return;
    }
    m_client->write(bytes);
    m_client->flush();
}

void FakeFtpServer::flushTrickle()
{
    if (!m_client || m_trickleQueue.isEmpty()) {
        m_trickleTimer.stop();
        return;
    }
    // "331 Password required\r\n" is 24 bytes, so it reaches the client over 24 turns, in pieces.
    m_client->write(m_trickleQueue.left(1));
    m_client->flush();
    m_trickleQueue.remove(0, 1);
}

void FakeFtpServer::dropClient()
{
    // disconnectFromHost first writes what is pending, so a 221 sent just before still arrives.
    if (m_client)
        m_client->disconnectFromHost();
}

void FakeFtpServer::resetData()
{
    if (!m_data)
        return;
    // Clearing the STOR and cutting this object's connections to the socket first means the reset
    // sends no final STOR reply and emits no dataConnectionEnded.
    m_storActive = false;
    QTcpSocket *socket = m_data;
    m_data = nullptr;
    socket->disconnect(this);
    // A zero linger time makes the close a reset, whatever is still unread.
    struct linger now = {1, 0};
    ::setsockopt(NativeSocket(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER,
                 reinterpret_cast<const char *>(&now), sizeof now);
    socket->abort();
    socket->deleteLater();
}

void FakeFtpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_control.nextPendingConnection()) {
        // A second control connection replaces the first, which is cut; the old one's partial line
        // and queued trickle bytes are discarded.
        if (m_client)
            m_client->abort();
        m_client = socket;
        ++m_connections;
        m_inbox.clear();
        m_trickleQueue.clear();
        connect(socket, &QTcpSocket::readyRead, this, &FakeFtpServer::onClientReadyRead);
        // m_client is a QPointer, so it reads as null once the deleted socket is gone.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        send(m_greeting);
    }
}

void FakeFtpServer::onClientReadyRead()
{
    auto *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket != m_client)
        return;
    const QByteArray bytes = socket->readAll();
    // m_raw keeps every byte as received; m_inbox keeps only what is not yet a whole line.
    m_raw += bytes;
    m_inbox += bytes;
    for (;;) {
        const qsizetype end = m_inbox.indexOf("\r\n");
        if (end < 0)
            break;
        const QByteArray line = m_inbox.left(end);
        m_inbox.remove(0, end + 2);
        handleCommand(line);
        // If handling the line left another client current, the rest of this socket's lines are
        // not handled.
        if (socket != m_client)
            return;
    }
}

void FakeFtpServer::handleCommand(const QByteArray &line)
{
    m_commands << line;
    emit commandReceived(line);
    const QByteArray verb = line.split(' ').first().toUpper();
    // A drop overrides both scripted and built-in answers, but the command is still recorded and
    // signalled first.
    if (!m_dropOn.isEmpty() && verb == m_dropOn) {
        dropClient();
        return;
    }
    // A scripted reply replaces all built-in behaviour: a scripted STOR never sets m_storActive,
    // and a scripted PASV opens no data listener.
    if (m_replies.contains(verb)) {
        send(m_replies.value(verb));
        return;
    }
    if (verb == "USER") {
        send("331 Password required\r\n");
    } else if (verb == "PASS") {
        send("230 Logged in\r\n");
    } else if (verb == "FEAT") {
        QByteArray reply = "211-Features:\r\n";
        for (const QByteArray &f : m_features)
            reply += ' ' + f + "\r\n";
        send(reply + "211 End\r\n");
    } else if (verb == "AUTH" && m_control.tls) {
        // The cast holds because the control listener makes QSslSocket once TLS is set; the 234 is
        // queued before encryption starts.
        auto *ssl = qobject_cast<QSslSocket *>(m_client.data());
        send("234 Proceed with negotiation\r\n");
        ssl->setSslConfiguration(m_tls);
        ssl->startServerEncryption();
    } else if (verb == "OPTS" || verb == "TYPE" || verb == "PBSZ" || verb == "PROT") {
        send("200 OK\r\n");
    } else if (verb == "CWD") {
        send("250 Directory changed\r\n");
    } else if (verb == "MKD") {
        // mid(4) takes what follows "MKD ": "MKD dir" answers 257 "dir" created.
        send("257 \"" + line.mid(4) + "\" created\r\n");
    } else if (verb == "PASV") {
        openDataListener();
        const quint16 p = m_dataListener.serverPort();
        // The port goes out as high and low byte: 50123 is sent as 195,203 (195*256+203).
        send("227 Entering Passive Mode (" + m_pasvAddress + ',' + QByteArray::number(p / 256) +
             ',' + QByteArray::number(p % 256) + ")\r\n");
    } else if (verb == "EPSV") {
        openDataListener();
        send("229 Entering Extended Passive Mode (|||" +
             QByteArray::number(m_dataListener.serverPort()) + "|)\r\n");
    } else if (verb == "STOR") {
        m_stored.clear();
        m_storActive = true;
        send("150 Ready to receive\r\n");
    } else if (verb == "ABOR") {
        if (m_storActive) {
            m_storActive = false;
            if (m_data)
                m_data->abort();
            send("426 Transfer aborted\r\n226 ABOR successful\r\n");
        } else {
            send("225 No transfer to abort\r\n");
        }
    } else if (verb == "QUIT") {
        send("221 Goodbye\r\n");
        dropClient();
    } else {
        send("502 Command not implemented\r\n");
    }
}

void FakeFtpServer::openDataListener()
{
    // The listener stays open once made, so every later PASV or EPSV announces the same port.
    if (!m_dataListener.isListening())
        m_dataListener.listen(QHostAddress::LocalHost, 0);
}

void FakeFtpServer::onDataConnection()
{
    while (QTcpSocket *socket = m_dataListener.nextPendingConnection()) {
        // An earlier data connection is cut before the new one takes its place.
        if (m_data)
            m_data->abort();
        m_data = socket;
        ++m_dataConnections;
        // The cap is set before any byte is read, so a pause holds from the first byte.
        if (m_dataPaused)
            socket->setReadBufferSize(64 * 1024);
        if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
            ssl->setSslConfiguration(m_tls);
            ssl->startServerEncryption();
        }
        connect(socket, &QTcpSocket::readyRead, this, &FakeFtpServer::onDataReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            // Only the current data socket ends the transfer; one replaced or cleared earlier is
            // only deleted.
            if (socket == m_data)
                onDataEnded();
            socket->deleteLater();
        });
    }
}

void FakeFtpServer::onDataReadyRead()
{
    if (!m_data || m_dataPaused)
        return;
    m_stored += m_data->readAll();
    // With a limit of 1000 and reads of 600, the second read (1200 in total) triggers the drop,
    // and m_stored keeps all 1200 bytes.
    if (m_dataDropAfter >= 0 && m_stored.size() >= m_dataDropAfter && m_storActive) {
        m_storActive = false;
        QTcpSocket *socket = m_data;
        // Clearing m_data before abort keeps the disconnected handler from calling onDataEnded for
        // this socket.
        m_data = nullptr;
        socket->abort();
        socket->deleteLater();
        send(m_dataDropReply);
        emit storeEnded();
    }
}

void FakeFtpServer::onDataEnded()
{
    // Bytes still buffered are taken before the socket goes, even those held back while paused.
    if (m_data && m_data->isOpen())
        m_stored += m_data->readAll();
    m_data = nullptr;
    // Empty m_storFinal sends nothing, but storeEnded is still emitted.
    if (m_storActive) {
        m_storActive = false;
        send(m_storFinal);
        emit storeEnded();
    }
    emit dataConnectionEnded();
}
