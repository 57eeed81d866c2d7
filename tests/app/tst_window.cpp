/*
 * Checks the main window built by FenPrincipale against fixed expectations: title and size, menu
 * and form layout, widget limits, the tray icon, and how the form is loaded from and saved to the
 * settings file. Each case builds a fresh window after init() points XDG_DATA_HOME at a new
 * temporary folder, so a case starts with no settings file unless it writes one first through
 * QSettings. Widgets are found either by the label of their form row through fieldOfRow or by
 * object name through champ, so label texts and object names are both part of what is tested.
 * Saving cases call Quitter or close and then read the file back with QSettings.
 */
#include "app/fenprincipale.h"
#include "app/systemtray.h"
#include "temporarydatahome.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <memory>

namespace {

// Computed on each call, after init() has set XDG_DATA_HOME for the current case.
QString iniPath()
{
    return settingsFilePath();
}

// Flattens a menu into its action texts in order, with "|" standing for each separator, so a whole
// menu compares as one list, e.g. {"&Transférer", "|", "&Quitter"}.
QStringList actionTexts(const QMenu *menu)
{
    QStringList textes;
    const auto actions = menu->actions();
    for (const QAction *a : actions)
        textes << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return textes;
}

// The first QFormLayout found under the central widget; the lookups below take it to be the
// window's form.
QFormLayout *form(FenPrincipale &fen)
{
    return fen.centralWidget()->findChild<QFormLayout *>();
}

// The field of a form row: the widget itself, or the first widget of its row layout.
QWidget *fieldOfRow(FenPrincipale &fen, const QString &label, int index = 0)
{
    QFormLayout *f = form(fen);
    // Rows match on exact label text, colon included; a row whose label widget is not a QLabel is
    // skipped.
    for (int r = 0; r < f->rowCount(); ++r) {
        auto *l = qobject_cast<QLabel *>(f->itemAt(r, QFormLayout::LabelRole)->widget());
        if (!l || l->text() != label)
            continue;
        QLayoutItem *champ = f->itemAt(r, QFormLayout::FieldRole);
        if (champ->widget())
            return champ->widget();
        // Composite row: index counts the items of the row layout, e.g. on "Serveur :" index 1 is
        // the "Port :" label and 2 the spin box, as formRowsInOrder and portBox use it.
        return champ->layout()->itemAt(index)->widget();
    }
    // No row with that label gives null.
    return nullptr;
}

} // namespace

// A widget or action of the window by its object name.
template <typename T> T *champ(FenPrincipale &fen, const char *nom)
{
    // findChild searches the whole tree, so the name may belong to a widget deep in the form or to
    // an action in a menu; null when no object of type T has that name.
    return fen.findChild<T *>(QLatin1String(nom));
}

// Each slot builds its own FenPrincipale on the stack, so windows carry nothing between cases;
// only the settings file could, and init() gives each case a new folder for it.
class TestWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_data;

