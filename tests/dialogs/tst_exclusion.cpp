/*
 * Checks the exclusion list: the helpers that write, read and decode its file, and the "Exclure
 * fichiers" dialog opened by the window's actionExclure. init gives each test a fresh data folder.
 * Tests seed the list file with raw bytes, open the dialog through ouvrirDialogue, and answer the
 * nested QInputDialog or QFileDialog through callbacks armed with quandModal before the click that
 * opens them. They then compare the rows on screen with the bytes on disk. Edits stay in the
 * window's memory until OK writes them, Annuler reloads the file and Escape keeps the edits, and
 * two cases force a failed write and expect the old state kept and a message box shown.
 */
#include "app/fenprincipale.h"
#include "config/exclusionfile.h"
#include "dialogtestutil.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

#ifdef Q_OS_WIN
// The list file is expected with the platform's own text line end. Reading accepts both endings,
// as the CR LF rows of lectureFichier show.
const QByteArray finDeLigne("\r\n");
#else
const QByteArray finDeLigne("\n");
#endif

// What the file holds for `entrees`, the way the platform writes text.
QByteArray contenuAttendu(const QStringList &entrees)
{
    // Every entry, an empty one included, is followed by one line end. {"a", ""} therefore gives
    // "a\n\n" on Unix, and an empty list gives no bytes at all.
    QByteArray octets;
    for (const QString &entree : entrees)
        octets += entree.toUtf8() + finDeLigne;
    return octets;
}

bool ecrireOctets(const QString &chemin, const QByteArray &octets)
{
    QFile fichier(chemin);
    if (!fichier.open(QIODevice::WriteOnly))
        return false;
    // Returns false both when the file cannot be opened and on a short write, so seeding failures
    // stop the test through QVERIFY. WriteOnly truncates any earlier content.
    return fichier.write(octets) == octets.size();
}

QByteArray lireOctets(const QString &chemin)
{
    QFile fichier(chemin);
    // The marker makes a missing or unreadable file differ from every expected content, including
    // the empty bytes of an empty list.
    if (!fichier.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return fichier.readAll();
}

QStringList lignesAffichees(QListView *vue)
{
    QStringList lignes;
    QAbstractItemModel *modele = vue->model();
    // Reads column 0 display text in row order, which is exactly what the user sees in the list.
    for (int ligne = 0; ligne < modele->rowCount(); ++ligne)
        lignes << modele->index(ligne, 0).data(Qt::DisplayRole).toString();
    return lignes;
}

// The exclusion dialog as the user sees it, opened from the window's menu.
struct Dialogue
{
    // Kept behind a QPointer so that checks after closing accept a dialog that was deleted as well
    // as one that was only hidden. The child pointers are plain and are valid only while the
    // dialog exists.
    QPointer<QDialog> fenetre;
    QListView *vue = nullptr;
    QPushButton *ajouter = nullptr;
    QPushButton *filtre = nullptr;
    QPushButton *supprimer = nullptr;
    QPushButton *annuler = nullptr;
    QPushButton *ok = nullptr;

    bool complet() const
    {
        // Tests go on only when the dialog, its list and all five buttons were found. This catches
        // a renamed button before any click lands on nullptr.
        return fenetre && vue && ajouter && filtre && supprimer && annuler && ok;
    }
};

// Triggers the menu action, then picks a visible QDialog child of the window with the expected
// title, the last match if there are several. The search runs after trigger returns, so the dialog
// has to be shown without blocking. When the action, the dialog or its exposure is missing, the
// result is an empty Dialogue that complet rejects.
Dialogue ouvrirDialogue(FenPrincipale &principale)
{
    Dialogue d;
    QAction *menu = principale.findChild<QAction *>(QStringLiteral("actionExclure"));
    if (!menu)
        return d;
    menu->trigger();
    const auto dialogues = principale.findChildren<QDialog *>();
    for (QDialog *dialogue : dialogues) {
        if (dialogue->isVisible() && dialogue->windowTitle() == QStringLiteral("Exclure fichiers"))
            d.fenetre = dialogue;
    }
    if (!d.fenetre)
        return d;
    if (!QTest::qWaitForWindowExposed(d.fenetre))
        return Dialogue();
    d.vue = d.fenetre->findChild<QListView *>();
    d.ajouter = boutonNomme<QPushButton>(d.fenetre, QStringLiteral("Ajouter un fichier"));
    d.filtre = boutonNomme<QPushButton>(d.fenetre, QStringLiteral("Ajouter un filtre"));
    d.supprimer = boutonNomme<QPushButton>(d.fenetre, QStringLiteral("Supprimer"));
    d.annuler = boutonNomme<QPushButton>(d.fenetre, QStringLiteral("Annuler"));
    d.ok = boutonNomme<QPushButton>(d.fenetre, QStringLiteral("OK"));
    return d;
}

void cliquerLigne(QListView *vue, int ligne, Qt::KeyboardModifiers touches = Qt::NoModifier)
{
    // Clicks the centre of the row's visual rectangle on the viewport. touches carries modifiers
    // such as Ctrl, which add a row to the selection or remove it.
    const QRect zone = vue->visualRect(vue->model()->index(ligne, 0));
    QTest::mouseClick(vue->viewport(), Qt::LeftButton, touches, zone.center());
}

// Types `texte` into the filter prompt and confirms it, or cancels it.
std::shared_ptr<bool> repondreFiltre(const QString &texte, bool accepter)
{
    // The callback focuses the line edit before typing into it. When the button box or the wanted
    // button cannot be found, the prompt is rejected so the click that opened it still returns.
    // The returned flag lets the caller check that the prompt appeared at all.
    return quandModal(estDeType<QInputDialog>(), [=](QWidget *w) {
        auto *invite = static_cast<QInputDialog *>(w);
        auto *champ = invite->findChild<QLineEdit *>();
        if (champ) {
            champ->setFocus();
            taper(champ, texte);
        }
        auto *boutons = invite->findChild<QDialogButtonBox *>();
        QAbstractButton *bouton =
            boutons ? boutons->button(accepter ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)
                    : nullptr;
        if (bouton)
            QTest::mouseClick(bouton, Qt::LeftButton);
        else
            invite->reject();
    });
}

} // namespace

