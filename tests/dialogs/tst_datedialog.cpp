/*
 * Checks the comparison-date dialog that FenPrincipale::modifDate opens, with local time fixed by
 * the TZ string that main sets before QApplication exists. init gives each test function a fresh
 * temporary data folder whose INI file holds the Config/Date key. stocker seeds that key and
 * valeurStockee reads it back. ouvrir arms a callback for the dialog, calls modifDate, and lets
 * each test read or change the fields and close the dialog from inside that callback. The stored
 * key is a count of seconds since the epoch, and the helpers compteChoisi,
 * dateApresChangementHeure and compteDateStocke are also checked directly from table rows.
 */
#include "app/fenprincipale.h"
#include "config/datecomparaison.h"
#include "dialogtestutil.h"

#include <QApplication>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <QTimeEdit>

#include <limits>
#include <memory>
#include <optional>

// Registers std::optional<QString> as a QTest data type, so rows can tell an absent key (nullopt)
// from a key holding an empty string.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// A fixed zone west of Greenwich with daylight saving, so that the epoch falls
// on the previous local day and the daylight-saving gap exists.
const char zoneDeTest[] = "EST5EDT,M3.2.0,M11.1.0";

// Finds the label by its text prefix, not by object name, and returns the first match. It returns
// nullptr when no label starts with the prefix, and ouvrir then returns an empty text.
QLabel *etiquetteInformation(QWidget *dialogue)
{
    const auto etiquettes = dialogue->findChildren<QLabel *>();
    for (QLabel *etiquette : etiquettes) {
        if (etiquette->text().startsWith(QStringLiteral("Dernier transfert")))
            return etiquette;
    }
    return nullptr;
}

// Matches the date dialog by its exact title, so ouvrir's callback ignores any other QDialog, such
// as a message box.
bool estDialogueDate(QWidget *w)
{
    return qobject_cast<QDialog *>(w) && w->windowTitle() == QStringLiteral("Date de comparaison");
}

} // namespace

class TestDialogueDate : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void jamais_data();
    void jamais();
    void dernierTransfert_data();
    void dernierTransfert();
    void aspect();
    void okSansChangement();
    void okDateChoisie_data();
    void okDateChoisie();
    void rienStocke_data();
    void rienStocke();
    void bornesDuChamp();
    void momentFuturRameneAMaintenant();
    void compteChoisiBorne_data();
    void compteChoisiBorne();
    void changementHeure_data();
    void changementHeure();
    void compteBorne_data();
    void compteBorne();
    void compteStocke_data();
    void compteStocke();

private:
    void stocker(const QString &valeur);
    std::optional<QString> valeurStockee();
    // Opens the dialog, lets `agir` work on it, and returns the label's text.
    QString ouvrir(FenPrincipale &fenetre, std::function<void(QDialog *)> agir);

    // init recreates this and cleanup releases it, so no settings written by one test function
    // reach the next. The "no settings file" row of jamais depends on the fresh folder having no
    // Config/Date key.
    std::unique_ptr<DossierDonneesTemporaire> m_donnees;
};

void TestDialogueDate::initTestCase()
{
    Q_INIT_RESOURCE(nuvola);
#ifdef Q_OS_WIN
    // Local time there is the system's zone, which a process cannot choose.
    if (QDateTime::fromSecsSinceEpoch(0).offsetFromUtc() != -5 * 3600)
        QSKIP("TZ does not set this process's time zone");
#endif
    // Every expected label and count below assumes local time is UTC-5 at the epoch. Failing here
    // stops the whole case with one clear message instead of a wrong date in every row.
    QCOMPARE(QDateTime::fromSecsSinceEpoch(0).offsetFromUtc(), -5 * 3600);
}

void TestDialogueDate::init()
{
    m_donnees = std::make_unique<DossierDonneesTemporaire>();
    QVERIFY(m_donnees->estValide());
}

void TestDialogueDate::cleanup()
{
    m_donnees.reset();
}

void TestDialogueDate::stocker(const QString &valeur)
{
    QSettings reglages(m_donnees->fichierIni(), QSettings::IniFormat);
    reglages.setValue(QStringLiteral("Config/Date"), valeur);
    // sync writes the file before status is read, so a write error fails the test here instead of
    // going unnoticed when the QSettings is destroyed.
    reglages.sync();
    QCOMPARE(reglages.status(), QSettings::NoError);
}

