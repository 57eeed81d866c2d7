#include "app/fenprincipale.h"

#include "ftp/remotepaths.h"

bool FenPrincipale::entrerDossier(const QString &dossier, bool *perdu)
{
    const IssueCommande cd = attendreCommande(ftp->cd(dossier), m_delais.dossier);
    if (perdu)
        *perdu = cd.perdu();
    return cd.ok();
}

bool FenPrincipale::CreerDossiersServeur(const QString &dossierRelatif)
{
    const QString base = baseServeur();
    const QStringList niveaux = niveauxAParcourir(dossierRelatif);
    const QStringList chemins = cheminsDistants(base, niveaux);
    const QString cible = chemins.isEmpty() ? base : chemins.last();
    if (cible != m_etat.connexion.dossierCourant && !allerDossierDistant(base, niveaux))
        return false;
    dossierCourant = dossierRelatif;
    return true;
}

void FenPrincipale::oublierDossiersDistants()
{
    m_etat.connexion.dossiers.clear();
    m_etat.connexion.dossierCourant.clear();
}

// The walks name absolute paths, and the login folder is not the server's
// root everywhere (vsftpd without chroot_local_user starts in the user's
// home): the server says where the session stands. A refused or unreadable
// answer leaves the base as "/" + the server folder, which holds where the
// login folder is the root. No answer at all, or the session lost meanwhile
// (the log has queued a reconnection whose change of folder nobody checks),
// leaves nothing sound to walk from: false.
bool FenPrincipale::situerDossierBase()
{
    const IssueCommande pwd = attendreCommande(ftp->pwd(), m_delais.dossier);
    m_etat.baseServeur = pwd.delaiTenu && pwd.reussi ? ftp->workingDirectory() : QString();
    return pwd.delaiTenu && !pwd.perdu() && !pwd.quitte;
}

QString FenPrincipale::baseServeur() const
{
    return m_etat.baseServeur.isEmpty() ? cheminBaseServeur(m_etat.reglages.dossierServeur)
                                        : m_etat.baseServeur;
}

void FenPrincipale::retenirDossierBase()
{
    const QString base = baseServeur();
    m_etat.connexion.dossiers.insert(base, EtatConnexionRun::Dossier::Existe);
    m_etat.connexion.dossierCourant = base;
}

bool FenPrincipale::dossierDistantExiste(const QString &absolu) const
{
    const auto it = m_etat.connexion.dossiers.constFind(absolu);
    return it != m_etat.connexion.dossiers.cend() && *it != EtatConnexionRun::Dossier::Absent;
}

bool FenPrincipale::allerDossierDistant(const QString &base, const QStringList &niveaux)
{
    const QStringList chemins = cheminsDistants(base, niveaux);
    const auto est = [this](const QString &absolu, EtatConnexionRun::Dossier etat) {
        const auto it = m_etat.connexion.dossiers.constFind(absolu);
        return it != m_etat.connexion.dossiers.cend() && *it == etat;
    };
    // A level is known to be missing when this connection already failed to
    // enter it, or when it is new to a folder this connection has created.
    const auto absent = [&](int i) {
        const QString &dossier = chemins.at(i);
        return est(dossier, EtatConnexionRun::Dossier::Absent) ||
               (!m_etat.connexion.dossiers.contains(dossier) &&
                est(i > 0 ? chemins.at(i - 1) : base, EtatConnexionRun::Dossier::Cree));
    };

    bool perdu = false;
    // One absolute CWD reaches a folder that exists, wherever the walk stands.
    if (niveaux.isEmpty() || !absent(int(niveaux.size()) - 1)) {
        const QString cible = chemins.isEmpty() ? base : chemins.last();
        if (entrerDossierDistant(cible, &perdu)) {
            for (const QString &dossier : chemins)
                if (!dossierDistantExiste(dossier))
                    m_etat.connexion.dossiers.insert(dossier, EtatConnexionRun::Dossier::Existe);
            return true;
        }
        // The base itself is never created: the session checked it at login.
        if (perdu || m_quitte || niveaux.isEmpty())
            return false;
    }

    // Down from the deepest folder known to exist, never above the base. Every
    // command names its absolute path, so no CWD is spent on standing in the
    // parent first, and a level just made is entered only if it is the last.
    int premier = int(niveaux.size()) - 1;
    while (premier > 0 && !dossierDistantExiste(chemins.at(premier - 1)))
        --premier;
    for (int i = premier; i < niveaux.size(); ++i) {
        if (!absent(i)) {
            if (entrerDossierDistant(chemins.at(i), &perdu))
                continue;
            if (perdu || m_quitte)
                return false;
        }
        if (!creerNiveauDistant(chemins.at(i), i == niveaux.size() - 1))
            return false;
    }
    return true;
}

bool FenPrincipale::entrerDossierDistant(const QString &absolu, bool *perdu)
{
    if (entrerDossier(absolu, perdu)) {
        m_etat.connexion.dossierCourant = absolu;
        if (!dossierDistantExiste(absolu))
            m_etat.connexion.dossiers.insert(absolu, EtatConnexionRun::Dossier::Existe);
        return true;
    }
    if (*perdu || m_quitte) {
        // Where the client stands now is anybody's guess.
        m_etat.connexion.dossierCourant.clear();
        return false;
    }
    // Gone, or never there: nothing below it can be entered either.
    const QString dessous = absolu.endsWith(QLatin1Char('/')) ? absolu : absolu + QLatin1Char('/');
    for (auto it = m_etat.connexion.dossiers.begin(); it != m_etat.connexion.dossiers.end();) {
        if (it.key().startsWith(dessous))
            it = m_etat.connexion.dossiers.erase(it);
        else
            ++it;
    }
    m_etat.connexion.dossiers.insert(absolu, EtatConnexionRun::Dossier::Absent);
    return false;
}

bool FenPrincipale::creerNiveauDistant(const QString &absolu, bool entrer)
{
    const IssueCommande creation = attendreCommande(ftp->mkdir(absolu), m_delais.dossier);
    if (creation.perdu() || creation.quitte) {
        m_etat.connexion.dossierCourant.clear();
        return false;
    }
    if (creation.reussi) {
        m_etat.connexion.dossiers.insert(absolu, EtatConnexionRun::Dossier::Cree);
        // The next level's MKD, or the CWD into the last one, tells soon
        // enough whether it is really there.
        if (!entrer)
            return true;
    }
    // A refused MKD may still leave the folder there (another client made
    // it in between): entering it is what tells.
    bool perdu = false;
    return entrerDossierDistant(absolu, &perdu);
}
