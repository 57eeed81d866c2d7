// The upload of one device: transfer type, passive data connection, STOR and
// the flow-controlled streaming of the content.
#include "ftpclient_p.h"

#include "ftppassivereply.h"

#include <QHostAddress>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

bool isIpv6Peer(const QHostAddress &address)
{
    bool mappedV4 = false;
    address.toIPv4Address(&mappedV4);
    return address.protocol() == QAbstractSocket::IPv6Protocol && !mappedV4;
}

} // namespace

void FtpClient::Private::beginPut()
{
    QIODevice *device = current->device;
    if (!device) {
        // Gone while the replies of an aborted exchange were awaited.
        fail(FtpClient::UnknownError, FtpClient::tr("The device to upload from was destroyed"));
        return;
    }
    upload = {};
    upload.total = device->isSequential() ? -1 : qMax<qint64>(0, device->size() - device->pos());
    if (connection.tlsSession && state != FtpClient::LoggedIn) {
        fail(FtpClient::NotConnected, FtpClient::tr("The data connections are not protected"));
        return;
    }
    // Content that a sequential device delivers later wakes the pump up.
    deviceReadyRead = QObject::connect(device, &QIODevice::readyRead, q, [this] { pump(); });
    deviceFinished =
        QObject::connect(device, &QIODevice::readChannelFinished, q, [this] { pump(); });

    const int wanted = current->type == FtpClient::Ascii ? FtpClient::Ascii : FtpClient::Binary;
    if (connection.transferType != wanted) {
        step = Step::WaitingForType;
        sendLine("TYPE", wanted == FtpClient::Ascii ? QStringLiteral("A") : QStringLiteral("I"));
        return;
    }
    requestPassive();
}

void FtpClient::Private::requestPassive()
{
    step = Step::WaitingForPassive;
    // A 227 reply can only carry an IPv4 address, so IPv6 needs EPSV.
    upload.usingEpsv = connection.featEpsv || isIpv6Peer(control->peerAddress());
    sendLine(upload.usingEpsv ? QByteArray("EPSV") : QByteArray("PASV"));
}

void FtpClient::Private::handlePutReply(const FtpReply &reply)
{
    switch (step) {
    case Step::WaitingForType:
        if (!reply.isCompletion()) {
            fail(FtpClient::UnknownError, reply.text);
            return;
        }
        connection.transferType =
            current->type == FtpClient::Ascii ? FtpClient::Ascii : FtpClient::Binary;
        requestPassive();
        return;
    case Step::WaitingForPassive: {
        if (upload.usingEpsv && reply.isNegative() && !isIpv6Peer(control->peerAddress())) {
            // Listed but refused: PASV still works on IPv4.
            connection.featEpsv = false;
            upload.usingEpsv = false;
            sendLine("PASV");
            return;
        }
        const int expected = upload.usingEpsv ? 229 : 227;
        if (reply.code != expected) {
            fail(FtpClient::UnknownError, reply.text);
            return;
        }
        const quint16 port = upload.usingEpsv ? FtpPassiveReply::epsvPort(reply.text)
                                              : FtpPassiveReply::pasvPort(reply.text);
        if (port == 0) {
            fail(FtpClient::UnknownError,
                 FtpClient::tr("Cannot read the data port in the server's reply: %1")
                     .arg(reply.text));
            return;
        }
        connectData(port);
        // Once the passive ports are known to be reachable, the STOR and the
        // connection share one round trip. The first data connection of a
        // connection is made before the STOR: where a firewall blocks them,
        // a server that opens the file on STOR would otherwise empty every
        // file it is asked for.
        if (connection.dataPathProven && data && step == Step::WaitingForDataConnection)
            sendStor();
        return;
    }
    case Step::WaitingForStor:
        // Only a completion says the file is stored: a 3xx ends the STOR too
        // (nothing else is sent for it) but stores nothing.
        if (!upload.dataError.isEmpty()) {
            fail(FtpClient::UnknownError, reply.isCompletion() ? upload.dataError : reply.text);
        } else if (!reply.isCompletion()) {
            if (!windDownRefusedData(reply.text))
                fail(FtpClient::UnknownError, reply.text);
        } else if (!upload.closing) {
            // The server cannot have seen the end of a stream the client has
            // not closed: it ended the transfer on its own, or lost the data
            // connection, and what it stored is cut.
            fail(FtpClient::UnknownError,
                 FtpClient::tr("The server ended the transfer before all data was sent: %1")
                     .arg(reply.text));
        } else {
            succeed();
        }
        return;
    default:
        return;
    }
}