std::optional<QString> TestDialogueDate::valeurStockee()
{
    QSettings reglages(m_donnees->fichierIni(), QSettings::IniFormat);
    // contains keeps an absent key apart from one stored as an empty string, because
    // value().toString() gives an empty string in both cases.
    if (!reglages.contains(QStringLiteral("Config/Date")))
        return std::nullopt;
    return reglages.value(QStringLiteral("Config/Date")).toString();
}

QString TestDialogueDate::ouvrir(FenPrincipale &fenetre, std::function<void(QDialog *)> agir)
{
    QString texte;
    // The callback is armed before modifDate is called, and ouvrir only looks at the results after
    // modifDate returns. The label text is copied before agir runs, so it shows what the dialog
    // displayed on opening and not after agir edits the fields.
    auto vu = quandModal(estDialogueDate, [&](QWidget *w) {
        auto *dialogue = static_cast<QDialog *>(w);
        if (QLabel *etiquette = etiquetteInformation(dialogue))
            texte = etiquette->text();
        agir(dialogue);
    });
    fenetre.modifDate();
    // A false flag means no matching dialog appeared. The sentinel text then makes every label
    // comparison fail with a readable value.
    if (!*vu)
        return QStringLiteral("<dialog never shown>");
    return texte;
}

// Clicks the button whose text matches. If no such button exists, the dialog is rejected so that
// modifDate still returns and the test fails on its comparisons rather than waiting forever.
static void cliquer(QDialog *dialogue, const QString &texte)
{
    QPushButton *bouton = boutonNomme<QPushButton>(dialogue, texte);
    if (bouton)
        QTest::mouseClick(bouton, Qt::LeftButton);
    else
        dialogue->reject();
}

void TestDialogueDate::jamais_data()
{
    // Each row stores something the label must show as "jamais": no key, zero, letters, a negative
    // number, an empty string, and 4294967296. That last value has all its low 32 bits at zero,
    // which shows that the count is cut to 32 bits before the zero test.
    QTest::addColumn<std::optional<QString>>("stocke");
    QTest::newRow("no settings file") << std::optional<QString>();
    QTest::newRow("zero") << std::optional<QString>(QStringLiteral("0"));
    QTest::newRow("not a number") << std::optional<QString>(QStringLiteral("hier"));
    QTest::newRow("negative") << std::optional<QString>(QStringLiteral("-5"));
    QTest::newRow("empty") << std::optional<QString>(QString());
    QTest::newRow("low 32 bits are zero") << std::optional<QString>(QStringLiteral("4294967296"));
}

void TestDialogueDate::jamais()
{
    QFETCH(std::optional<QString>, stocke);
    if (stocke)
        stocker(*stocke);
    FenPrincipale fenetre;
    const QString texte =
        ouvrir(fenetre, [](QDialog *d) { cliquer(d, QStringLiteral("Annuler")); });
    QCOMPARE(texte, QStringLiteral("Dernier transfert: jamais"));
    // Cancelling must leave the store exactly as it was, so an absent key stays absent and a bad
    // value is not rewritten.
    QCOMPARE(valeurStockee(), stocke);
}

