/*
 * Builds and shows the About dialog. The dialog is a window-modal child of the main window. It
 * holds a rich-text label, with the version from version.h and links that open outside the
 * program, and an OK button that closes it. show() returns at once, and the dialog frees itself
 * when closed, so each call builds a fresh one.
 */
#include "app/fenprincipale.h"

#include "version.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

void FenPrincipale::fenetre_apropos()
{
    const QString version = QLatin1String(versionNuvola);

    auto *dialogue = new QDialog(this);
    // Nothing keeps the pointer, so deleting on close is what frees the dialog and the widgets it
    // parents.
    dialogue->setAttribute(Qt::WA_DeleteOnClose);
    dialogue->setWindowTitle(tr("A propos..."));
    // WindowModal blocks input to the main window only while the dialog is open, not to other
    // top-level windows.
    dialogue->setWindowModality(Qt::WindowModal);
    dialogue->setMaximumSize(350, 150);

    auto *texte = new QLabel(dialogue);
    texte->setTextFormat(Qt::RichText);
    // Clicks on the label's links go to the desktop's handler rather than to a linkActivated slot.
    texte->setOpenExternalLinks(true);
    texte->setText(
        QStringLiteral("<p align='center'> <b>Nuvola ") + version +
        QStringLiteral("</b></p><p align='center'><br/>") + tr("Logiciel réalisé par: ") +
        QStringLiteral("<a href='mailto:contact@nuvola.invalid'>") +
        tr("L'équipe Nuvola").toHtmlEscaped() + QStringLiteral("</a><br/><br/>") +
        tr("Site web: ") + QStringLiteral("<a href='https://nuvola.invalid/'>Nuvola</a></p>"));

    auto *boutonOk = new QPushButton(tr("OK"), dialogue);
    boutonOk->setMaximumWidth(70);
    connect(boutonOk, &QPushButton::clicked, dialogue, &QDialog::close);

    auto *ligneBouton = new QVBoxLayout;
    ligneBouton->setAlignment(Qt::AlignCenter);
    ligneBouton->addWidget(boutonOk);

    auto *disposition = new QVBoxLayout(dialogue);
    // Left to itself the layout raises the dialog's minimum, and with it the
    // maximum, to fit large fonts; the bound of 350 x 150 must hold regardless.
    disposition->setSizeConstraint(QLayout::SetNoConstraint);
    disposition->addWidget(texte);
    disposition->addSpacing(20);
    disposition->addLayout(ligneBouton);

    dialogue->show();
}
