#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

class QLocalServer;
class QLocalSocket;

// The open window's side of the local socket: takes the transfers scheduled
// starts ask for, holds them while a run goes on, and gives each its run's
// outcome. Every request that arrives before the next run starts shares that
// run, so no more than one run ever waits.
class ServeurDemandes : public QObject
{
    Q_OBJECT

public:
    explicit ServeurDemandes(QObject *parent = nullptr);
    ~ServeurDemandes() override;

    // Same user only. A socket left by a crashed instance is replaced: the
    // caller holds the single-instance marker, so it is no one's.
    bool ecouter(const QString &nom);
    QString erreur() const { return m_erreur; }

    bool demandeEnAttente() const { return !m_enAttente.isEmpty(); }
    // The waiting requests become those of the run now starting.
    void commencerRun();
    // Their outcome: code 0 or 2 and what an automatic run prints.
    void repondre(int code, const QString &texte);

signals:
    // A request is waiting; emitted when the first of a group arrives.
    void transfertDemande();

private:
    void accueillir();
    void lire(QLocalSocket *socket);
    void oublier(QLocalSocket *socket);
    void signalerAttente();

    QLocalServer *m_serveur;
    // Connected, their request not read yet.
    QList<QLocalSocket *> m_nouveaux;
    QList<QLocalSocket *> m_enAttente;
    QList<QLocalSocket *> m_duRun;
    QTimer m_attente;
    QString m_erreur;
};