// The label is never cut: the dialog keeps the size it was drawn at where the
// text fits, and is just wide enough where it does not. "police" is the
// application's font size in points for the row, 0 for the platform's own;
// "largeur" the width expected: 0 where the platform's fonts decide it, -1
// wider than drawn.
void TestDialogueDate::dernierTransfert_data()
{
    QTest::addColumn<qlonglong>("compte");
    QTest::addColumn<QString>("attendu");
    QTest::addColumn<int>("police");
    QTest::addColumn<int>("largeur");
    QTest::newRow("winter afternoon")
        << qlonglong(1796670300) << QStringLiteral("Dernier transfert: le 07/12/2026 à 14:05") << 0
        << 0;
    QTest::newRow("summer time, seconds not shown")
        << qlonglong(1719840615) << QStringLiteral("Dernier transfert: le 01/07/2024 à 09:30") << 0
        << 0;
    // At UTC-5 the count 1 is 19:00:01 on 31/12/1969. The label drops the seconds and shows 19:00.
    QTest::newRow("one second after the epoch")
        << qlonglong(1) << QStringLiteral("Dernier transfert: le 31/12/1969 à 19:00") << 0 << 0;
    // 4294967295 is the largest 32-bit count. It must still format, here as 07/02/2106 at 01:28
    // local time.
    QTest::newRow("last count") << qlonglong(4294967295LL)
                                << QStringLiteral("Dernier transfert: le 07/02/2106 à 01:28") << 0
                                << 0;
    // At 5 points the text fits inside the drawn 250×100, so the dialog keeps exactly that size.
    // At 14 points it must grow wider than 250.
    QTest::newRow("small font: the size it was drawn at")
        << qlonglong(1796670300) << QStringLiteral("Dernier transfert: le 07/12/2026 à 14:05") << 5
        << 250;
    QTest::newRow("large font: wider")
        << qlonglong(1796670300) << QStringLiteral("Dernier transfert: le 07/12/2026 à 14:05") << 14
        << -1;
}

