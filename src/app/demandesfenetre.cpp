#include "app/fenprincipale.h"

#include "app/serveurdemandes.h"

void FenPrincipale::accepterDemandes(ServeurDemandes *demandes)
{
    m_demandes = demandes;
    connect(demandes, &ServeurDemandes::transfertDemande, this, &FenPrincipale::programmerDemande);
}

// Queued: a request may arrive inside a run's waits, and a run must not
// start inside another.
void FenPrincipale::programmerDemande()
{
    if (m_demandes && m_demandes->demandeEnAttente())
        QMetaObject::invokeMethod(this, &FenPrincipale::servirDemande, Qt::QueuedConnection);
}

void FenPrincipale::servirDemande()
{
    // A run going on, or about to quit: served at that run's end, or never.
    if (m_quitte || m_etat.enCours() || !m_demandes->demandeEnAttente())
        return;
    m_demandes->commencerRun();
    m_runDemande = true;
    transfert();
    m_runDemande = false;
    m_demandes->repondre(m_codeSortie, m_texteAuto);
}

bool FenPrincipale::runAutomatique()
{
    return m_runDemande || IsModeAuto();
}
