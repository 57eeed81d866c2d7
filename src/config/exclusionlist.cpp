/*
 * Manages the main window's exclusion list, kept in ExcludedFiles.dat beside the settings file.
 * listeExclus is the working copy. A window-modal dialog edits it, and each editing slot changes
 * it and then pushes it into modeleExclus, the model behind the dialog's view. OK saves the list
 * and Annuler re-reads the file, throwing away the edits. m_exclusIllisibles, set when the file
 * exists but could not be read, keeps the empty list from being saved over it.
 */
#include "app/fenprincipale.h"

#include "config/exclusionfile.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringListModel>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <utility>

QString FenPrincipale::cheminFichierExclu() const
{
    // Same folder as fichierIni, wherever that is.
    return QFileInfo(fichierIni).absolutePath() + QStringLiteral("/ExcludedFiles.dat");
}

void FenPrincipale::LectureFichierExclu()
{
    bool lisible = true;
    listeExclus = lireFichierExclu(cheminFichierExclu(), &lisible);
    // Stays set until a later read succeeds. EcritureFichierExclu refuses to save while it is set,
    // and fenetre_exclure retries the read.
    m_exclusIllisibles = !lisible;
}

void FenPrincipale::EcritureFichierExclu()
{
    // The list shown lacks every entry of the file: saving it would erase them.
    if (m_exclusIllisibles) {
        QMessageBox::warning(this, tr("Exclure fichiers"),
                             tr("La liste d'exclusion n'a pas pu être lue dans %1 (lecture "
                                "impossible) : elle n'est pas remplacée.")
                                 .arg(QDir::toNativeSeparators(cheminFichierExclu())));
        return;
    }
    // A failed write keeps the file as it was and the list as edited, which
    // then lasts only as long as the program: the user must know.
    if (!ecrireFichierExclu(cheminFichierExclu(), listeExclus))
        QMessageBox::warning(this, tr("Exclure fichiers"),
                             tr("La liste d'exclusion n'a pas pu être enregistrée dans %1 "
                                "(écriture impossible) : elle ne vaut que jusqu'à la fermeture "
                                "du programme.")
                                 .arg(QDir::toNativeSeparators(cheminFichierExclu())));
}

void FenPrincipale::fenetre_exclure()
{
    // Only the latest dialog is reachable through the members; an earlier one,
    // closed or not, goes away with its view and model.
    if (vueExclus)
        vueExclus->window()->deleteLater();
    // What kept the file from being read (a lock, its rights) may be gone.
    if (m_exclusIllisibles)
        LectureFichierExclu();

    // Made on the heap and shown without exec, so it outlives this call as a child of the window.
    // The next call deletes it through vueExclus.
    auto *dialogue = new QDialog(this);
    dialogue->setWindowTitle(tr("Exclure fichiers"));
    dialogue->setWindowModality(Qt::WindowModal);
    dialogue->setFixedSize(550, 350);

    auto *boutonAjouter = new QPushButton(tr("Ajouter un fichier"), dialogue);
    auto *boutonFiltre = new QPushButton(tr("Ajouter un filtre"), dialogue);
    // A member, like vueExclus, so the slots reach the latest dialog. It starts disabled until a
    // row is selected.
    boutonSupprimer = new QPushButton(tr("Supprimer"), dialogue);
    boutonSupprimer->setEnabled(false);
    auto *boutonAnnuler = new QPushButton(tr("Annuler"), dialogue);
    auto *boutonOk = new QPushButton(tr("OK"), dialogue);

    vueExclus = new QListView(dialogue);
    vueExclus->setSelectionMode(QAbstractItemView::ExtendedSelection);
    vueExclus->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The model holds its own copy of the list. Edits go to listeExclus first, and setStringList
    // then refreshes the view.
    modeleExclus = new QStringListModel(listeExclus, vueExclus);
    vueExclus->setModel(modeleExclus);

    auto *colonne = new QVBoxLayout;
    colonne->addWidget(boutonAjouter);
    colonne->addWidget(boutonFiltre);
    colonne->addWidget(boutonSupprimer);
    colonne->addStretch(0);
    colonne->addWidget(boutonAnnuler);
    colonne->addWidget(boutonOk);

    auto *disposition = new QHBoxLayout(dialogue);
    disposition->addWidget(vueExclus);
    disposition->addLayout(colonne);

    connect(boutonAjouter, &QPushButton::clicked, this, &FenPrincipale::AjouterFichier);
    connect(boutonFiltre, &QPushButton::clicked, this, &FenPrincipale::ajouterGroupeFichier);
    connect(boutonSupprimer, &QPushButton::clicked, this, &FenPrincipale::SupprimerFichier);
    // Slots run in connection order: on one click the dialog closes before the save or the
    // re-read.
    connect(boutonOk, &QPushButton::clicked, dialogue, &QDialog::close);
    connect(boutonOk, &QPushButton::clicked, this, &FenPrincipale::EcritureFichierExclu);
    connect(boutonAnnuler, &QPushButton::clicked, dialogue, &QDialog::close);
    // Annuler reloads the file, so every edit made to listeExclus since the last read or save is
    // dropped.
    connect(boutonAnnuler, &QPushButton::clicked, this, &FenPrincipale::LectureFichierExclu);
    // Only a click enables Supprimer. BouttonSuppSetDis2 never disables it; SupprimerFichier does.
    connect(vueExclus, &QListView::clicked, this, &FenPrincipale::BouttonSuppSetDis2);

    dialogue->show();
}