void TestDialogueDate::dernierTransfert()
{
    QFETCH(qlonglong, compte);
    QFETCH(QString, attendu);
    QFETCH(int, police);
    QFETCH(int, largeur);
    const QFont ancienne = QApplication::font();
    // The guard restores the application font even when a QCOMPARE returns early, so later rows
    // and tests see the original font.
    const auto rendre = qScopeGuard([&] { QApplication::setFont(ancienne); });
    if (police > 0) {
        QFont f = ancienne;
        f.setPointSize(police);
        QApplication::setFont(f);
    }
    FenPrincipale fenetre;
    // Stored the way a successful run stores it.
    fenetre.WriteIniLastSuccessTransfert(compte);
    // The window stores the count as its decimal text, which is the same form stocker writes and
    // valeurStockee reads.
    QCOMPARE(valeurStockee(), std::optional<QString>(QString::number(compte)));
    QSize vue, minimum;
    int largeurEtiquette = -1, largeurTexte = 0;
    const QString texte = ouvrir(fenetre, [&](QDialog *d) {
        vue = d->size();
        // The layout's minimum size is read while the dialog is shown, so it reflects the label's
        // current text and font.
        minimum = d->layout()->totalMinimumSize();
        if (QLabel *etiquette = etiquetteInformation(d)) {
            // The label's contents width is compared below with horizontalAdvance of its text. A
            // smaller width would mean the text is clipped.
            largeurEtiquette = etiquette->contentsRect().width();
            largeurTexte = etiquette->fontMetrics().horizontalAdvance(etiquette->text());
        }
        // Escape closes without storing anything. This row only checks text and size.
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QCOMPARE(texte, attendu);
    QVERIFY2(largeurEtiquette >= largeurTexte,
             qPrintable(QStringLiteral("%1 < %2").arg(largeurEtiquette).arg(largeurTexte)));
    // Not one pixel wider or higher than the texts need, beyond the drawn size.
    QCOMPARE(vue, minimum.expandedTo(QSize(250, 100)));
    // A largeur of 0 skips the exact-size check because the platform's fonts decide the width. The
    // expandedTo equality above still applies to every row.
    if (largeur > 0)
        QCOMPARE(vue, QSize(largeur, 100));
    else if (largeur < 0)
        QVERIFY2(vue.width() > 250, qPrintable(QString::number(vue.width())));
}

void TestDialogueDate::aspect()
{
    stocker(QStringLiteral("1796670300"));
    FenPrincipale fenetre;
    // avant and apres bracket the opening, so the fields' starting date and time can be checked
    // against the present. The stored 1796670300 is a date in 2026 and must not appear in them.
    const QDateTime avant = QDateTime::currentDateTime();
    QDate date;
    QTime heure;
    QString format;
    QSize taille;
    Qt::WindowModality modalite = Qt::NonModal;
    bool calendrier = true;
    ouvrir(fenetre, [&](QDialog *d) {
        if (auto *champ = d->findChild<QDateEdit *>()) {
            date = champ->date();
            calendrier = champ->calendarPopup();
        }
        if (auto *champ = d->findChild<QTimeEdit *>()) {
            heure = champ->time();
            format = champ->displayFormat();
        }
        taille = d->size();
        modalite = d->windowModality();
        cliquer(d, QStringLiteral("Annuler"));
    });
    const QDateTime apres = QDateTime::currentDateTime();
    // The fields open on the present, never on the stored value.
    const QDateTime ouvert(date, heure);
    // The one-millisecond allowance lets a field value that carries none of avant's milliseconds
    // still count as not earlier than avant.
    QVERIFY2(ouvert >= avant.addMSecs(-1) && ouvert <= apres, qPrintable(ouvert.toString()));
    QCOMPARE(format, QStringLiteral("hh:mm"));
    QVERIFY(!calendrier);
    // Never smaller than drawn (the label's own test tells when it is larger).
    QCOMPARE(taille.expandedTo(QSize(250, 100)), taille);
    QCOMPARE(modalite, Qt::WindowModal);
}

void TestDialogueDate::okSansChangement()
{
    stocker(QStringLiteral("1796670300"));
    FenPrincipale fenetre;
    // avant and apres bracket the click on OK. The stored count must lie between them even though
    // the time field shows only hours and minutes.
    const qint64 avant = QDateTime::currentSecsSinceEpoch();
    ouvrir(fenetre, [](QDialog *d) { cliquer(d, QStringLiteral("OK")); });
    const qint64 apres = QDateTime::currentSecsSinceEpoch();
    const std::optional<QString> stocke = valeurStockee();
    QVERIFY(stocke);
    bool ok = false;
    const qint64 compte = stocke->toLongLong(&ok);
    QVERIFY(ok);
    // The seconds of the opening moment are kept although the field hides them.
    QVERIFY2(compte >= avant && compte <= apres,
             qPrintable(QStringLiteral("%1 not in [%2, %3]").arg(compte).arg(avant).arg(apres)));

    // Reopening shows the moment just stored.
    const QString texte =
        ouvrir(fenetre, [](QDialog *d) { cliquer(d, QStringLiteral("Annuler")); });
    // The expected label is rebuilt from the stored count with the dialog's dd/MM/yyyy 'à' hh:mm
    // format, so the check holds whatever the current time is.
    QCOMPARE(texte, QStringLiteral("Dernier transfert: le ") +
                        QDateTime::fromSecsSinceEpoch(compte).toString(
                            QStringLiteral("dd/MM/yyyy 'à' hh:mm")));
}

void TestDialogueDate::okDateChoisie_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("heure");
    QTest::addColumn<qlonglong>("attendu");
    QTest::addColumn<QString>("libelle");
    QTest::newRow("winter") << QDate(2024, 1, 15) << QTime(8, 30) << qlonglong(1705325400)
                            << QStringLiteral("Dernier transfert: le 15/01/2024 à 08:30");
    // Seconds set in the time field are stored: 1719840615 ends in 15. The label still shows only
    // 09:30.
    QTest::newRow("summer with seconds")
        << QDate(2024, 7, 1) << QTime(9, 30, 15) << qlonglong(1719840615)
        << QStringLiteral("Dernier transfert: le 01/07/2024 à 09:30");
    // In the test zone, 02:30 on 10/03/2024 falls in the daylight-saving gap. The row expects
    // 1710055800, which is 07:30 UTC, and a label showing 03:30 once the time is read back.
    QTest::newRow("time skipped by the clock change")
        << QDate(2024, 3, 10) << QTime(2, 30) << qlonglong(1710055800)
        << QStringLiteral("Dernier transfert: le 10/03/2024 à 03:30");
    QTest::newRow("midnight") << QDate(2026, 12, 7) << QTime(0, 0) << qlonglong(1796619600)
                              << QStringLiteral("Dernier transfert: le 07/12/2026 à 00:00");
}

void TestDialogueDate::okDateChoisie()
{
    QFETCH(QDate, date);
    QFETCH(QTime, heure);
    QFETCH(qlonglong, attendu);
    QFETCH(QString, libelle);
    FenPrincipale fenetre;
    ouvrir(fenetre, [&](QDialog *d) {
        auto *champDate = d->findChild<QDateEdit *>();
        auto *champHeure = d->findChild<QTimeEdit *>();
        if (champDate && champHeure) {
            champDate->setDate(date);
            champHeure->setTime(heure);
        }
        cliquer(d, QStringLiteral("OK"));
    });
    QCOMPARE(valeurStockee(), std::optional<QString>(QString::number(attendu)));
    const QString texte =
        ouvrir(fenetre, [](QDialog *d) { cliquer(d, QStringLiteral("Annuler")); });
    QCOMPARE(texte, libelle);
}

void TestDialogueDate::rienStocke_data()
{
    // fin chooses how the dialog is left: 0 clicks Annuler, 1 presses Escape, and any other value
    // calls close().
    QTest::addColumn<int>("fin");
    QTest::addColumn<std::optional<QString>>("stocke");
    QTest::newRow("Annuler, stored value")
        << 0 << std::optional<QString>(QStringLiteral("1700000000"));
    QTest::newRow("Escape, stored value")
        << 1 << std::optional<QString>(QStringLiteral("1700000000"));
    QTest::newRow("window closed, stored value")
        << 2 << std::optional<QString>(QStringLiteral("1700000000"));
    // The rows without a key check that leaving the dialog does not create one.
    QTest::newRow("Annuler, no key") << 0 << std::optional<QString>();
    QTest::newRow("Escape, no key") << 1 << std::optional<QString>();
}

void TestDialogueDate::rienStocke()
{
    QFETCH(int, fin);
    QFETCH(std::optional<QString>, stocke);
    if (stocke)
        stocker(*stocke);
    FenPrincipale fenetre;
    bool ferme = false;
    ouvrir(fenetre, [&](QDialog *d) {
        // The fields are changed before leaving, so any path that stored the fields would be seen
        // as a different value.
        if (auto *champ = d->findChild<QDateEdit *>())
            champ->setDate(QDate(2020, 5, 5));
        if (auto *champ = d->findChild<QTimeEdit *>())
            champ->setTime(QTime(1, 2));
        switch (fin) {
        case 0:
            cliquer(d, QStringLiteral("Annuler"));
            break;
        case 1:
            QTest::keyClick(d, Qt::Key_Escape);
            break;
        default:
            d->close();
            break;
        }
        // ferme proves the callback ran to its end. Without it, the stored-value check could pass
        // only because the dialog never opened.
        ferme = true;
    });
    QVERIFY(ferme);
    QCOMPARE(valeurStockee(), stocke);
}

void TestDialogueDate::bornesDuChamp()
{
    FenPrincipale fenetre;
    const QDate aujourdhui = QDate::currentDate();
    QDate minimum;
    QDate maximum;
    QDate apresMaximum;
    QDate avantMinimum;
    ouvrir(fenetre, [&](QDialog *d) {
        if (auto *champ = d->findChild<QDateEdit *>()) {
            minimum = champ->minimumDate();
            maximum = champ->maximumDate();
            // The test expects setDate outside the field's range to leave the field at the nearest
            // limit. Reading the date back therefore shows the maximum after 2200 and the minimum
            // after 1900.
            champ->setDate(QDate(2200, 1, 1));
            apresMaximum = champ->date();
            champ->setDate(QDate(1900, 1, 1));
            avantMinimum = champ->date();
        }
        cliquer(d, QStringLiteral("Annuler"));
    });
    // The first allowed day is 31/12/1969, not 01/01/1970, because at UTC-5 the epoch falls at
    // 19:00 on that local day.
    QCOMPARE(minimum, QDate(1969, 12, 31));
    // Opened before midnight, checked maybe just after.
    QVERIFY2(maximum == aujourdhui || maximum == QDate::currentDate(),
             qPrintable(maximum.toString()));
    QCOMPARE(apresMaximum, maximum);
    QCOMPARE(avantMinimum, QDate(1969, 12, 31));
}

void TestDialogueDate::momentFuturRameneAMaintenant()
{
    // Choosing tomorrow, or later today, to hold files back would be read by
    // the next run as a clock set back, which sends every file.
    FenPrincipale fenetre;
    const auto avant = static_cast<qint64>(QDateTime::currentSecsSinceEpoch());
    ouvrir(fenetre, [&](QDialog *d) {
        auto *champDate = d->findChild<QDateEdit *>();
        auto *champHeure = d->findChild<QTimeEdit *>();
        if (champDate && champHeure) {
            // The field caps the date at today, which leaves today at 23:59. That moment is
            // normally still ahead, and OK must bring it back to no later than apres.
            champDate->setDate(QDate(2106, 2, 7));
            champHeure->setTime(QTime(23, 59));
        }
        cliquer(d, QStringLiteral("OK"));
    });
    const auto apres = static_cast<qint64>(QDateTime::currentSecsSinceEpoch());
    const std::optional<QString> stocke = valeurStockee();
    QVERIFY(stocke);
    const qint64 compte = stocke->toLongLong();
    QVERIFY2(compte <= apres, qPrintable(*stocke));
    // Today at 23:59 itself when the dialog is opened in its last minute.
    QVERIFY2(compte + 60 >= avant, qPrintable(*stocke));
    // With the stored count and the later apres, datesTransfert must not report horlogeReculee.
    // The comment at the top of this function says what a true flag would cause.
    QVERIFY(
        !datesTransfert(static_cast<quint32>(compte), static_cast<quint32>(apres)).horlogeReculee);
}

void TestDialogueDate::compteChoisiBorne_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("heure");
    QTest::addColumn<qlonglong>("maintenant");
    QTest::addColumn<qlonglong>("attendu");
    // le15a0830 is 15/01/2024 at 08:30 in the test zone, the same count that okDateChoisie's
    // winter row stores.
    const qlonglong le15a0830 = 1705325400;
    QTest::newRow("a minute before now")
        << QDate(2024, 1, 15) << QTime(8, 30) << le15a0830 + 60 << le15a0830;
    QTest::newRow("now itself") << QDate(2024, 1, 15) << QTime(8, 30) << le15a0830 << le15a0830;
    // A chosen moment later than maintenant, whether by one minute or by decades, comes back as
    // maintenant itself.
    QTest::newRow("a minute after now")
        << QDate(2024, 1, 15) << QTime(8, 31) << le15a0830 << le15a0830;
    QTest::newRow("years after now") << QDate(2100, 1, 1) << QTime(0, 0) << le15a0830 << le15a0830;
    // maintenant 4294967295 is 01:28:15 local time. Choosing 01:28 with no seconds gives
    // 4294967280, which is 15 seconds less and is kept because it is not in the future.
    QTest::newRow("clock at the end, last day before it")
        << QDate(2106, 2, 7) << QTime(1, 28) << qlonglong(4294967295LL) << qlonglong(4294967280LL);
    QTest::newRow("clock at the end, last day past it")
        << QDate(2106, 2, 7) << QTime(23, 59) << qlonglong(4294967295LL) << qlonglong(4294967295LL);
    // An invalid date gives 0, the value the label shows as "jamais".
    QTest::newRow("invalid date") << QDate() << QTime(8, 30) << le15a0830 << qlonglong(0);
}