void FtpClient::Private::connectData(quint16 port)
{
    step = Step::WaitingForDataConnection;
    data = newSocket(connection.tlsSession);
    if (auto *ssl = qobject_cast<QSslSocket *>(data)) {
        // The control connection's configuration carries its session, which
        // the data connection resumes. Without authorities: the data
        // connection is held to the very certificate the control connection
        // accepted (onDataSslErrors), and the backend has no authority list to
        // load into the context it makes afresh for every file: that took
        // half the processor time of an upload over TLS.
        QSslConfiguration configuration = qobject_cast<QSslSocket *>(control)->sslConfiguration();
        configuration.setCaCertificates({});
        dataSessionLight = lightenDataSession(&configuration);
        ssl->setSslConfiguration(configuration);
        ssl->setPeerVerifyName(qobject_cast<QSslSocket *>(control)->peerVerifyName());
        QObject::connect(ssl, &QSslSocket::encrypted, q, [this] { pump(); });
        // Not bytesWritten: QSslSocket emits it once the bytes are encrypted,
        // while they wait in the TLS library's own buffer, counted by neither
        // bytesToWrite() nor encryptedBytesToWrite(); the file would seem sent.
        QObject::connect(ssl, &QSslSocket::encryptedBytesWritten, q, [this] { onDataWritten(); });
        QObject::connect(ssl, &QSslSocket::sslErrors, q,
                         [this](const QList<QSslError> &errors) { onDataSslErrors(errors); });
    } else {
        QObject::connect(data, &QAbstractSocket::bytesWritten, q, [this] { onDataWritten(); });
    }
    QObject::connect(data, &QAbstractSocket::connected, q, [this] { onDataConnected(); });
    QObject::connect(data, &QAbstractSocket::errorOccurred, q,
                     [this](QAbstractSocket::SocketError) {
                         if (data)
                             onDataFailure(data->errorString());
                     });
    QObject::connect(data, &QAbstractSocket::disconnected, q,
                     [this] { onDataFailure(FtpClient::tr("closed by the server")); });
    // The address in a 227 reply is ignored on purpose (see FtpPassiveReply).
    // Unbuffered, a plain socket hands each chunk straight to the system
    // instead of copying it into a buffer of its own first; TLS needs its
    // buffer for the records.
    QIODevice::OpenMode mode = QIODevice::ReadWrite;
    if (!connection.tlsSession)
        mode |= QIODevice::Unbuffered;
    data->connectToHost(control->peerAddress(), port, mode);
}

void FtpClient::Private::onDataConnected()
{
    if (!isRunning() || !data)
        return;
    if (step == Step::WaitingForDataConnection) {
        upload.dataConnected = true;
        connection.dataPathProven = true;
        sendStor();
    } else if (step == Step::WaitingForStor && !upload.dataConnected) {
        upload.dataConnected = true;
    } else {
        return;
    }
    // The handshake runs while the STOR is answered: one round trip less.
    if (connection.tlsSession)
        startDataEncryption();
    // The 1xx may have come before the connection was seen.
    pump();
}

void FtpClient::Private::sendStor()
{
    step = Step::WaitingForStor;
    storClock.start();
    // Nothing is written before the 1xx: a server that refuses the STOR then
    // never sees a byte of the file.
    sendLine("STOR", current->argument);
    // Out now, not at the next turn of the event loop: over TLS that turn
    // would first build the data connection's context (a quarter of a
    // millisecond), and the server's answer waits for the STOR.
    if (control)
        control->flush();
}

bool FtpClient::Private::storAwaitsConnection() const
{
    return step == Step::WaitingForStor && data && !upload.dataConnected && !upload.streaming;
}