class TestExclusion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fichierAllerRetour_data();
    void fichierAllerRetour();
    void lectureFichier_data();
    void lectureFichier();
    void encodageAncien_data();
    void encodageAncien();
    void aspectDuDialogue();
    void premierDemarrageOkCreeFichierVide();
    void okEcrit();
    void annulerRecharge();
    void echapGardeEnMemoire();
    void supprimerLignesUnEtQuatre();
    void supprimerSansSelection();
    void ajouterFichier_data();
    void ajouterFichier();
    void ajouterFiltre_data();
    void ajouterFiltre();
    void ecritureAtomiqueDisquePlein();
    void ecritureImpossibleCibleDossier();

private:
    // Recreated by init and released by cleanup, so each test function starts with no list file
    // and no INI file.
    std::unique_ptr<DossierDonneesTemporaire> m_donnees;
};

void TestExclusion::initTestCase()
{
    Q_INIT_RESOURCE(nuvola);
}

void TestExclusion::init()
{
    m_donnees = std::make_unique<DossierDonneesTemporaire>();
    QVERIFY(m_donnees->estValide());
}

void TestExclusion::cleanup()
{
    m_donnees.reset();
}

void TestExclusion::fichierAllerRetour_data()
{
    QTest::addColumn<QStringList>("entrees");
    QTest::newRow("inner space and accent") << QStringList{
        QStringLiteral("C:/Pluvio/html/mini_1.png"),
        QStringLiteral("dossier avec espace/fichier.txt"), QStringLiteral("météo/été.html")};
    // Empty entries survive the round trip wherever they stand. ["a", ""] writes two line ends at
    // the end and reads back as two entries.
    QTest::newRow("empty entry in the middle")
        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("empty entry last") << QStringList{QStringLiteral("a"), QString()};
    QTest::newRow("only an empty entry") << QStringList{QString()};
    QTest::newRow("spaces only and duplicates")
        << QStringList{QStringLiteral("   "), QStringLiteral("x"), QStringLiteral("x")};
    // An empty list writes a file of zero bytes, which reads back as no entries.
    QTest::newRow("empty list") << QStringList();
}