void TestDialogueDate::compteChoisiBorne()
{
    QFETCH(QDate, date);
    QFETCH(QTime, heure);
    QFETCH(qlonglong, maintenant);
    QFETCH(qlonglong, attendu);
    QCOMPARE(qlonglong(compteChoisi(date, heure, static_cast<quint32>(maintenant))), attendu);
}

void TestDialogueDate::changementHeure_data()
{
    QTest::addColumn<qlonglong>("date");
    QTest::addColumn<int>("alaDate");
    QTest::addColumn<int>("maintenant");
    QTest::addColumn<qlonglong>("attendu");
    const qlonglong d = 1711846500; // 2024-03-31 00:55 UTC, just before Paris moved to summer time
    // alaDate and maintenant are UTC offsets in seconds, the first at the stored date and the
    // second now. When the current offset is one hour larger, the count moves back one hour: 3600
    // then 7200 gives d − 3600.
    QTest::newRow("same offset") << d << 3600 << 3600 << d;
    QTest::newRow("summer time began since") << d << 3600 << 7200 << d - 3600;
    // Files then look an hour newer: they are sent anyway.
    QTest::newRow("winter time began since") << d << 7200 << 3600 << d;
    // Only the difference between the offsets counts. 34200 to 37800 and −18000 to −14400 are both
    // +3600, so both rows give d − 3600.
    QTest::newRow("half-hour zone") << d << 34200 << 37800 << d - 3600;
    QTest::newRow("west of UTC") << d << -18000 << -14400 << d - 3600;
    // 0 still means never and is kept. 1000 − 3600 would go below zero and is held at 0.
    QTest::newRow("never sent stays never") << qlonglong(0) << 3600 << 7200 << qlonglong(0);
    QTest::newRow("no count below zero") << qlonglong(1000) << 3600 << 7200 << qlonglong(0);
    // The largest count still moves back by the full 3600, so the subtraction at the top of the
    // range keeps every bit.
    QTest::newRow("end of the count")
        << qlonglong(4294967295LL) << 0 << 3600 << qlonglong(4294967295LL - 3600);
}