void FenPrincipale::AjouterFichier()
{
    const QStringList choisis =
        QFileDialog::getOpenFileNames(this, tr("Ajouter des fichiers"), dossierLocal->text());
    for (const QString &choisi : choisis) {
        // Stored absolute, with forward slashes, so the same file picked again matches. For
        // example, C:\a\b.txt becomes C:/a/b.txt.
        const QString chemin = QDir::fromNativeSeparators(QFileInfo(choisi).absoluteFilePath());
        if (!listeExclus.contains(chemin, Qt::CaseSensitive))
            listeExclus.append(chemin);
    }
    // The model exists only once the dialog has been opened.
    if (modeleExclus)
        modeleExclus->setStringList(listeExclus);
}

void FenPrincipale::ajouterGroupeFichier()
{
    bool accepte = false;
    const QString filtre = QInputDialog::getText(
        this, tr("Filtre"), tr("Exclure les fichiers dont le chemin complet comporte:\nEx: mmini_"),
        QLineEdit::Normal, QString(), &accepte);
    // A cancelled or empty input adds nothing. A filter is appended even if the list already holds
    // it.
    if (accepte && !filtre.isEmpty())
        listeExclus.append(filtre);
    if (modeleExclus)
        modeleExclus->setStringList(listeExclus);
}

void FenPrincipale::SupprimerFichier()
{
    if (boutonSupprimer)
        boutonSupprimer->setEnabled(false);
    if (!vueExclus || !vueExclus->selectionModel())
        return;
    const QModelIndexList selection = vueExclus->selectionModel()->selectedRows();
    if (selection.isEmpty())
        return;
    QList<int> lignes;
    for (const QModelIndex &index : selection)
        lignes.append(index.row());
    // Highest first, so each row number still names its entry when its turn comes.
    std::sort(lignes.begin(), lignes.end(), std::greater<int>());
    // Selected rows 3, 1 and 3 sort to 3, 3, 1 and reduce to 3, 1. Removing 3 and then 1 leaves
    // each number still pointing at its entry.
    lignes.erase(std::unique(lignes.begin(), lignes.end()), lignes.end());
    for (const int ligne : std::as_const(lignes)) {
        // A row past the list's end is skipped rather than removed.
        if (ligne >= 0 && ligne < listeExclus.size())
            listeExclus.removeAt(ligne);
    }
    if (modeleExclus)
        modeleExclus->setStringList(listeExclus);
}

void FenPrincipale::BouttonSuppSetDis(QModelIndex, QModelIndex)
{
    // The form taking two indexes; both are ignored, and it does the same as the one-index form.
    BouttonSuppSetDis2(QModelIndex());
}

void FenPrincipale::BouttonSuppSetDis2(QModelIndex)
{
    if (!vueExclus || !boutonSupprimer || !vueExclus->selectionModel())
        return;
    if (vueExclus->selectionModel()->hasSelection())
        boutonSupprimer->setEnabled(true);
}