void TestExclusion::fichierAllerRetour()
{
    QFETCH(QStringList, entrees);
    const QString chemin = m_donnees->fichierExclu();
    QVERIFY(ecrireFichierExclu(chemin, entrees));
    const QByteArray octets = lireOctets(chemin);
    QCOMPARE(octets, contenuAttendu(entrees));
    // No UTF-8 byte-order mark is written, although reading skips one when present.
    QVERIFY(!octets.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(lireFichierExclu(chemin), entrees);
}

void TestExclusion::lectureFichier_data()
{
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QStringList>("attendu");
    const QString accent = QStringLiteral("été/mini_é.png");
    // The missing-file row and the empty-file row both expect no entries. lectureFichier tells
    // them apart by the row tag and writes nothing for the missing one.
    QTest::newRow("missing file") << QByteArray() << QStringList();
    QTest::newRow("empty file") << QByteArray("") << QStringList();
    QTest::newRow("last line without line end")
        << QByteArray("a\nb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    // A final line end closes the last entry and does not start an empty one. Only a blank line,
    // or a lone line end, gives an empty entry.
    QTest::newRow("ends with a line end, no extra entry")
        << QByteArray("a\nb\n") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("blank line is an empty entry")
        << QByteArray("a\n\nb\n")
        << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")};
    QTest::newRow("only a line end") << QByteArray("\n") << QStringList{QString()};
    // The CR of a CR LF ending is removed along with the LF, so "a b\r\n" reads as "a b". Spaces
    // inside the entry are kept.
    QTest::newRow("CR LF line ends")
        << QByteArray("a b\r\nc\r\n") << QStringList{QStringLiteral("a b"), QStringLiteral("c")};
    QTest::newRow("CR LF, last line without line end")
        << QByteArray("a\r\nb") << QStringList{QStringLiteral("a"), QStringLiteral("b")};
    QTest::newRow("accents in UTF-8") << (accent.toUtf8() + "\n") << QStringList{accent};
    QTest::newRow("UTF-8 byte-order mark")
        << ("\xEF\xBB\xBF" + accent.toUtf8() + "\n") << QStringList{accent};
    // No trimming is applied: leading, inner and trailing spaces are all part of the entry.
    QTest::newRow("inner and trailing spaces kept")
        << QByteArray(" a  b \n") << QStringList{QStringLiteral(" a  b ")};
}

// Lists from earlier versions are in the 8-bit code page of the system;
// Latin-1 stands for it here, where the system's own is UTF-8.
void TestExclusion::encodageAncien_data()
{
    QTest::addColumn<QByteArray>("octets");
    QTest::addColumn<QStringList>("attendu");
    const QString meteo = QStringLiteral("C:/Pluvio/html/météo/été.png");
    // Bytes that are not valid UTF-8 are decoded with the fallback passed to entreesFichierExclu,
    // here Latin-1, so the accents come back as typed.
    QTest::newRow("8-bit accents") << (meteo.toLatin1() + "\r\n") << QStringList{meteo};
    QTest::newRow("8-bit accents on the second line only")
        << ("a\r\n" + meteo.toLatin1()) << QStringList{QStringLiteral("a"), meteo};
    // Valid UTF-8 is read as UTF-8 even when a fallback is given, so an accented path written by
    // this version is not decoded twice.
    QTest::newRow("UTF-8 kept whatever the fallback")
        << (meteo.toUtf8() + "\n") << QStringList{meteo};
    QTest::newRow("UTF-8 byte-order mark skipped")
        << ("\xEF\xBB\xBF" + meteo.toUtf8() + "\n") << QStringList{meteo};
    // A trailing lone 0xC3 byte is not complete UTF-8. The row expects it read through the
    // fallback as U+00C3, not dropped or replaced.
    QTest::newRow("UTF-8 cut inside its last character")
        << QByteArray("ab\xC3") << QStringList{QStringLiteral("ab\u00C3")};
    QTest::newRow("nothing") << QByteArray() << QStringList();
}

void TestExclusion::encodageAncien()
{
    QFETCH(QByteArray, octets);
    QFETCH(QStringList, attendu);
    // entreesFichierExclu is called directly on bytes with an explicit fallback, unlike
    // lectureFichier, which goes through the window at start-up.
    QCOMPARE(entreesFichierExclu(octets, QStringConverter::Latin1), attendu);
}

// The file as the window loads it at start-up and shows it in the dialog.
void TestExclusion::lectureFichier()
{
    QFETCH(QByteArray, octets);
    QFETCH(QStringList, attendu);
    // For the missing-file row nothing is written. After the dialog opens, the file must still be
    // absent, so opening it creates nothing on disk.
    const bool manquant = QByteArray(QTest::currentDataTag()) == "missing file";
    if (!manquant)
        QVERIFY(ecrireOctets(m_donnees->fichierExclu(), octets));

    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());
    QCOMPARE(lignesAffichees(d.vue), attendu);
    QCOMPARE(QFile::exists(m_donnees->fichierExclu()), !manquant);

    // OK writes back the same entries, in the platform's own line ends.
    QTest::mouseClick(d.ok, Qt::LeftButton);
    // Waits up to five seconds for the dialog to be hidden or deleted. The QPointer turns deletion
    // into a null pointer instead of a dangling one.
    QTRY_VERIFY_WITH_TIMEOUT(!d.fenetre || !d.fenetre->isVisible(), 5000);
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenuAttendu(attendu));
}