void TestDialogueDate::changementHeure()
{
    QFETCH(qlonglong, date);
    QFETCH(int, alaDate);
    QFETCH(int, maintenant);
    QFETCH(qlonglong, attendu);
    QCOMPARE(qlonglong(dateApresChangementHeure(static_cast<quint32>(date), alaDate, maintenant)),
             attendu);
}

void TestDialogueDate::compteBorne_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("heure");
    QTest::addColumn<qlonglong>("attendu");
    // The field's first day is 31/12/1969 local time. Any time on that day up to 19:00, the epoch
    // at UTC-5, is stored as 0, and 23:59 is 4 h 59 min after it, that is 14400 + 3540 = 17940.
    QTest::newRow("first day, before the epoch")
        << QDate(1969, 12, 31) << QTime(0, 0) << qlonglong(0);
    QTest::newRow("first day, at the epoch") << QDate(1969, 12, 31) << QTime(19, 0) << qlonglong(0);
    QTest::newRow("first day, after the epoch")
        << QDate(1969, 12, 31) << QTime(23, 59) << qlonglong(17940);
}

void TestDialogueDate::compteBorne()
{
    QFETCH(QDate, date);
    QFETCH(QTime, heure);
    QFETCH(qlonglong, attendu);
    FenPrincipale fenetre;
    ouvrir(fenetre, [&](QDialog *d) {
        auto *champDate = d->findChild<QDateEdit *>();
        auto *champHeure = d->findChild<QTimeEdit *>();
        if (champDate && champHeure) {
            champDate->setDate(date);
            champHeure->setTime(heure);
        }
        cliquer(d, QStringLiteral("OK"));
    });
    QCOMPARE(valeurStockee(), std::optional<QString>(QString::number(attendu)));
}