private slots:
    void init()
    {
        // Assigning a new QTemporaryDir destroys the previous one, which removes its folder along
        // with any settings file the last case wrote.
        m_data = std::make_unique<QTemporaryDir>();
        QVERIFY(m_data->isValid());
        // Set before the case builds its window, so the window's settings path falls in this
        // folder.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data->path()));
    }

    void titleAndFixedSize()
    {
        FenPrincipale fen;
        QCOMPARE(fen.windowTitle(), QStringLiteral("Nuvola 1.8"));
        // Size equal to both minimum and maximum means the window cannot be resized.
        QCOMPARE(fen.size(), QSize(350, 430));
        QCOMPARE(fen.minimumSize(), QSize(350, 430));
        QCOMPARE(fen.maximumSize(), QSize(350, 430));
    }

    void menusInOrder()
    {
        FenPrincipale fen;
        const auto menus = fen.menuBar()->actions();
        QCOMPARE(menus.size(), 3);
        QCOMPARE(menus.at(0)->text(), QStringLiteral("&Fichier"));
        QCOMPARE(menus.at(1)->text(), QStringLiteral("Options"));
        QCOMPARE(menus.at(2)->text(), QStringLiteral("?"));
        QCOMPARE(actionTexts(menus.at(0)->menu()),
                 (QStringList{QStringLiteral("&Transférer"), QStringLiteral("|"),
                              QStringLiteral("&Quitter")}));
        const QMenu *options = menus.at(1)->menu();
        QCOMPARE(actionTexts(options),
                 (QStringList{QStringLiteral("Démarrer minimisé"),
                              QStringLiteral("Exclure années précédentes"),
                              QStringLiteral("Connexion sécurisée (FTPS)"),
                              QStringLiteral("Exclure des fichiers..."), QStringLiteral("|"),
                              QStringLiteral("Modifier date comparaison...")}));
        // The first three options are toggles; FTPS starts unchecked when no settings file exists,
        // and "Exclure des fichiers..." is a plain action.
        QVERIFY(options->actions().at(0)->isCheckable());
        QVERIFY(options->actions().at(1)->isCheckable());
        QVERIFY(options->actions().at(2)->isCheckable());
        QVERIFY(!options->actions().at(2)->isChecked());
        QVERIFY(!options->actions().at(3)->isCheckable());
        QCOMPARE(actionTexts(menus.at(2)->menu()), QStringList{QStringLiteral("A propos de...")});
        // Every action of the window, menu and tray alike, must have no keyboard shortcut; a
        // failure names the action by its text.
        for (const QAction *a : fen.findChildren<QAction *>())
            QVERIFY2(a->shortcut().isEmpty(), qPrintable(a->text()));
    }

    void formRowsInOrder()
    {
        FenPrincipale fen;
        QFormLayout *f = form(fen);
        QVERIFY(f);
        QStringList labels;
        // Every row is expected to carry a QLabel in the label role.
        for (int r = 0; r < f->rowCount(); ++r)
            labels
                << qobject_cast<QLabel *>(f->itemAt(r, QFormLayout::LabelRole)->widget())->text();
        QCOMPARE(
            labels,
            (QStringList{QStringLiteral("Serveur :"), QStringLiteral("Utilisateur :"),
                         QStringLiteral("Mot de passe :"), QStringLiteral("Dossier serveur :"),
                         QStringLiteral("Dossier local :"), QStringLiteral("Mode ascii :"),
                         QStringLiteral("Mode binaire :"), QStringLiteral("Dossier à exclure :")}));
        // Index 1 of the server row is the port label, between the server field and the port box.
        auto *labelPort = qobject_cast<QLabel *>(fieldOfRow(fen, QStringLiteral("Serveur :"), 1));
        QVERIFY(labelPort);
        QCOMPARE(labelPort->text(), QStringLiteral("Port :"));
        auto *bouton =
            qobject_cast<QPushButton *>(fieldOfRow(fen, QStringLiteral("Dossier local :"), 1));
        QVERIFY(bouton);
        QCOMPARE(bouton->text(), QStringLiteral("..."));
        QCOMPARE(bouton->maximumWidth(), 30);
        QCOMPARE(fieldOfRow(fen, QStringLiteral("Utilisateur :"))->maximumWidth(), 120);
        // The tooltip holds a newline, so it shows as two lines.
        QCOMPARE(fieldOfRow(fen, QStringLiteral("Dossier à exclure :"))->toolTip(),
                 QStringLiteral("Chemin à partir du dossier local\nEx: html;html/2007;"));
    }

    // Each row types a value and expects the spin box to clamp it to 0..65535: 70000 and 100000
    // drop to 65535, -1 rises to 0, values in range pass unchanged.
    void portBox_data()
    {
        QTest::addColumn<int>("saisie");
        QTest::addColumn<int>("attendu");
        QTest::newRow("lowest") << 0 << 0;
        QTest::newRow("ftp") << 21 << 21;
        QTest::newRow("highest port") << 65535 << 65535;
        QTest::newRow("beyond 16 bits is clamped") << 70000 << 65535;
        QTest::newRow("old upper bound is clamped") << 100000 << 65535;
        QTest::newRow("negative is clamped") << -1 << 0;
    }
    void portBox()
    {
        QFETCH(int, saisie);
        QFETCH(int, attendu);
        FenPrincipale fen;
        auto *box = qobject_cast<QSpinBox *>(fieldOfRow(fen, QStringLiteral("Serveur :"), 2));
        QVERIFY(box);
        // No arrow buttons, right alignment and a 40 pixel minimum width.
        QCOMPARE(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
        QVERIFY(box->alignment() & Qt::AlignRight);
        QCOMPARE(box->minimumWidth(), 40);
        box->setValue(saisie);
        QCOMPARE(box->value(), attendu);
    }

    void storedPortOutOfRangeIsClamped()
    {
        {
            // Scoped so the QSettings object is destroyed, and its value written to disk, before
            // the window reads the file.
            QSettings s(iniPath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Config/Port"), 70000);
        }
        FenPrincipale fen;
        auto *box = qobject_cast<QSpinBox *>(fieldOfRow(fen, QStringLiteral("Serveur :"), 2));
        // The stored 70000 reaches the box unclamped; the box's own range brings it to 65535, the
        // same clamp portBox checks for typed values.
        QCOMPARE(box->value(), 65535);
    }

    void passwordMaskedAndNoContextMenus()
    {
        FenPrincipale fen;
        auto *mdp = qobject_cast<QLineEdit *>(fieldOfRow(fen, QStringLiteral("Mot de passe :")));
        QVERIFY(mdp);
        QCOMPARE(mdp->echoMode(), QLineEdit::Password);
        QCOMPARE(mdp->maximumWidth(), 120);
        const auto champs = fen.centralWidget()->findChildren<QLineEdit *>();
        // A lower bound, so the loop below cannot pass by finding no fields at all.
        QVERIFY(champs.size() >= 9);
        for (const QLineEdit *c : champs) {
            if (c->parentWidget() && qobject_cast<QSpinBox *>(c->parentWidget()))
                continue; // the spin box's own editor: the box carries the policy
            QCOMPARE(c->contextMenuPolicy(), Qt::NoContextMenu);
        }
        QCOMPARE(fen.findChild<QSpinBox *>()->contextMenuPolicy(), Qt::NoContextMenu);
        auto *journal = fen.findChild<QTextEdit *>();
        QVERIFY(journal->isReadOnly());
        QCOMPARE(journal->contextMenuPolicy(), Qt::NoContextMenu);
        QCOMPARE(journal->maximumHeight(), 160);
    }

    void buttonProgressStatusAndTray()
    {
        FenPrincipale fen;
        const auto boutons = fen.centralWidget()->findChildren<QPushButton *>();
        QStringList textes;
        for (const QPushButton *b : boutons)
            textes << b->text();
        // Texts are collected rather than looked up by name, so the check holds wherever the
        // Transférer button sits in the central widget.
        QVERIFY(textes.contains(QStringLiteral("Transférer")));
        QCOMPARE(fen.findChild<QProgressBar *>()->minimumWidth(), 350);
        QVERIFY(fen.statusBar()->currentMessage().isEmpty());
        auto *tray = fen.findChild<QSystemTrayIcon *>();
        QVERIFY(tray);
        // Visible exactly when trayDisponible() reports a tray, so the case holds on systems with
        // and without one.
        QCOMPARE(tray->isVisible(), trayDisponible());
        QVERIFY(!tray->icon().isNull());
        QVERIFY(tray->toolTip().isEmpty());
        QCOMPARE(actionTexts(tray->contextMenu()),
                 (QStringList{QStringLiteral("Agrandir"), QStringLiteral("Réduire"),
                              QStringLiteral("|"), QStringLiteral("&Quitter")}));
        // One quit action, shared by the file menu and the tray menu.
        const QAction *quitterFichier = fen.menuBar()->actions().at(0)->menu()->actions().at(2);
        // Compared as pointers: index 3 of the tray menu, after Agrandir, Réduire and the
        // separator, must be the very object at index 2 of the file menu.
        QCOMPARE(tray->contextMenu()->actions().at(3), quitterFichier);
    }

    void trayIconShownOnlyWhereATrayExists_data()
    {
        QTest::addColumn<bool>("disponible");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void trayIconShownOnlyWhereATrayExists()
    {
        QFETCH(bool, disponible);
        // Forced before the window is built and restored right after, so the forced value is the
        // one the window sees at construction and later cases see the real one.
        forcerTrayDisponible(disponible);
        FenPrincipale fen;
        retablirTrayDisponible();
        QCOMPARE(fen.findChild<QSystemTrayIcon *>()->isVisible(), disponible);
    }

    void firstStartShowsDefaultsAndCreatesNoFile()
    {
        // Holds because init() gave this case an empty folder.
        QVERIFY(!QFileInfo::exists(iniPath()));
        FenPrincipale fen;
        QCOMPARE(champ<QLineEdit>(fen, "utilisateur")->text(), QStringLiteral("user"));
        QCOMPARE(champ<QSpinBox>(fen, "port")->value(), 21);
        QVERIFY(!champ<QAction>(fen, "actionMinimise")->isChecked());
        QVERIFY(!champ<QAction>(fen, "actionExclureAnnees")->isChecked());
        QVERIFY2(!QFileInfo::exists(iniPath()), "a start must not create the settings file");
    }

    void settingsFillTheForm()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            s.beginGroup(QStringLiteral("Config"));
            s.setValue(QStringLiteral("ExcAnPrec"), 1);
            s.setValue(QStringLiteral("Serveur"), QStringLiteral("ftp.station.test"));
            // The port stored as the text "2121" still fills the spin box as 2121.
            s.setValue(QStringLiteral("Port"), QStringLiteral("2121"));
            // A password holding ";", "=" and "," must come back from the INI file intact.
            s.setValue(QStringLiteral("Pass"), QStringLiteral("a;b=c,d"));
            s.setValue(QStringLiteral("DosLocal"), QStringLiteral("/srv/météo"));
        }
        FenPrincipale fen;
        QCOMPARE(champ<QLineEdit>(fen, "serveur")->text(), QStringLiteral("ftp.station.test"));
        QCOMPARE(champ<QSpinBox>(fen, "port")->value(), 2121);
        QCOMPARE(champ<QLineEdit>(fen, "motDePasse")->text(), QStringLiteral("a;b=c,d"));
        QCOMPARE(champ<QLineEdit>(fen, "dossierLocal")->text(), QStringLiteral("/srv/météo"));
        QVERIFY(champ<QAction>(fen, "actionExclureAnnees")->isChecked());
    }

    void quitInteractiveSavesTheFormAndKeepsDate()
    {
        {
            QSettings s(iniPath(), QSettings::IniFormat);
            // Date is not a form field: Quitter saves the form but must leave the stored
            // 1355000000 untouched.
            s.setValue(QStringLiteral("Config/Date"), 1355000000);
        }
        FenPrincipale fen;
        champ<QLineEdit>(fen, "utilisateur")->setText(QStringLiteral("pierre"));
        champ<QSpinBox>(fen, "port")->setValue(990);
        champ<QAction>(fen, "actionMinimise")->setChecked(true);
        fen.Quitter();
        QSettings s(iniPath(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Config/Utilisateur")).toString(),
                 QStringLiteral("pierre"));
        QCOMPARE(s.value(QStringLiteral("Config/Port")).toString(), QStringLiteral("990"));
        QCOMPARE(s.value(QStringLiteral("Config/MiniChck")).toInt(), 1);
        QCOMPARE(s.value(QStringLiteral("Config/Date")).toString(), QStringLiteral("1355000000"));
        // The form's keys, FTPS among them, and the date.
        QCOMPARE(s.allKeys().size(), 13);
        // FTPS was never touched yet is written, as 0; with it the file holds twelve form keys
        // plus Date, the 13 counted above.
        QCOMPARE(s.value(QStringLiteral("Config/FTPS")).toString(), QStringLiteral("0"));
    }

    void closeButtonQuitsAndSaves()
    {
        FenPrincipale fen;
        // Shown and exposed first so close() acts on a real visible window, as a click on its
        // close button would.
        fen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fen));
        champ<QLineEdit>(fen, "dossierServeur")->setText(QStringLiteral("public_html"));
        fen.close();
        QSettings s(iniPath(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Config/DosServeur")).toString(),
                 QStringLiteral("public_html"));
    }

    void togglingOptionsHasNoImmediateEffect()
    {
        FenPrincipale fen;
        champ<QAction>(fen, "actionMinimise")->trigger();
        champ<QAction>(fen, "actionExclureAnnees")->trigger();
        QVERIFY(champ<QAction>(fen, "actionMinimise")->isChecked());
        // Triggering only flips the check state; nothing is written, so no settings file appears
        // before the window quits.
        QVERIFY(!QFileInfo::exists(iniPath()));
    }
};

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