void TestExclusion::aspectDuDialogue()
{
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), "un\ndeux\n"));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());
    // Size, minimum and maximum are all 550×350, so the dialog cannot be resized.
    QCOMPARE(d.fenetre->size(), QSize(550, 350));
    QCOMPARE(d.fenetre->minimumSize(), QSize(550, 350));
    QCOMPARE(d.fenetre->maximumSize(), QSize(550, 350));
    QCOMPARE(d.fenetre->windowModality(), Qt::WindowModal);
    QCOMPARE(d.vue->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(d.vue->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Nothing is selected at opening, so delete starts disabled.
    QVERIFY(!d.supprimer->isEnabled());

    // The column of buttons, top to bottom.
    const QList<QPushButton *> ordre{d.ajouter, d.filtre, d.supprimer, d.annuler, d.ok};
    for (int i = 1; i < ordre.size(); ++i)
        QVERIFY(ordre.at(i - 1)->geometry().top() < ordre.at(i)->geometry().top());
    // The list lies entirely to the left of the button column.
    QVERIFY(d.vue->geometry().right() < d.ok->geometry().left());

    // A double click does not open an editor.
    const QRect zone = d.vue->visualRect(d.vue->model()->index(0, 0));
    QTest::mouseDClick(d.vue->viewport(), Qt::LeftButton, Qt::NoModifier, zone.center());
    // Double-clicking a row opens neither a persistent editor nor an inline QLineEdit, which
    // matches the NoEditTriggers checked above.
    QVERIFY(!d.vue->isPersistentEditorOpen(d.vue->model()->index(0, 0)));
    QVERIFY(!d.vue->findChild<QLineEdit *>());

    // An addition leaves the delete button as it was.
    auto vu = repondreFiltre(QStringLiteral("trois"), true);
    QTest::mouseClick(d.filtre, Qt::LeftButton);
    QVERIFY(*vu);
    // Appending a filter does not select the new row, so delete stays disabled.
    QVERIFY(!d.supprimer->isEnabled());
    QCOMPARE(lignesAffichees(d.vue),
             (QStringList{QStringLiteral("un"), QStringLiteral("deux"), QStringLiteral("trois")}));
}

void TestExclusion::premierDemarrageOkCreeFichierVide()
{
    // No list file exists at the start. OK on the resulting empty list must create a file of zero
    // bytes.
    QVERIFY(!QFile::exists(m_donnees->fichierExclu()));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());
    QCOMPARE(d.vue->model()->rowCount(), 0);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    // Checked right after the click with no wait, so OK must have written the file by the time the
    // click returns.
    QVERIFY(QFile::exists(m_donnees->fichierExclu()));
    QCOMPARE(QFileInfo(m_donnees->fichierExclu()).size(), 0);
}

void TestExclusion::okEcrit()
{
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), "un\ndeux\n"));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());

    // The filter is appended after the file's two entries. Row 0, "un", is then selected and
    // deleted, which leaves "deux" and the new filter.
    auto vu = repondreFiltre(QStringLiteral("mini_ é"), true);
    QTest::mouseClick(d.filtre, Qt::LeftButton);
    QVERIFY(*vu);
    cliquerLigne(d.vue, 0);
    QVERIFY(d.supprimer->isEnabled());
    QTest::mouseClick(d.supprimer, Qt::LeftButton);
    const QStringList attendu{QStringLiteral("deux"), QStringLiteral("mini_ é")};
    QCOMPARE(lignesAffichees(d.vue), attendu);
    // Nothing reaches the file before OK.
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), QByteArray("un\ndeux\n"));

    QTest::mouseClick(d.ok, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!d.fenetre || !d.fenetre->isVisible(), 5000);
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenuAttendu(attendu));

    // The next start reads what OK stored.
    FenPrincipale suivante;
    // A second window built from the same data folder must show the list that OK wrote.
    Dialogue e = ouvrirDialogue(suivante);
    QVERIFY(e.complet());
    QCOMPARE(lignesAffichees(e.vue), attendu);
}

