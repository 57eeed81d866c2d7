#pragma once

#include <QByteArray>

// The lines an open Nuvola and a scheduled start exchange on the local socket.
namespace ProtocoleDemandes {
inline const QByteArray demande = QByteArrayLiteral("NUVOLA TRANSFERT 1\n");
inline const QByteArray accepte = QByteArrayLiteral("ACCEPTE\n");
inline const QByteArray attente = QByteArrayLiteral("ATTENTE\n");
// Followed by the code and "\n", then the run's text up to the end.
inline const QByteArray fin = QByteArrayLiteral("FIN ");
inline const QByteArray refuse = QByteArrayLiteral("REFUSE demande inconnue\n");
// Longer than any request: past it without a line end, the peer is not ours.
constexpr int longueurMax = 64;
// How often a waiting start hears that the instance still works.
constexpr int intervalleAttenteMs = 5000;
} // namespace ProtocoleDemandes
