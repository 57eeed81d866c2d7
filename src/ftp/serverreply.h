#pragma once

#include <QString>

// The log line that says why the server refused a login, an upload or a folder, from
// the reply the client failed on: what the code means in French when it is
// one a user can act on (a full disk, a name or a right refused), then the
// reply as it came, but with the password masked (see masquerMotDePasse).
// Empty when the text is no refusal from the server (a lost connection, a
// failure on this side), which the log reports otherwise.
QString ligneReponseServeur(const QString &reponse, const QString &motDePasse);

// A text the server wrote with every occurrence of the password shown as
// "****": a server may echo what it was sent. Only the server's texts need
// it; the program never writes the password, and a short password (one
// letter, a word of the site) masked everywhere would mangle paths and the
// program's own lines. Empty: nothing is masked.
QString masquerMotDePasse(const QString &texte, const QString &motDePasse);