void FtpClient::Private::onDataFailure(const QString &why)
{
    if (!data || !isRunning())
        return;
    if (upload.closing) {
        // Our own end of the stream; the final reply tells the outcome. Not
        // before: over TLS the whole device is read while up to HighWater +
        // ChunkSize bytes still wait in the socket, and a connection that
        // breaks then has cut the file, whatever the server says next.
        return;
    }
    if (step == Step::WaitingForDataConnection) {
        const QString text = FtpClient::tr("Data connection failed: %1").arg(why);
        teardownData();
        fail(FtpClient::UnknownError, text);
        return;
    }
    if (step == Step::WaitingForStor && !upload.dataConnected) {
        // The server waits for a connection that will never come, even when
        // its 1xx came first, and how it ends that wait (its own time-out,
        // one reply or two) differs from one server to the next: only a new
        // connection is sure to be in step.
        connectionLost(FtpClient::tr("Data connection failed: %1").arg(why));
        return;
    }
    if (step != Step::WaitingForStor)
        return;
    upload.dataError = FtpClient::tr("Data connection lost: %1").arg(why);
    teardownData();
    // The server owes a final reply to the STOR; wait for it a little, since
    // its text says more than the socket's.
    dataGraceTimer.start(protocolTimeoutMs);
}

void FtpClient::Private::pump()
{
    if (!isRunning() || step != Step::WaitingForStor || !upload.streaming || upload.sendingDone ||
        !dataReady() || !upload.dataError.isEmpty())
        return;
    if (readBuffer.size() != ChunkSize)
        readBuffer.resize(ChunkSize);
    const bool ascii = current->type == FtpClient::Ascii;
    const int id = current->id;
    QPointer<FtpClient> alive(q);
    // Unbuffered, what the system did not take waits in the socket; the next
    // chunk would only be copied in behind it.
    const qint64 limit = connection.tlsSession ? HighWater : 1;
    while (pendingDataBytes() < limit) {
        // Read anew each turn: a slot of the progress signal may have
        // deleted the device.
        QIODevice *device = current->device;
        if (!device) {
            failTransfer(FtpClient::tr("The device to upload from was destroyed"));
            return;
        }
        const qint64 n = device->read(readBuffer.data(), ChunkSize);
        if (n < 0) {
            failTransfer(
                FtpClient::tr("Cannot read the data to upload: %1").arg(device->errorString()));
            return;
        }
        if (n == 0) {
            if (device->isSequential() && !device->atEnd())
                return; // more will come with readyRead
            upload.sendingDone = true;
            endDataStream();
            return;
        }
        qint64 written;
        if (ascii)
            written = data->write(upload.encoder.encode(readBuffer.constData(), n));
        else
            written = data->write(readBuffer.constData(), n);
        if (written < 0) {
            // Unbuffered, a plain socket meets a lost connection here first,
            // before it reports it: handled as if it had.
            if (!connection.tlsSession) {
                onDataFailure(data->errorString());
                return;
            }
            failTransfer(FtpClient::tr("Cannot send the data: %1").arg(data->errorString()));
            return;
        }
        upload.handed.wire += written;
        upload.handed.device += n;
        upload.inFlight.append(upload.handed);
        reportProgress();
        if (!alive || !isRunning() || current->id != id || step != Step::WaitingForStor || !data)
            return;
    }
}

void FtpClient::Private::onDataWritten()
{
    QPointer<FtpClient> alive(q);
    reportProgress();
    if (!alive)
        return;
    pump();
    if (!alive)
        return;
    endDataStream();
}

