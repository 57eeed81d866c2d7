/*
 * Connects the main window to the local folder scan. AnalyseDossier walks the configured local
 * folder with the settings' exclusions and appends the files to send to listeEnvoi. It logs the
 * file count and each folder or file passed over, and records the unreadable root and the skipped
 * folders in m_etat. The other methods forward to the scan functions with the window's settings;
 * SelectionFichiers first turns file infos into list entries.
 */
#include "app/fenprincipale.h"

#include "scan/localscan.h"

#include <QTextEdit>

void FenPrincipale::AnalyseDossier()
{
    const ResultatAnalyse resultat = analyseDossier(
        m_etat.reglages.dossierLocal, m_etat.reglages.dossiersExclus, m_etat.reglages.exclureAnnees,
        dateComparaison, listeExclus, m_etat.dateAnnees);
    // Appended, not assigned: files already queued before this analysis stay in the list.
    listeEnvoi += resultat.envoi;
    // Inserted at the cursor without moving it: the run's "Analyse des
    // fichiers..." stands just before, on the same line.
    ecrireJournal(tr("Terminée!\n"));
    ecrireJournal(QString::number(resultat.nbFichiers));
    ecrireJournal(tr(" fichiers analysés\n"));
    m_etat.racineIllisible = resultat.racineIllisible;
    // Replaced on each analysis by the folders that could not be read; the folders with unreadable
    // names are added to them below.
    m_etat.dossiersIgnores = resultat.dossiersIllisibles;
    for (const QString &dossier : resultat.dossiersIllisibles)
        ecrireJournal(tr("Dossier ignoré : %1 (lecture impossible)\n").arg(cheminJournal(dossier)));
    // Renaming them is the only cure; until then they are passed over, as
    // files that can never be sent are.
    for (const QString &fichier : resultat.fichiersNomIllisible)
        ignorerFichier(fichier, tr("nom illisible, à renommer"));
    m_etat.dossiersIgnores += resultat.dossiersNomIllisible;
    for (const QString &dossier : resultat.dossiersNomIllisible)
        ecrireJournal(
            tr("Dossier ignoré : %1 (nom illisible, à renommer)\n").arg(cheminJournal(dossier)));
}

bool FenPrincipale::EstDossierExclu(const QString &dossier)
{
    return estDossierExclu(dossier, m_etat.reglages.dossiersExclus, m_etat.reglages.exclureAnnees,
                           m_etat.dateAnnees);
}

void FenPrincipale::SelectionFichiers(const QFileInfoList &fichiers)
{
    ListeEntrees liste;
    liste.reserve(fichiers.size());
    for (const QFileInfo &info : fichiers) {
        EntreeListe entree;
        entree.chemin = info.filePath();
        // selectionFichiers stops at the first entry not newer than dateComparaison, so no entry
        // after it is looked at.
        entree.date = info.lastModified().toSecsSinceEpoch();
        // Index where the name begins in the path: for "a/b/c.txt", 9 - 5 gives 4.
        entree.debutNom = int(entree.chemin.size() - info.fileName().size());
        liste.append(std::move(entree));
    }
    // Appends the selected paths to listeEnvoi.
    selectionFichiers(liste, dateComparaison, listeExclus, listeEnvoi);
}

bool FenPrincipale::dossierLocalExiste() const
{
    return dossierExiste(m_etat.reglages.dossierLocal);
}