void TestExclusion::annulerRecharge()
{
    const QByteArray contenu =
        contenuAttendu({QStringLiteral("a"), QStringLiteral("b"), QString(), QStringLiteral("c")});
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), contenu));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());

    // Appending "a" duplicates row 0, and deleting row 1 removes "b". The cancelled edit thus both
    // adds and removes rows.
    auto vu = repondreFiltre(QStringLiteral("a"), true);
    QTest::mouseClick(d.filtre, Qt::LeftButton);
    QVERIFY(*vu);
    cliquerLigne(d.vue, 1);
    QTest::mouseClick(d.supprimer, Qt::LeftButton);
    QCOMPARE(lignesAffichees(d.vue), (QStringList{QStringLiteral("a"), QString(),
                                                  QStringLiteral("c"), QStringLiteral("a")}));

    // Annuler writes nothing, so the file keeps its seeded bytes.
    QTest::mouseClick(d.annuler, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!d.fenetre || !d.fenetre->isVisible(), 5000);
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenu);

    // Exactly the file's entries, without duplicates, in memory again.
    Dialogue e = ouvrirDialogue(principale);
    QVERIFY(e.complet());
    QCOMPARE(lignesAffichees(e.vue), (QStringList{QStringLiteral("a"), QStringLiteral("b"),
                                                  QString(), QStringLiteral("c")}));
    // EcritureFichierExclu writes the list held in memory. Getting back the original bytes shows
    // that Annuler replaced memory with the file's entries and left no trace of the cancelled
    // edit.
    principale.EcritureFichierExclu();
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenu);
}

void TestExclusion::echapGardeEnMemoire()
{
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), "a\nb\n"));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());
    auto vu = repondreFiltre(QStringLiteral("zz"), true);
    QTest::mouseClick(d.filtre, Qt::LeftButton);
    QVERIFY(*vu);

    // Escape, unlike Annuler, writes nothing yet keeps the edit in memory. The file is unchanged,
    // the dialog reopens with "zz", and a direct EcritureFichierExclu stores it.
    QTest::keyClick(d.fenetre, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!d.fenetre || !d.fenetre->isVisible(), 5000);
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), QByteArray("a\nb\n"));

    const QStringList edite{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("zz")};
    Dialogue e = ouvrirDialogue(principale);
    QVERIFY(e.complet());
    QCOMPARE(lignesAffichees(e.vue), edite);
    QTest::keyClick(e.fenetre, Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!e.fenetre || !e.fenetre->isVisible(), 5000);

    principale.EcritureFichierExclu();
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenuAttendu(edite));
}

void TestExclusion::supprimerLignesUnEtQuatre()
{
    // Six rows r0 to r5 are seeded so the two deleted rows, 1 and 4, are apart and the rows
    // between them must survive.
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), "r0\nr1\nr2\nr3\nr4\nr5\n"));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());
    QVERIFY(!d.supprimer->isEnabled());

    cliquerLigne(d.vue, 1);
    QVERIFY(d.supprimer->isEnabled());
    // A Ctrl-click adds row 4 to the selection without dropping row 1, so one click on delete
    // removes both rows.
    cliquerLigne(d.vue, 4, Qt::ControlModifier);
    QCOMPARE(d.vue->selectionModel()->selectedRows().size(), 2);

    QTest::mouseClick(d.supprimer, Qt::LeftButton);
    const QStringList attendu{QStringLiteral("r0"), QStringLiteral("r2"), QStringLiteral("r3"),
                              QStringLiteral("r5")};
    QCOMPARE(lignesAffichees(d.vue), attendu);
    // After deleting, the selection is cleared and delete is disabled again.
    QVERIFY(!d.supprimer->isEnabled());
    QVERIFY(!d.vue->selectionModel()->hasSelection());

    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenuAttendu(attendu));
}

