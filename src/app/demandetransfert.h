#pragma once

#include <QString>

// What an open Nuvola answered to a scheduled start's request.
struct ReponseTransfert
{
    // False when no open instance took the request, or it went silent.
    bool repondu = false;
    // The run's exit code, 0 or 2, when it answered.
    int code = 1;
    // What the run's automatic mode prints: empty when all went well.
    QString texte;
};

// A scheduled start that finds the window open asks it for one transfer over
// the local socket and waits for its end, rather than send nothing.
class DemandeTransfert
{
public:
    // accueilMs bounds the wait for the open instance to take the request;
    // silenceMs the wait for any word of it after that: it says it still
    // works every few seconds, so only a hung instance stays silent.
    explicit DemandeTransfert(const QString &nomServeur, int accueilMs = 10000,
                              int silenceMs = 120000);

    ReponseTransfert demander() const;

private:
    QString m_nomServeur;
    int m_accueilMs;
    int m_silenceMs;
};