void FtpClient::Private::reportProgress()
{
    // What left the client's buffers, not what was handed to the socket:
    // over TLS the socket holds up to HighWater + ChunkSize bytes, which on a
    // slow line take minutes to go, and a caller that waits for progress
    // would otherwise give up on a transfer that is still moving.
    if (!isRunning() || step != Step::WaitingForStor || !data)
        return;
    // Encrypted bytes carry the records' overhead: this can only lag.
    const qint64 leftWire = upload.handed.wire - pendingDataBytes();
    while (!upload.inFlight.isEmpty() && upload.inFlight.first().wire <= leftWire)
        upload.left = upload.inFlight.takeFirst();
    qint64 left = upload.left.device;
    if (!upload.inFlight.isEmpty() && leftWire > upload.left.wire) {
        const PutMark &next = upload.inFlight.first();
        left += (leftWire - upload.left.wire) * (next.device - upload.left.device) /
                (next.wire - upload.left.wire);
    }
    // A file that grows while it goes out is sent whole, beyond the size
    // it had when the put began.
    if (upload.total >= 0)
        left = qMin(left, upload.total);
    if (left <= upload.reported)
        return;
    upload.reported = left;
    emit q->dataTransferProgress(left, upload.total);
}

void FtpClient::Private::endDataStream()
{
    if (!data || !upload.sendingDone || !isRunning() || step != Step::WaitingForStor)
        return;
    // Closing the data connection is what ends a STOR stream. Over TLS the
    // close must wait for the last record to leave: the alert that closes
    // the session is otherwise lost with the connection, and a server that
    // sees the stream end without it (vsftpd) rejects the whole file.
    if (connection.tlsSession && pendingDataBytes() > 0)
        return;
    if (data->state() != QAbstractSocket::ConnectedState)
        return;
    // The last bytes are out: the progress reaches the end before the STOR's
    // reply can end the command.
    QPointer<FtpClient> alive(q);
    reportProgress();
    if (!alive || !isRunning() || step != Step::WaitingForStor || !data ||
        data->state() != QAbstractSocket::ConnectedState)
        return;
    upload.closing = true;
    data->disconnectFromHost();
}

qint64 FtpClient::Private::pendingDataBytes() const
{
    // Encrypted bytes wait in a buffer of their own, which must be bounded too.
    const qint64 pending = data->bytesToWrite();
    if (auto *ssl = qobject_cast<QSslSocket *>(data))
        return pending + ssl->encryptedBytesToWrite();
    return pending;
}

bool FtpClient::Private::windDownRefusedData(const QString &refusal)
{
    // A TLS data connection that the server saw open when it refused the
    // STOR makes some servers (pyftpdlib) send one more reply, "226", once it
    // is closed. Read as the answer to the next command, it would put every
    // later exchange of the session off by one. So the connection is closed
    // now and the reply waited for a little, about twice the time the STOR
    // took to be answered; a server that sends none (vsftpd) costs only that.
    if (!qobject_cast<QSslSocket *>(data) || !upload.dataConnected)
        return false;
    upload.refusal = refusal;
    teardownData();
    step = Step::WaitingForDataWindDown;
    const qint64 wait = qBound(qint64(50), 2 * storClock.elapsed() + 20, qint64(protocolTimeoutMs));
    dataGraceTimer.start(int(wait));
    return true;
}

void FtpClient::Private::endWindDown()
{
    if (!isRunning() || step != Step::WaitingForDataWindDown)
        return;
    fail(FtpClient::UnknownError, upload.refusal);
}

void FtpClient::Private::failTransfer(const QString &why)
{
    abortTransfer();
    fail(FtpClient::UnknownError, why);
}

void FtpClient::Private::abortTransfer()
{
    // A STOR still open is ended by ABOR, so that the server neither keeps
    // waiting nor takes the cut stream for a complete file. Its final reply
    // and ABOR's own (426 then 226, or a lone 225/226) are then counted and
    // thrown away.
    if (step == Step::WaitingForStor && channel.awaitingReply) {
        channel.awaitingReply = false;
        countStrayReply();
        sendLine("ABOR");
        channel.awaitingReply = false;
        countStrayReply();
    } else if (channel.awaitingReply) {
        channel.awaitingReply = false;
        countStrayReply();
    }
    teardownData();
}

void FtpClient::Private::teardownData()
{
    dataGraceTimer.stop();
    if (deviceReadyRead)
        QObject::disconnect(deviceReadyRead);
    if (deviceFinished)
        QObject::disconnect(deviceFinished);
    disposeSocket(data);
}