void TestExclusion::supprimerSansSelection()
{
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), "r0\nr1\nr2\n"));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());

    // Ctrl+click twice: the row is selected, then unselected; the button stays on.
    cliquerLigne(d.vue, 1, Qt::ControlModifier);
    QVERIFY(d.supprimer->isEnabled());
    cliquerLigne(d.vue, 1, Qt::ControlModifier);
    QVERIFY(!d.vue->selectionModel()->hasSelection());
    QVERIFY(d.supprimer->isEnabled());

    // Deleting with nothing selected removes no row but turns the button off again.
    QTest::mouseClick(d.supprimer, Qt::LeftButton);
    QVERIFY(!d.supprimer->isEnabled());
    const QStringList attendu{QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")};
    QCOMPARE(lignesAffichees(d.vue), attendu);
    principale.EcritureFichierExclu();
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenuAttendu(attendu));
}

void TestExclusion::ajouterFichier_data()
{
    QTest::addColumn<QStringList>("choisis");
    QTest::addColumn<QStringList>("ajoutes");
    // The list already holds dossier/Meteo.html. A chosen file is skipped only when its full path
    // matches exactly, letter case included.
    QTest::newRow("same path, same case: nothing added")
        << QStringList{QStringLiteral("Meteo.html")} << QStringList();
    QTest::newRow("same path, other case: added")
        << QStringList{QStringLiteral("meteo.html")} << QStringList{QStringLiteral("meteo.html")};
    QTest::newRow("two new files, in the chooser's order")
        << QStringList{QStringLiteral("b é.png"), QStringLiteral("c.txt")}
        << QStringList{QStringLiteral("b é.png"), QStringLiteral("c.txt")};
    QTest::newRow("a listed and a new file")
        << QStringList{QStringLiteral("Meteo.html"), QStringLiteral("c.txt")}
        << QStringList{QStringLiteral("c.txt")};
    // An empty choisis makes the callback cancel the chooser, which must add nothing.
    QTest::newRow("chooser cancelled") << QStringList() << QStringList();
}

void TestExclusion::ajouterFichier()
{
    QFETCH(QStringList, choisis);
    QFETCH(QStringList, ajoutes);

#ifdef Q_OS_WIN
    if (QByteArray(QTest::currentDataTag()).contains("other case"))
        QSKIP("Windows file names ignore letter case: both spellings name one file");
#endif
    QTemporaryDir local;
    QVERIFY(local.isValid());
    const QString dossier = QDir::fromNativeSeparators(local.path());
    // All four files exist on disk so that the chooser accepts every name that a row types.
    for (const QString &nom : {QStringLiteral("Meteo.html"), QStringLiteral("meteo.html"),
                               QStringLiteral("b é.png"), QStringLiteral("c.txt")})
        QVERIFY(ecrireOctets(dossier + QLatin1Char('/') + nom, "x"));

    const QString deja = dossier + QStringLiteral("/Meteo.html");
    QVERIFY(
        ecrireOctets(m_donnees->fichierExclu(), contenuAttendu({QStringLiteral("filtre"), deja})));
    QSettings reglages(m_donnees->fichierIni(), QSettings::IniFormat);
    // The chooser is expected to open in the folder stored as Config/DosLocal, which is written
    // before the window is built.
    reglages.setValue(QStringLiteral("Config/DosLocal"), dossier);
    reglages.sync();

    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());

    QString dossierOuvert;
    auto vu = quandModal(estDeType<QFileDialog>(), [&](QWidget *w) {
        auto *selecteur = static_cast<QFileDialog *>(w);
        dossierOuvert = QDir::fromNativeSeparators(selecteur->directory().absolutePath());
        auto *champ = selecteur->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *boutons = selecteur->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
        // With nothing to choose, or without the chooser's named line edit or button box, the
        // chooser is cancelled so the click on ajouter returns.
        if (choisis.isEmpty() || !champ || !boutons) {
            QAbstractButton *annuler =
                boutons ? boutons->button(QDialogButtonBox::Cancel) : nullptr;
            if (annuler)
                QTest::mouseClick(annuler, Qt::LeftButton);
            else
                selecteur->reject();
            return;
        }
        QStringList cites;
        for (const QString &nom : choisis)
            cites << QLatin1Char('"') + nom + QLatin1Char('"');
        // Several names are typed quoted and separated by spaces, for example "b é.png" "c.txt". A
        // single name is typed without quotes.
        champ->setText(choisis.size() == 1 ? choisis.first() : cites.join(QLatin1Char(' ')));
        QAbstractButton *ouvrir = boutons->button(QDialogButtonBox::Open);
        // Open is clicked only when it is enabled. Otherwise the chooser is rejected so the test
        // fails on its comparisons instead of waiting.
        if (ouvrir && ouvrir->isEnabled())
            QTest::mouseClick(ouvrir, Qt::LeftButton);
        else
            selecteur->reject();
    });
    QTest::mouseClick(d.ajouter, Qt::LeftButton);
    QVERIFY(*vu);
    QCOMPARE(dossierOuvert, dossier);

    // The expected rows are the seeded entries followed by the new full paths, in the order they
    // were chosen.
    QStringList attendu{QStringLiteral("filtre"), deja};
    for (const QString &nom : ajoutes)
        attendu << dossier + QLatin1Char('/') + nom;
    QCOMPARE(lignesAffichees(d.vue), attendu);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenuAttendu(attendu));
}

