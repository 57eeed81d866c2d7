#include "demandetransfert.h"

#include "protocoledemandes.h"

#include <QLocalSocket>

namespace {

// One line, or an empty array when none came within the bound.
QByteArray lireLigne(QLocalSocket &socket, int delaiMs)
{
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > ProtocoleDemandes::longueurMax)
            return {};
        if (!socket.waitForReadyRead(delaiMs))
            return {};
    }
    return socket.readLine();
}

// The rest of the stream, which the instance closes once written.
bool lireJusquALaFin(QLocalSocket &socket, int delaiMs, QByteArray *texte)
{
    while (socket.state() == QLocalSocket::ConnectedState) {
        if (!socket.waitForReadyRead(delaiMs))
            break;
        *texte += socket.readAll();
    }
    *texte += socket.readAll();
    return socket.state() != QLocalSocket::ConnectedState;
}

} // namespace

DemandeTransfert::DemandeTransfert(const QString &nomServeur, int accueilMs, int silenceMs)
    : m_nomServeur(nomServeur), m_accueilMs(accueilMs), m_silenceMs(silenceMs)
{
}

ReponseTransfert DemandeTransfert::demander() const
{
    ReponseTransfert reponse;
    QLocalSocket socket;
    socket.connectToServer(m_nomServeur);
    if (!socket.waitForConnected(m_accueilMs))
        return reponse;
    socket.write(ProtocoleDemandes::demande);
    if (!socket.waitForBytesWritten(m_accueilMs))
        return reponse;
    if (lireLigne(socket, m_accueilMs) != ProtocoleDemandes::accepte)
        return reponse;
    QByteArray ligne;
    do {
        ligne = lireLigne(socket, m_silenceMs);
    } while (ligne == ProtocoleDemandes::attente);
    if (!ligne.startsWith(ProtocoleDemandes::fin))
        return reponse;
    bool nombre = false;
    const int code = ligne.mid(ProtocoleDemandes::fin.size()).trimmed().toInt(&nombre);
    if (!nombre || (code != 0 && code != 2))
        return reponse;
    QByteArray texte = socket.readAll();
    // A text cut short is no answer: the run's outcome would be taken on trust.
    if (!lireJusquALaFin(socket, m_silenceMs, &texte))
        return reponse;
    reponse.repondu = true;
    reponse.code = code;
    reponse.texte = QString::fromUtf8(texte);
    return reponse;
}