void TestDialogueDate::compteStocke_data()
{
    QTest::addColumn<QString>("texte");
    QTest::addColumn<quint32>("attendu");
    QTest::newRow("plain") << QStringLiteral("1700000000") << quint32(1700000000u);
    QTest::newRow("largest") << QStringLiteral("4294967295") << quint32(4294967295u);
    // 4294967297 is one more than 2^32, so keeping the low 32 bits leaves 1. Letters, a minus sign
    // or empty text give 0.
    QTest::newRow("above 32 bits keeps the low bits") << QStringLiteral("4294967297") << quint32(1);
    QTest::newRow("letters") << QStringLiteral("12ab") << quint32(0);
    QTest::newRow("negative") << QStringLiteral("-1") << quint32(0);
    QTest::newRow("empty") << QString() << quint32(0);
}

void TestDialogueDate::compteStocke()
{
    QFETCH(QString, texte);
    QFETCH(quint32, attendu);
    QCOMPARE(compteDateStocke(QVariant(texte)), attendu);
}

int main(int argc, char *argv[])
{
    // TZ must be in the environment before QApplication and before any QDateTime work, so that
    // local time follows zoneDeTest. On Windows initTestCase skips when the offset did not change.
    qputenv("TZ", zoneDeTest);
    QApplication application(argc, argv);
    TestDialogueDate test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_datedialog.moc"