void TestExclusion::ajouterFiltre_data()
{
    QTest::addColumn<QString>("tape");
    QTest::addColumn<bool>("accepte");
    QTest::addColumn<QStringList>("attendu");
    // Typing "mmini_" when it is already listed still appends it: filters, unlike chosen files,
    // are not checked for duplicates.
    QTest::newRow("prefix") << QStringLiteral("mmini_") << true
                            << QStringList{QStringLiteral("mmini_"), QStringLiteral("mmini_")};
    QTest::newRow("new prefix with accent")
        << QStringLiteral("été_") << true
        << QStringList{QStringLiteral("mmini_"), QStringLiteral("été_")};
    QTest::newRow("spaces only, kept as typed")
        << QStringLiteral("  ") << true
        << QStringList{QStringLiteral("mmini_"), QStringLiteral("  ")};
    // Accepting an empty text adds nothing. Cancelling the prompt adds nothing either, whatever
    // was typed.
    QTest::newRow("empty text adds nothing")
        << QString() << true << QStringList{QStringLiteral("mmini_")};
    QTest::newRow("prompt cancelled")
        << QStringLiteral("abc") << false << QStringList{QStringLiteral("mmini_")};
}

void TestExclusion::ajouterFiltre()
{
    QFETCH(QString, tape);
    QFETCH(bool, accepte);
    QFETCH(QStringList, attendu);
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), "mmini_\n"));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());

    QString titre;
    QString libelle;
    // This callback only reads the title and label. It has to run before the callback from
    // repondreFiltre answers the same prompt.
    auto vu = quandModal(estDeType<QInputDialog>(), [&](QWidget *w) {
        auto *invite = static_cast<QInputDialog *>(w);
        titre = invite->windowTitle();
        libelle = invite->labelText();
    });
    // The prompt is inspected first, then answered.
    auto repondu = repondreFiltre(tape, accepte);
    QTest::mouseClick(d.filtre, Qt::LeftButton);
    QVERIFY(*vu);
    QVERIFY(*repondu);
    QCOMPARE(titre, QStringLiteral("Filtre"));
    QCOMPARE(libelle,
             QStringLiteral("Exclure les fichiers dont le chemin complet comporte:\nEx: mmini_"));
    QCOMPARE(lignesAffichees(d.vue), attendu);
}

