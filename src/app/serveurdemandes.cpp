#include "serveurdemandes.h"

#include "protocoledemandes.h"

#include <QLocalServer>
#include <QLocalSocket>

namespace {

// A peer that sends no request within this long is not a scheduled start.
constexpr int kDelaiDemandeMs = 10000;

// Once what is written has gone; the socket is deleted on its disconnection.
void fermer(QLocalSocket *socket)
{
    socket->disconnectFromServer();
}

} // namespace

ServeurDemandes::ServeurDemandes(QObject *parent)
    : QObject(parent), m_serveur(new QLocalServer(this))
{
    m_serveur->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_serveur, &QLocalServer::newConnection, this, &ServeurDemandes::accueillir);
    m_attente.setInterval(ProtocoleDemandes::intervalleAttenteMs);
    connect(&m_attente, &QTimer::timeout, this, &ServeurDemandes::signalerAttente);
}

ServeurDemandes::~ServeurDemandes()
{
    // An answer just written still reaches its start when the window quits
    // right after the run; one still waiting learns at once that its
    // transfer was not made.
    const QList<QLocalSocket *> sockets = findChildren<QLocalSocket *>();
    for (QLocalSocket *socket : sockets) {
        if (socket->bytesToWrite() > 0)
            socket->waitForBytesWritten(2000);
        socket->abort();
    }
}

bool ServeurDemandes::ecouter(const QString &nom)
{
    if (m_serveur->listen(nom))
        return true;
    if (m_serveur->serverError() == QAbstractSocket::AddressInUseError &&
        QLocalServer::removeServer(nom) && m_serveur->listen(nom))
        return true;
    m_erreur = m_serveur->errorString();
    return false;
}

void ServeurDemandes::accueillir()
{
    while (QLocalSocket *socket = m_serveur->nextPendingConnection()) {
        socket->setParent(this);
        m_nouveaux.append(socket);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { lire(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { oublier(socket); });
        QTimer::singleShot(kDelaiDemandeMs, socket, [this, socket] {
            if (m_nouveaux.contains(socket)) {
                m_nouveaux.removeOne(socket);
                fermer(socket);
            }
        });
        // Data that came with the connection raises no readyRead of its own.
        if (socket->bytesAvailable() > 0)
            lire(socket);
    }
}

void ServeurDemandes::lire(QLocalSocket *socket)
{
    if (!m_nouveaux.contains(socket))
        return; // A start sends nothing after its request.
    if (!socket->canReadLine() && socket->bytesAvailable() <= ProtocoleDemandes::longueurMax)
        return;
    m_nouveaux.removeOne(socket);
    if (socket->readLine(ProtocoleDemandes::longueurMax + 1) != ProtocoleDemandes::demande) {
        socket->write(ProtocoleDemandes::refuse);
        fermer(socket);
        return;
    }
    socket->write(ProtocoleDemandes::accepte);
    m_enAttente.append(socket);
    m_attente.start();
    if (m_enAttente.size() == 1)
        emit transfertDemande();
}

void ServeurDemandes::oublier(QLocalSocket *socket)
{
    m_nouveaux.removeOne(socket);
    m_enAttente.removeOne(socket);
    m_duRun.removeOne(socket);
    socket->deleteLater();
    if (m_enAttente.isEmpty() && m_duRun.isEmpty())
        m_attente.stop();
}

void ServeurDemandes::commencerRun()
{
    m_duRun += m_enAttente;
    m_enAttente.clear();
}

void ServeurDemandes::repondre(int code, const QString &texte)
{
    const QByteArray reponse =
        ProtocoleDemandes::fin + QByteArray::number(code) + '\n' + texte.toUtf8();
    const QList<QLocalSocket *> sockets = m_duRun;
    m_duRun.clear();
    for (QLocalSocket *socket : sockets) {
        socket->write(reponse);
        fermer(socket);
    }
    if (m_enAttente.isEmpty())
        m_attente.stop();
}

void ServeurDemandes::signalerAttente()
{
    for (QLocalSocket *socket : m_enAttente + m_duRun)
        socket->write(ProtocoleDemandes::attente);
}