// A write that fails half-way (here: the file size limit of the process, which
// holds for every user, root included) must leave the previous list on disk.
void TestExclusion::ecritureAtomiqueDisquePlein()
{
#ifndef Q_OS_UNIX
    QSKIP("Needs a per-process file size limit (setrlimit), which only Unix offers");
#else
    const QByteArray ancien = contenuAttendu({QStringLiteral("garde"), QStringLiteral("moi")});
    QVERIFY(ecrireOctets(m_donnees->fichierExclu(), ancien));
    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());
    // 20000 characters make the list far larger than the 4096-byte limit set below, so the write
    // fails part of the way through.
    const QString long_ = QString(20000, QLatin1Char('x'));
    auto vu = quandModal(estDeType<QInputDialog>(), [&](QWidget *w) {
        auto *invite = static_cast<QInputDialog *>(w);
        if (auto *champ = invite->findChild<QLineEdit *>())
            champ->setText(long_);
        invite->accept();
    });
    QTest::mouseClick(d.filtre, Qt::LeftButton);
    QVERIFY(*vu);

    struct rlimit avant
    {
    };
    // The current limits are saved so that exactly these values are restored after the click.
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &avant), 0);
    struct rlimit borne = avant;
    borne.rlim_cur = 4096;
    // While SIGXFSZ is ignored, a write crossing the limit fails with an error instead of ending
    // the process, so the window can report it.
    const auto ancienSignal = std::signal(SIGXFSZ, SIG_IGN);
    QString dit;
    auto boite = repondreBoite(&dit);
    // The limit is lowered only around the click on OK and restored before any QCOMPARE, so an
    // early return cannot leave the test process limited.
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &borne), 0);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    const int retour = setrlimit(RLIMIT_FSIZE, &avant);
    std::signal(SIGXFSZ, ancienSignal);
    QCOMPARE(retour, 0);
    QVERIFY(*boite);
    QVERIFY2(dit.startsWith(QStringLiteral("La liste d'exclusion n'a pas pu être enregistrée")),
             qPrintable(dit));

    QCOMPARE(lireOctets(m_donnees->fichierExclu()), ancien);
    // Hidden files are listed too. Only ExcludedFiles.dat may be present, so the failed write left
    // no temporary file behind.
    QCOMPARE(QDir(m_donnees->chemin()).entryList(QDir::Files | QDir::Hidden),
             QStringList{QStringLiteral("ExcludedFiles.dat")});

    // The edit is still in memory and is stored once writing works again.
    const QStringList edite{QStringLiteral("garde"), QStringLiteral("moi"), long_};
    Dialogue e = ouvrirDialogue(principale);
    QVERIFY(e.complet());
    QCOMPARE(lignesAffichees(e.vue), edite);
    // With the limit lifted, OK on the reopened dialog stores the edit that the failed write kept
    // in memory.
    QTest::mouseClick(e.ok, Qt::LeftButton);
    QCOMPARE(lireOctets(m_donnees->fichierExclu()), contenuAttendu(edite));
#endif
}

// A target that cannot be replaced (a folder in its place, which stops every
// user, root included) changes nothing on disk, is said in a box (the edit
// would otherwise vanish unnoticed at the next start), keeps the edit.
void TestExclusion::ecritureImpossibleCibleDossier()
{
    // A folder stands at the list file's path, with a file inside to show later that the folder
    // and its content are left untouched.
    QVERIFY(QDir().mkpath(m_donnees->fichierExclu()));
    const QString dedans = m_donnees->fichierExclu() + QStringLiteral("/dedans.txt");
    QVERIFY(ecrireOctets(dedans, "intact"));

    FenPrincipale principale;
    Dialogue d = ouvrirDialogue(principale);
    QVERIFY(d.complet());
    // The folder in the file's place is read as an empty list.
    QCOMPARE(d.vue->model()->rowCount(), 0);
    auto vu = repondreFiltre(QStringLiteral("nouveau"), true);
    QTest::mouseClick(d.filtre, Qt::LeftButton);
    QVERIFY(*vu);
    QString dit;
    auto boite = repondreBoite(&dit);
    QTest::mouseClick(d.ok, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!d.fenetre || !d.fenetre->isVisible(), 5000);
    QVERIFY(*boite);
    // The box names the list file's path in native separators.
    QVERIFY2(dit.contains(QDir::toNativeSeparators(m_donnees->fichierExclu())), qPrintable(dit));

    QVERIFY(QFileInfo(m_donnees->fichierExclu()).isDir());
    QCOMPARE(lireOctets(dedans), QByteArray("intact"));
    // The data folder's top level holds no files at all, so nothing was written beside the folder.
    QCOMPARE(QDir(m_donnees->chemin()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The box has been answered and the dialog closed, so no modal window is left open.
    QVERIFY(!QApplication::activeModalWidget());

    Dialogue e = ouvrirDialogue(principale);
    QVERIFY(e.complet());
    // The filter added before the failed write is still in memory when the dialog reopens.
    QCOMPARE(lignesAffichees(e.vue), QStringList{QStringLiteral("nouveau")});
}

// Unlike the date tests, this case sets no TZ, so QTEST_MAIN builds the QApplication.
QTEST_MAIN(TestExclusion)
#include "tst_exclusion.moc"
