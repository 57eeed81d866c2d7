// Whole transfer runs through the real window against the real test server.
#include "runfixture.h"

#include "dialogtestutil.h"

#include "app/systemtray.h"
#include "ftp/journalexecution.h"

#include <QDateEdit>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

namespace {

// Lines that every successful login adds to the log pane; the expected logs below are built by
// joining them with the per-file lines.
const QString sessionOuverte =
    QStringLiteral("Connection à 127.0.0.1...Connecté !\nUtilisateur nuvola connecté\n");

// Every file below `racine`, as relative paths, sorted.
QStringList arbre(const QString &racine)
{
    QStringList fichiers;
    // Hidden is included so that names starting with a dot are counted too, and the sort makes
    // comparisons independent of directory order; for a missing root the list is empty.
    QDirIterator it(racine, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        fichiers << QDir(racine).relativeFilePath(it.next());
    fichiers.sort();
    return fichiers;
}

// Deterministic pseudo-random bytes for the binary test files: the shift-and-xor steps give the
// same bytes for the same taille and graine, and different bytes for different seeds, so a file
// sent in place of another shows up in the content comparisons.
QByteArray binaire(int taille, int graine)
{
    QByteArray b;
    b.reserve(taille);
    quint32 x = 2463534242u + static_cast<quint32>(graine);
    for (int i = 0; i < taille; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b.append(static_cast<char>(x & 0xff));
    }
    return b;
}

// The transfer type in force at each STOR of the server's record.
QMap<QString, QString> typesEnvoyes(const QStringList &commandes)
{
    QMap<QString, QString> types;
    QString type = QStringLiteral("A"); // FTP's default until a TYPE arrives
    // Walks the commands in the order they were sent, keyed by the STOR argument as given; the
    // checks below look names up without a folder, and a later STOR of the same name replaces the
    // earlier entry.
    for (const QString &c : commandes) {
        if (c.startsWith(QLatin1String("TYPE ")))
            type = c.mid(5);
        else if (c.startsWith(QLatin1String("STOR ")))
            types.insert(c.mid(5), type);
    }
    return types;
}

// Same picture, to the rounding of premultiplied alpha: the icon's pixmap is
// stored premultiplied, and the rounding of nearly transparent pixels depends
// on the processor's vector instructions.
bool memeImage(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb u = a.pixel(x, y);
            const QRgb v = b.pixel(x, y);
            // Up to 2 of difference is allowed in each channel, which covers the premultiplication
            // rounding; the sizes must still match exactly.
            if (qAbs(qRed(u) - qRed(v)) > 2 || qAbs(qGreen(u) - qGreen(v)) > 2 ||
                qAbs(qBlue(u) - qBlue(v)) > 2 || qAbs(qAlpha(u) - qAlpha(v)) > 2)
                return false;
        }
    }
    return true;
}

// Returns the index k of the resource frame the tray icon shows now, comparing both at 128 by 128
// in premultiplied form, or -1 when none of frames 0 to 12 matches.
int trayFrame(const QSystemTrayIcon *tray)
{
    const QImage actuelle = tray->icon().pixmap(128, 128).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    for (int k = 0; k <= 12; ++k) {
        const QImage image = QImage(QStringLiteral(":/Nuvola/Nuvola%1.png").arg(k))
                                 .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (memeImage(image, actuelle))
            return k;
    }
    return -1;
}

} // namespace

class TestTransferRun : public QObject
{
    Q_OBJECT

private slots:
    // Registers the compiled resources so that trayFrame can load the frame images.
    void initTestCase() { Q_INIT_RESOURCE(nuvola); }

    // One full run over a mixed tree: exactly the expected files arrive, byte for byte and each
    // with its transfer type. A second run with nothing new then opens no session at all.
    void wholeTreeArrivesExactlyAndNextRunSendsNothing()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        const qint64 t = RunFixture::ilYa(100);
        const QByteArray texte("<html>\nMétéo du jour\n</html>\n");
        QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), texte, t));
        QVERIFY(writeFile(f.local(QStringLiteral("pluie.png")), binaire(70000, 1), t - 1));
        QVERIFY(writeFile(f.local(QStringLiteral("README")), "lisez-moi\n", t - 2));
        QVERIFY(writeFile(f.local(QStringLiteral("été/août.htm")), "août\n", t));
        QVERIFY(writeFile(f.local(QStringLiteral("images/2013/nuage.JPG")), binaire(3000, 2), t));
        QVERIFY(writeFile(f.local(QStringLiteral("images/2013/vent.gif")), binaire(10, 3), t - 5));
        QVERIFY(writeFile(f.local(QStringLiteral("2012/bilan.htm")), "2012\n", t));
        QVERIFY(writeFile(f.local(QStringLiteral("2011/bilan.htm")), "vieux\n", t));
        QVERIFY(writeFile(f.local(QStringLiteral("xxxx/brouillon.htm")), "non\n", t));
        QVERIFY(writeFile(f.local(QStringLiteral("mini_graphe.png")), "non", t));
        // Dated 1338000000, before the comparison time of 1338500000 set below, so it is not sent.
        QVERIFY(writeFile(f.local(QStringLiteral("ancien.htm")), "vieux\n", 1338000000));
        {
            QFile exclus(QFileInfo(settingsFilePath()).absolutePath() +
                         QStringLiteral("/ExcludedFiles.dat"));
            QVERIFY(QDir().mkpath(QFileInfo(exclus).absolutePath()));
            QVERIFY(exclus.open(QIODevice::WriteOnly));
            // One prefix per line: mini_graphe.png matches it and is left out of the run.
            exclus.write("mini_\n");
        }
        // Comparison time in June 2012: year folders up to 2011 are skipped.
        f.ouvrir({{QStringLiteral("Date"), 1338500000}, {QStringLiteral("ExcAnPrec"), 1}});
        // avant and apres bracket the run, so the recorded date can be checked against its start.
        const qint64 avant = QDateTime::currentSecsSinceEpoch();
        f.fenetre->transfert();
        const qint64 apres = QDateTime::currentSecsSinceEpoch();

        const QString www = f.serveur.serverFilePath(QStringLiteral("www"));
        QCOMPARE(arbre(www),
                 (QStringList{QStringLiteral("2012/bilan.htm"), QStringLiteral("README"),
                              QStringLiteral("images/2013/nuage.JPG"),
                              QStringLiteral("images/2013/vent.gif"), QStringLiteral("index.htm"),
                              QStringLiteral("pluie.png"), QStringLiteral("été/août.htm")}));
        const QStringList envoyes = arbre(www);
        for (const QString &rel : envoyes) {
            QFile local(f.local(rel));
            QVERIFY(local.open(QIODevice::ReadOnly));
            QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/") + rel), local.readAll());
        }
        // png, JPG and gif files go as binary (I), the upper-case JPG included; pages and the
        // README with no extension go as ASCII (A).
        const QMap<QString, QString> types = typesEnvoyes(f.serveur.commands());
        QCOMPARE(types.value(QStringLiteral("pluie.png")), QStringLiteral("I"));
        QCOMPARE(types.value(QStringLiteral("nuage.JPG")), QStringLiteral("I"));
        QCOMPARE(types.value(QStringLiteral("vent.gif")), QStringLiteral("I"));
        QCOMPARE(types.value(QStringLiteral("index.htm")), QStringLiteral("A"));
        QCOMPARE(types.value(QStringLiteral("README")), QStringLiteral("A"));
        QCOMPARE(types.value(QStringLiteral("août.htm")), QStringLiteral("A"));

        const qint64 date = f.dateEnregistree().toLongLong();
        // Three seconds before the run's start (see the next test).
        QVERIFY2(date >= avant - 3 && date <= apres - 3, qPrintable(f.dateEnregistree()));
        QCOMPARE(f.fenetre->codeSortie(), 0);
        QCOMPARE(f.bouton()->text(), QStringLiteral("Transférer"));

        // The commands are cleared so that the second run can be shown to send none, not even a
        // login.
        f.serveur.clearCommands();
        f.fenetre->transfert();
        QVERIFY2(f.journal().endsWith(QStringLiteral("Aucun fichier à transférer\n")),
                 qPrintable(f.journal()));
        QVERIFY(f.serveur.commands().isEmpty());
        QCOMPARE(f.barre()->currentMessage(), QStringLiteral("0 fichiers à transférer"));
    }

    // Files go in the order the scan lists them, whatever their transfer
    // type: a failed run has sent the newest first, and the log reads as the
    // folder was written. The type changes where the next file needs it.
    void uploadOrder_data()
    {
        QTest::addColumn<QStringList>("fichiers");
        QTest::addColumn<QList<int>>("ages"); // seconds before the reference time
        QTest::addColumn<QStringList>("ordre");
        const auto l = [](std::initializer_list<const char *> noms) {
            QStringList liste;
            for (const char *n : noms)
                liste << QString::fromUtf8(n);
            return liste;
        };
        QTest::newRow("same second: by name, types interleaved")
            << l({"a1.htm", "a2.png", "a3.htm", "a4.png"}) << QList<int>{0, 0, 0, 0}
            << l({"a1.htm", "a2.png", "a3.htm", "a4.png"});
        // Newest first, and by name within a second: img.png and page.htm (age 0) lead, then p2
        // (age 20), p1 (age 30) and old.png (age 40).
        QTest::newRow("an image written with a page goes before older pages")
            << l({"p1.htm", "p2.htm", "img.png", "page.htm", "old.png"})
            << QList<int>{30, 20, 0, 0, 40}
            << l({"img.png", "page.htm", "p2.htm", "p1.htm", "old.png"});
        // At the root, b.png (age 0) goes before a.htm (age 5), then the files of d follow; the
        // type switches three times along the way.
        QTest::newRow("each folder in its own order, whatever the last type")
            << l({"b.png", "a.htm", "d/c.png", "d/d.htm"}) << QList<int>{0, 5, 0, 0}
            << l({"b.png", "a.htm", "d/c.png", "d/d.htm"});
    }
    void uploadOrder()
    {
        QFETCH(QStringList, fichiers);
        QFETCH(QList<int>, ages);
        QFETCH(QStringList, ordre);
        RunFixture f;
        QVERIFY(f.startServer());
        const qint64 t = RunFixture::ilYa(100);
        // Each png gets 500 binary bytes seeded by its index, the others two text lines, and each
        // file is dated t minus its age.
        for (int i = 0; i < fichiers.size(); ++i)
            QVERIFY(writeFile(f.local(fichiers.at(i)),
                              fichiers.at(i).endsWith(QLatin1String("png"))
                                  ? binaire(500, i)
                                  : QByteArray("l1\nl2\n"),
                              t - ages.at(i)));
        f.ouvrir();
        f.fenetre->transfert();
        QCOMPARE(f.fenetre->codeSortie(), 0);
        const QStringList c = f.serveur.commands();
        QStringList envoyes, attendus;
        // STOR carries the bare name, so the expected list keeps only the last path section, while
        // the log lines keep the full relative path.
        for (const QString &commande : c.filter(QRegularExpression(QStringLiteral("^STOR "))))
            envoyes << commande.mid(5);
        QString lignes;
        int changements = 0;
        for (int i = 0; i < ordre.size(); ++i) {
            attendus << ordre.at(i).section(QLatin1Char('/'), -1);
            lignes += QLatin1Char('/') + ordre.at(i) + QStringLiteral("...Envoyé\n");
            // Counts each switch between png and another type in the expected order: a1.htm,
            // a2.png, a3.htm, a4.png gives 3 switches, so 4 TYPE commands.
            if (i > 0)
                changements += ordre.at(i).endsWith(QLatin1String("png")) !=
                               ordre.at(i - 1).endsWith(QLatin1String("png"));
        }
        QCOMPARE(envoyes, attendus);
        // The log reads in the same order.
        QVERIFY2(f.journal().contains(sessionOuverte + lignes), qPrintable(f.journal()));
        // One TYPE to begin, then one at each change, none in between.
        QCOMPARE(c.filter(QRegularExpression(QStringLiteral("^TYPE "))).size(), 1 + changements);
        const QMap<QString, QString> types = typesEnvoyes(c);
        QCOMPARE(types.size(), fichiers.size());
        for (auto it = types.cbegin(); it != types.cend(); ++it)
            QCOMPARE(it.value(),
                     QLatin1String(it.key().endsWith(QLatin1String("png")) ? "I" : "A"));
        for (const QString &rel : fichiers) {
            QFile local(f.local(rel));
            QVERIFY(local.open(QIODevice::ReadOnly));
            QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/") + rel), local.readAll());
        }
    }

    void fileRewrittenRightAfterTheScanIsSentNextTime_data()
    {
        QTest::addColumn<int>("decalage");
        QTest::newRow("in the same second") << 0;
        // What a file system that stores even seconds only, or a file clock
        // a tick late, may stamp on it.
        QTest::newRow("stamped a second earlier") << -1;
        QTest::newRow("stamped two seconds earlier") << -2;
    }
    void fileRewrittenRightAfterTheScanIsSentNextTime()
    {
        QFETCH(int, decalage);
        RunFixture f;
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(10)));
        f.ouvrir();
        // The station rewrites a page right after the scan, in the same second.
        qint64 seconde = 0;
        QObject::connect(
            f.barre(), &QStatusBar::messageChanged, f.fenetre.get(), [&](const QString &m) {
                // This status message appears once the scan is done. b.htm is written at that
                // moment, so it is not in this run's list, and it is stamped at most two seconds
                // earlier.
                if (m.endsWith(QStringLiteral("fichiers à transférer"))) {
                    seconde = QDateTime::currentSecsSinceEpoch();
                    writeFile(f.local(QStringLiteral("b.htm")), "b\n", seconde + decalage);
                }
            });
        f.fenetre->transfert();
        QVERIFY(seconde > 0);
        QVERIFY(!f.serveur.serverFileExists(QStringLiteral("www/b.htm")));
        // Disconnected so that the second run does not write b.htm again.
        QObject::disconnect(f.barre(), nullptr, f.fenetre.get(), nullptr);
        // The second run must take b.htm as newer than the recorded date. If the first run starts
        // at second T, the date is recorded at T - 3 at the latest, while b.htm's stamp is T - 2
        // or later.
        f.fenetre->transfert();
        QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/b.htm")), QByteArray("b\n"));
    }

    void dateChosenDuringARunIsKept()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(10)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        // The user sets the date back while the run goes on, to have
        // everything since then sent again.
        auto choisie = quandModal([](QWidget *w) { return w->findChild<QDateEdit *>() != nullptr; },
                                  [](QWidget *w) {
                                      // The dialog is answered with 5 May 2020 at 01:02 and
                                      // accepted; choisie tells whether it was seen at all.
                                      w->findChild<QDateEdit *>()->setDate(QDate(2020, 5, 5));
                                      w->findChild<QTimeEdit *>()->setTime(QTime(1, 2));
                                      static_cast<QDialog *>(w)->accept();
                                  });
        // modifDate is called once the scan is over, while the run is still going on.
        QObject::connect(f.barre(), &QStatusBar::messageChanged, f.fenetre.get(),
                         [&](const QString &m) {
                             if (m.endsWith(QStringLiteral("fichiers à transférer")))
                                 f.fenetre->modifDate();
                         });
        f.fenetre->transfert();
        QVERIFY(*choisie);
        QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/a.htm")), QByteArray("a\n"));
        QCOMPARE(f.fenetre->codeSortie(), 0);
        // The date chosen during the run is recorded in place of the one the run itself would have
        // recorded.
        QCOMPARE(f.dateEnregistree().toLongLong(),
                 QDateTime(QDate(2020, 5, 5), QTime(1, 2)).toSecsSinceEpoch());
        QVERIFY2(f.journal().contains(
                     QStringLiteral("Date de comparaison choisie pendant le transfert : gardée\n")),
                 qPrintable(f.journal()));
    }

    void clockSetBack_data()
    {
        QTest::addColumn<qint64>("avance"); // recorded date minus now, in seconds
        QTest::addColumn<bool>("recul");
        // A motherboard battery gone flat brings the clock years back.
        QTest::newRow("recorded twenty years ahead") << qint64(20) * 365 * 86400 << true;
        QTest::newRow("recorded a year ahead") << qint64(365) * 86400 << true;
        QTest::newRow("recorded a minute ahead") << qint64(60) << true;
        // A recorded date after now, even by a minute, counts as a clock set back; a date equal to
        // now or earlier does not.
        QTest::newRow("recorded this very second") << qint64(0) << false;
        QTest::newRow("recorded a minute ago") << qint64(-60) << false;
    }
    void clockSetBack()
    {
        QFETCH(qint64, avance);
        QFETCH(bool, recul);
        RunFixture f;
        QVERIFY(f.startServer());
        const QString annee = QString::number(QDate::currentDate().year());
        const QString ancienne = QString::number(QDate::currentDate().year() - 1);
        // Pages written by the station since the clock was set back.
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(100)));
        QVERIFY(writeFile(f.local(annee + QStringLiteral("/b.png")), "b", RunFixture::ilYa(100)));
        QVERIFY(
            writeFile(f.local(ancienne + QStringLiteral("/c.htm")), "c\n", RunFixture::ilYa(100)));
        // The recorded date is now plus the row's offset.
        const qint64 enregistree = QDateTime::currentSecsSinceEpoch() + avance;
        f.ouvrir({{QStringLiteral("Date"), enregistree}, {QStringLiteral("ExcAnPrec"), 1}});
        const qint64 avant = QDateTime::currentSecsSinceEpoch();
        f.fenetre->transfert();
        QCOMPARE(f.fenetre->codeSortie(), 0);
        // The 100-second-old page goes only when the whole tree is sent; otherwise the recorded
        // date is later than the page.
        QCOMPARE(f.serveur.serverFileExists(QStringLiteral("www/a.htm")), recul);
        // Still the user's choice: the old years stay out, the current one
        // (before the recorded year) is not taken for old.
        QCOMPARE(
            f.serveur.serverFileExists(QStringLiteral("www/") + annee + QStringLiteral("/b.png")),
            recul);
        // The previous year's folder is never created on the server, whether the clock went back
        // or not, because ExcAnPrec is 1.
        QVERIFY(!QFileInfo::exists(f.serveur.serverFilePath(QStringLiteral("www/") + ancienne)));
        const QString ligne =
            QStringLiteral("Date du dernier transfert (%1) postérieure à l'heure de l'ordinateur : "
                           "l'horloge a reculé, tous les fichiers sont envoyés\n")
                .arg(QDateTime::fromSecsSinceEpoch(enregistree)
                         .toString(QStringLiteral("dd/MM/yyyy hh:mm:ss")));
        QVERIFY2(f.journal().contains(ligne) == recul, qPrintable(f.journal()));
        // Recorded by the clock as it now is: the next run is a normal one.
        QVERIFY(f.dateEnregistree().toLongLong() >= avant - 3);
        QVERIFY(f.dateEnregistree().toLongLong() <= QDateTime::currentSecsSinceEpoch());
    }

    void logOfANormalRun()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), "a\n", RunFixture::ilYa(10)));
        QVERIFY(writeFile(f.local(QStringLiteral("2007/mars.htm")), "b\n", RunFixture::ilYa(10)));
        f.ouvrir();
        f.fenetre->transfert();
        // The whole pane text: scan, login, one line per file in sending order, then the close.
        QCOMPARE(f.journal(),
                 QStringLiteral("Analyse des fichiers...Terminée!\n2 fichiers analysés\n") +
                     sessionOuverte +
                     QStringLiteral("/index.htm...Envoyé\n/2007/mars.htm...Envoyé\n"
                                    "Connexion fermée.\n"));
        QCOMPARE(f.barre()->currentMessage(), QStringLiteral("2/2 fichiers envoyés"));
        // The run log holds the same lines, framed by its heading and outcome.
        const QString fichier = f.journalFichier();
        QVERIFY2(fichier.startsWith(QStringLiteral("=== ")), qPrintable(fichier));
        QVERIFY(fichier.contains(QStringLiteral(" — transfert interactif ===\n") + f.journal() +
                                 QStringLiteral("Résultat : transfert réussi\n")));
        // The server's password never reaches the run log.
        QVERIFY(!fichier.contains(f.serveur.password()));
        // Walk of the second file: one absolute CWD, then the missing level
        // created and entered by its absolute path.
        const QStringList c = f.serveur.commands();
        // base > 0 because the login commands come before the first CWD.
        const int base = c.indexOf(QStringLiteral("CWD /www/2007"));
        QVERIFY(base > 0);
        QCOMPARE(c.mid(base, 3),
                 (QStringList{QStringLiteral("CWD /www/2007"), QStringLiteral("MKD /www/2007"),
                              QStringLiteral("CWD /www/2007")}));
        // No CWD to /www itself is sent in this run.
        QCOMPARE(c.count(QStringLiteral("CWD /www")), 0);
    }

    void runLogRotatingInTheMiddleOfARunKeepsEveryLine()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        for (int i = 0; i < 6; ++i)
            QVERIFY(writeFile(f.local(QStringLiteral("d%1/p%1.htm").arg(i)), "p\n",
                              RunFixture::ilYa(10 + i)));
        // Older runs have brought the log just under its bound.
        const QString chemin =
            QFileInfo(settingsFilePath()).absolutePath() + QStringLiteral("/Nuvola.log");
        QVERIFY(QDir().mkpath(QFileInfo(chemin).absolutePath()));
        // The old run fills the log to 120 bytes under JournalExecution::tailleMax, so the heading
        // and the lines for six files push it over during the run and it rotates to the .1 file.
        const QByteArray ancienRun = QByteArray(JournalExecution::tailleMax - 120, 'x') + '\n';
        {
            QFile ancien(chemin);
            QVERIFY(ancien.open(QIODevice::WriteOnly));
            ancien.write(ancienRun);
        }
        f.ouvrir();
        f.fenetre->transfert();
        QCOMPARE(f.fenetre->codeSortie(), 0);

        // The .1 file holds the old run, then the first part of this run.
        QFile copie(chemin + QStringLiteral(".1"));
        QVERIFY(copie.open(QIODevice::ReadOnly));
        QByteArray avant = copie.readAll();
        QVERIFY(avant.startsWith(ancienRun));
        avant.remove(0, ancienRun.size());
        QString apres = f.journalFichier();
        // The new log opens with a continuation heading, which is cut away before the parts are
        // joined.
        const qsizetype finSuite = apres.indexOf(QLatin1Char('\n')) + 1;
        QVERIFY2(
            apres.left(finSuite).endsWith(QStringLiteral(" — transfert interactif (suite) ===\n")),
            qPrintable(apres.left(200)));
        apres.remove(0, finSuite);
        // Both files together: the run's heading, every line of the pane, the outcome.
        const QString run = QString::fromUtf8(avant).remove(QLatin1Char('\r')) + apres;
        const qsizetype finEntete = run.indexOf(QLatin1Char('\n')) + 1;
        QVERIFY(run.left(finEntete).endsWith(QStringLiteral(" — transfert interactif ===\n")));
        // Joined, the two parts hold one heading, every pane line once, and the outcome: no line
        // is lost or doubled at the rotation.
        QCOMPARE(run.mid(finEntete), f.journal() + QStringLiteral("Résultat : transfert réussi\n"));
        QVERIFY(f.journal().contains(QStringLiteral("/d5/p5.htm...Envoyé\n")));
    }

    void failedOpenings_data()
    {
        QTest::addColumn<QString>("cas");
        QTest::addColumn<QString>("finAttendue");
        QTest::newRow("wrong password")
            << QStringLiteral("password")
            << QStringLiteral("Connection à 127.0.0.1...Connecté !\nErreur non identifiée\n"
                              "Identification refusée par le serveur (réponse du serveur : 530 "
                              "Authentication failed.)\n"
                              "Identification impossible \nVérifiez le nom d'utilisateur et le mot "
                              "de passe\n");
        QTest::newRow("refused connection")
            << QStringLiteral("port")
            << QStringLiteral(
                   "Connection à 127.0.0.1...Connexion refusée : vérifiez les paramètres\n"
                   "Connexion impossible au serveur\nVérifiez le nom et le numéro de port\n");
        // The server's reply is where the password could come back: masked
        // there, and only there.
        QTest::newRow("wrong password found in the reply")
            << QStringLiteral("echo")
            << QStringLiteral("Connection à 127.0.0.1...Connecté !\nErreur non identifiée\n"
                              "Identification refusée par le serveur (réponse du serveur : 530 "
                              "Authentication ****ed.)\n"
                              "Identification impossible \nVérifiez le nom d'utilisateur et le mot "
                              "de passe\n");
        QTest::newRow("missing base folder")
            << QStringLiteral("folder")
            << sessionOuverte +
                   QStringLiteral("Impossible de se déplacer dans le dossier source\n"
                                  "Fichier ou dossier refusé par le serveur (droits ou chemin) "
                                  "(réponse du serveur : 550 No such file or directory.)\n");
    }
    // In the echo row, the password "fail" appears inside the server's "Authentication failed.",
    // which is logged as "Authentication ****ed.".
    void failedOpenings()
    {
        QFETCH(QString, cas);
        QFETCH(QString, finAttendue);
        RunFixture f;
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), "a\n", RunFixture::ilYa(10)));
        QMap<QString, QVariant> reglages{{QStringLiteral("Date"), 1000}};
        if (cas == QLatin1String("password"))
            reglages.insert(QStringLiteral("Pass"), QStringLiteral("faux"));
        if (cas == QLatin1String("echo"))
            reglages.insert(QStringLiteral("Pass"), QStringLiteral("fail"));
        if (cas == QLatin1String("folder"))
            reglages.insert(QStringLiteral("DosServeur"), QStringLiteral("absent"));
        // libre holds a free local port only for this block; once it is destroyed nothing listens
        // there, so the connection is refused.
        if (cas == QLatin1String("port")) {
            QTcpServer libre;
            QVERIFY(libre.listen(QHostAddress::LocalHost));
            reglages.insert(QStringLiteral("Port"), libre.serverPort());
        }
        f.ouvrir(reglages);
        f.fenetre->transfert();
        const QString debut =
            QStringLiteral("Analyse des fichiers...Terminée!\n1 fichiers analysés\n");
        QVERIFY2(f.journal().startsWith(debut + finAttendue), qPrintable(f.journal()));
        // A failed opening keeps the recorded date at 1000, uploads nothing and ends with exit
        // code 2.
        QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
        QCOMPARE(f.bouton()->text(), QStringLiteral("Transférer"));
        QCOMPARE(f.fenetre->codeSortie(), 2);
        QVERIFY(!f.serveur.serverFileExists(QStringLiteral("www/index.htm")));
        QVERIFY2(f.journalFichier().endsWith(f.journal() + QStringLiteral("Résultat : échec\n")),
                 qPrintable(f.journalFichier()));
    }

    void lostConnectionReconnectsAndGoesOn()
    {
        RunFixture f;
        // The server drops the connection after 1000 bytes of a transfer, in one session only, so
        // the upload retried after reconnecting goes through.
        QVERIFY(f.startServer({QStringLiteral("--drop-in-transfer"), QStringLiteral("1000"),
                               QStringLiteral("--fault-sessions"), QStringLiteral("1")}));
        const QByteArray gros = binaire(200000, 7);
        QVERIFY(writeFile(f.local(QStringLiteral("radar.png")), gros, RunFixture::ilYa(10)));
        QVERIFY(writeFile(f.local(QStringLiteral("a/b.htm")), "b\n", RunFixture::ilYa(20)));
        f.ouvrir();
        f.fenetre->transfert();
        QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/radar.png")), gros);
        QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/a/b.htm")), QByteArray("b\n"));
        // radar.png (age 10) goes first and fails, the client logs in again and resends it, then
        // a/b.htm follows; the run still ends with code 0 and a new recorded date.
        const QString attendu =
            QStringLiteral("Analyse des fichiers...Terminée!\n2 fichiers analysés\n") +
            sessionOuverte +
            QStringLiteral("/radar.png...Echec\nImpossible d'envoyer la commande\nReconnexion au "
                           "serveur...\n") +
            sessionOuverte +
            QStringLiteral("/radar.png...Envoyé\n/a/b.htm...Envoyé\nConnexion fermée.\n");
        QCOMPARE(f.journal(), attendu);
        QCOMPARE(f.fenetre->codeSortie(), 0);
        QVERIFY(f.dateEnregistree().toLongLong() > 1000);
    }

    void failureLimit_data()
    {
        QTest::addColumn<QStringList>("refus");
        QTest::addColumn<int>("fichiers");
        QTest::addColumn<int>("echecs"); // "Echec" lines of the run
        QTest::addColumn<bool>("reussi");
        const auto premiers = [](int n) {
            return QStringList{QStringLiteral("--refuse-stor-count"), QString::number(n)};
        };
        // The first n uploads are refused: four refusals still let both files arrive, while a
        // fifth refusal in a row ends the run.
        QTest::newRow("four failures then successes") << premiers(4) << 2 << 4 << true;
        QTest::newRow("five failures in a row stop the run") << premiers(5) << 2 << 5 << false;
        // A line that fails now and then must not keep a long list from ever
        // being sent: only failures with no success between them add up.
        QTest::newRow("every second upload refused, over eight files")
            << QStringList{QStringLiteral("--refuse-stor-every"), QStringLiteral("2")} << 8 << 7
            << true;
    }
    void failureLimit()
    {
        QFETCH(QStringList, refus);
        QFETCH(int, fichiers);
        QFETCH(int, echecs);
        QFETCH(bool, reussi);
        RunFixture f;
        QVERIFY(f.startServer(refus));
        for (int i = 0; i < fichiers; ++i)
            QVERIFY(writeFile(f.local(QStringLiteral("f%1.htm").arg(i)), "f\n",
                              RunFixture::ilYa(10 + i)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        f.fenetre->transfert();
        // With every second STOR refused, eight files take 15 uploads: 8 accepted and 7 refused,
        // each refusal followed by a success.
        QCOMPARE(f.journal().count(QStringLiteral("Echec\n")), echecs);
        QCOMPARE(f.serveur.serverFileExists(QStringLiteral("www/f%1.htm").arg(fichiers - 1)),
                 reussi);
        // f0 is the newest, so f(fichiers - 1) is the last to go and exists only when the run
        // reached its end; the recorded date changes only then.
        QCOMPARE(f.dateEnregistree() != QLatin1String("1000"), reussi);
        QCOMPARE(f.fenetre->codeSortie(), reussi ? 0 : 2);
    }

    void fileThatCannotBeOpenedStopsAfterThreeAttempts()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(10)));
        QVERIFY(writeFile(f.local(QStringLiteral("b.htm")), "b\n", RunFixture::ilYa(20)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        // Removed between the scan and its upload.
        const QString aRetirer = f.local(QStringLiteral("a.htm"));
        QObject::connect(f.barre(), &QStatusBar::messageChanged, f.fenetre.get(),
                         [&](const QString &m) {
                             if (m.endsWith(QStringLiteral("fichiers à transférer")))
                                 QFile::remove(aRetirer);
                         });
        f.fenetre->transfert();
        // No STOR at all: the run stops on the missing a.htm, which is the newest file, before
        // b.htm's turn comes.
        QVERIFY(!f.serveur.commands().join(QLatin1Char('\n')).contains(QLatin1String("STOR")));
        // Each attempt says which file is missing, or the failure has no reason.
        QCOMPARE(f.journal().count(QStringLiteral("Fichier introuvable : /a.htm\n")), 3);
        // The stopped run keeps the old date and exits with code 2.
        QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
        QCOMPARE(f.fenetre->codeSortie(), 2);
    }

    // The form stays editable during a run; a field typed into meanwhile
    // must not change where the rest of the files go, nor their type.
    void formEditedDuringTheRun_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::newRow("server that names its folder") << QStringList();
        // The walks then start from the server folder as typed.
        QTest::newRow("server without PWD") << QStringList{QStringLiteral("--no-pwd")};
    }
    void formEditedDuringTheRun()
    {
        QFETCH(QStringList, options);
        RunFixture f;
        // Late replies: the first upload lasts long enough to be seen.
        QVERIFY(f.startServer(options +
                              QStringList{QStringLiteral("--reply-delay"), QStringLiteral("40")}));
        // Bytes that an ASCII transfer would not carry as they are.
        static const char octets[] = "\x89PNG\r\n\x1a\n\0\r\r\nfin";
        const QByteArray image(octets, sizeof octets - 1);
        QVERIFY(writeFile(f.local(QStringLiteral("a.png")), image, RunFixture::ilYa(10)));
        QVERIFY(writeFile(f.local(QStringLiteral("d/b.png")), image, RunFixture::ilYa(20)));
        QVERIFY(writeFile(f.local(QStringLiteral("d/e/c.png")), image, RunFixture::ilYa(30)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        const auto champ = [&](const char *nom) {
            return f.fenetre->findChild<QLineEdit *>(QLatin1String(nom));
        };
        QLineEdit *local = champ("dossierLocal");
        QLineEdit *binaire = champ("modeBinaire");
        QLineEdit *distant = champ("dossierServeur");
        QVERIFY(local && binaire && distant);
        bool modifie = false;
        QTimer sonde;
        sonde.setInterval(5);
        // Polls every 5 ms for the first moment the client is uploading, then rewrites, once, the
        // local folder, the binary extensions (png no longer among them) and the server folder.
        QObject::connect(&sonde, &QTimer::timeout, f.fenetre.get(), [&] {
            FtpClient *c = f.client();
            if (!modifie && c && c->currentCommand() == FtpClient::Put) {
                modifie = true;
                // Halfway through typing new values.
                local->setText(f.local(QStringLiteral("d")));
                binaire->setText(QStringLiteral("gif;jpg;p"));
                distant->setText(QStringLiteral("ail"));
            }
        });
        sonde.start();
        f.fenetre->transfert();
        QVERIFY(modifie);
        QCOMPARE(f.fenetre->codeSortie(), 0);
        // Contents equal byte for byte show that the files still went as binary, from the original
        // local folder.
        for (const char *nom : {"a.png", "d/b.png", "d/e/c.png"})
            QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/") + QLatin1String(nom)),
                     image);
        // Nothing lands outside www; in particular no "ail" folder appears.
        QCOMPARE(arbre(f.serveur.serverFilePath(QString())),
                 (QStringList{QStringLiteral("www/a.png"), QStringLiteral("www/d/b.png"),
                              QStringLiteral("www/d/e/c.png")}));
    }

    void cancel_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("commande"); // the command under way at the click
        QTest::addColumn<int>("stor");     // uploads the server may see begin
        // The server stalls an upload after its first 1000 bytes, so the click falls while Put is
        // under way and the server sees one STOR.
        QTest::newRow("during an upload")
            << QStringList{QStringLiteral("--stall-stor-after"), QStringLiteral("1000")}
            << int(FtpClient::Put) << 1;
        // Replies late enough for the click to fall while the session is
        // still opening: nothing may be sent once it is open.
        QTest::newRow("while the session opens")
            << QStringList{QStringLiteral("--reply-delay"), QStringLiteral("300")}
            << int(FtpClient::RawCommand) << 0;
    }
    void cancel()
    {
        QFETCH(QStringList, options);
        QFETCH(int, commande);
        QFETCH(int, stor);
        RunFixture f;
        QVERIFY(f.startServer(options));
        // 3000000 bytes keep the upload going well past the stall point.
        QVERIFY(writeFile(f.local(QStringLiteral("gros.png")), binaire(3000000, 4),
                          RunFixture::ilYa(10)));
        QVERIFY(writeFile(f.local(QStringLiteral("petit.htm")), "p\n", RunFixture::ilYa(20)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        bool annule = false;
        QTimer clic;
        clic.setInterval(50);
        // Polls every 50 ms and, on the first tick where the client's current command matches the
        // row, clicks the button once.
        QObject::connect(&clic, &QTimer::timeout, f.fenetre.get(), [&] {
            FtpClient *c = f.client();
            if (!annule && c && c->currentCommand() == commande) {
                annule = true;
                QTest::mouseClick(f.bouton(), Qt::LeftButton);
                // A second press while the cancelled run closes starts nothing.
                QTimer::singleShot(0, f.bouton(), [&] {
                    QCOMPARE(f.bouton()->text(), QStringLiteral("Transférer"));
                    QTest::mouseClick(f.bouton(), Qt::LeftButton);
                });
            }
        });
        clic.start();
        f.fenetre->transfert();
        QVERIFY(annule);
        QCOMPARE(f.bouton()->text(), QStringLiteral("Transférer"));
        QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
        QVERIFY(!f.serveur.serverFileExists(QStringLiteral("www/petit.htm")));
        // One scan, one server session and one heading in the run log show that the second click
        // started no new run.
        QCOMPARE(f.serveur.commands().filter(QStringLiteral("STOR ")).size(), stor);
        QCOMPARE(f.journal().count(QStringLiteral("Analyse des fichiers...")), 1);
        QCOMPARE(f.serveur.sessions().size(), 1);
        QVERIFY2(f.journalFichier().endsWith(QStringLiteral("Résultat : annulé\n")),
                 qPrintable(f.journalFichier()));
        QCOMPARE(f.journalFichier().count(QStringLiteral("=== ")), 1);
        QCOMPARE(f.fenetre->codeSortie(), 2);
    }

    void uploadTimeOutIsAlwaysAFailure()
    {
        RunFixture f;
        QVERIFY(f.startServer({QStringLiteral("--stall-on"), QStringLiteral("STOR")}));
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(10)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        // Short waits keep each stalled attempt brief, so the three time-outs end the test
        // quickly.
        DelaisFtp delais;
        delais.envoi = 600;
        delais.abandon = 1000;
        f.fenetre->setDelaisFtp(delais);
        f.fenetre->transfert();
        // Each time-out counts twice, so the third one stops the run.
        QCOMPARE(f.journal().count(QStringLiteral("\nTemps de transfert dépassé\n")), 3);
        QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
        QCOMPARE(f.fenetre->codeSortie(), 2);
    }

    // The upload wait runs from the last progress: a file that takes several
    // times the wait to send still arrives, and a server that stops reading
    // half-way is still given up.
    void uploadWaitRunsFromTheLastProgress_data()
    {
        QTest::addColumn<QStringList>("fautes");
        QTest::addColumn<int>("attente");
        QTest::addColumn<bool>("envoye");
        const auto s = [](const char *t) { return QString::fromLatin1(t); };
        // The wait must outlast the end of the upload, once the client's
        // system holds the last of it: about 1.5 MB here, 0.75 s at this pace.
        QTest::newRow("slow but steady")
            << QStringList{s("--read-limit"), s("2000000")} << 2000 << true;
        QTest::newRow("stops reading after 500 kB")
            << QStringList{s("--read-limit"), s("2000000"), s("--stall-stor-after"), s("500000")}
            << 1000 << false;
    }
    void uploadWaitRunsFromTheLastProgress()
    {
        QFETCH(QStringList, fautes);
        QFETCH(int, attente);
        QFETCH(bool, envoye);
        RunFixture f;
        QVERIFY(f.startServer(fautes));
        // At about 2 MB/s, 10000000 bytes take some 5 s, more than twice the 2000 ms wait, so the
        // slow row passes only if the wait restarts on each progress.
        const QByteArray contenu = binaire(10000000, 7);
        QVERIFY(writeFile(f.local(QStringLiteral("video.png")), contenu, RunFixture::ilYa(10)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        DelaisFtp delais;
        delais.envoi = attente;
        delais.abandon = 1000;
        f.fenetre->setDelaisFtp(delais);
        QElapsedTimer duree;
        duree.start();
        f.fenetre->transfert();
        const qint64 ms = duree.elapsed();
        const int depassements =
            f.journal().count(QStringLiteral("\nTemps de transfert dépassé\n"));
        if (envoye) {
            QVERIFY2(f.fenetre->codeSortie() == 0, qPrintable(f.journal()));
            QCOMPARE(depassements, 0);
            QVERIFY(f.serveur.serverFileContent(QStringLiteral("www/video.png")) == contenu);
            // Otherwise the case proves nothing about the wait.
            QVERIFY2(ms > 2 * delais.envoi, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        } else {
            QCOMPARE(depassements, 3);
            QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
            QCOMPARE(f.fenetre->codeSortie(), 2);
            // Three attempts, each half a second of progress, the wait and
            // the abort's.
            QVERIFY2(ms < 12000, qPrintable(QStringLiteral("%1 ms").arg(ms)));
        }
    }

    // A refusal says in French what the server would not do, with its reply.
    void refusalSaysWhy_data()
    {
        QTest::addColumn<QStringList>("fautes");
        QTest::addColumn<QString>("fichier");
        QTest::addColumn<QString>("ligne");
        QTest::addColumn<QString>("motDePasse");
        const auto s = [](const char *t) { return QString::fromUtf8(t); };
        QTest::newRow("full disk") << QStringList{s("--disk-full=452")} << s("a.htm")
                                   << s("Echec\nErreur non identifiée\nEspace disque insuffisant "
                                        "sur le serveur (réponse du serveur : 452 Insufficient "
                                        "storage space.)\n")
                                   << s("secret");
        QTest::newRow("quota") << QStringList{s("--disk-full=552")} << s("a.htm")
                               << s("Echec\nErreur non identifiée\nEspace alloué sur le serveur "
                                    "dépassé (réponse du serveur : 552 Insufficient storage "
                                    "space.)\n")
                               << s("secret");
        QTest::newRow("upload refused") << QStringList{s("--refuse-stor")} << s("a.htm")
                                        << s("Echec\nErreur non identifiée\nNom de fichier "
                                             "refusé par le serveur (réponse du serveur : 553 "
                                             "Could not create file.)\n")
                                        << s("secret");
        // A refused MKD is reported as "Erreur mkdir", with the 550 reply quoted.
        QTest::newRow("folder refused")
            << QStringList{s("--refuse-mkd")} << s("neuf/a.htm")
            << s("Erreur mkdir\nErreur non identifiée\nFichier ou dossier refusé par le serveur "
                 "(droits ou chemin) (réponse du serveur : 550 Permission denied.)\n")
            << s("secret");
        // A password of one letter, in the path and in the program's own words
        // as in the server's: masked in the server's reply only.
        QTest::newRow("one-letter password")
            << QStringList{s("--refuse-stor")} << s("neuf/page.htm")
            << s("/neuf/page.htm...Echec\nErreur non identifiée\nNom de fichier refusé par le "
                 "serveur (réponse du serveur : 553 Could not cr****at**** fil****.)\n")
            << s("e");
    }

    void refusalSaysWhy()
    {
        QFETCH(QStringList, fautes);
        QFETCH(QString, fichier);
        QFETCH(QString, ligne);
        QFETCH(QString, motDePasse);
        RunFixture f;
        // Each row runs with its own password; the one-letter "e" shows which text gets masked.
        f.serveur.setPassword(motDePasse);
        QVERIFY(f.startServer(fautes));
        QVERIFY(writeFile(f.local(fichier), "a\n", RunFixture::ilYa(10)));
        f.ouvrir({{QStringLiteral("Date"), 1000}});
        f.fenetre->transfert();
        QCOMPARE(f.fenetre->codeSortie(), 2);
        QVERIFY2(f.journal().contains(ligne), qPrintable(f.journal()));
        // The run log holds the pane as it is, paths and all.
        QVERIFY2(f.journalFichier().contains(f.journal()), qPrintable(f.journalFichier()));
    }

    // The tray's frame follows the files sent, where there is a tray to show
    // it; without one, no frame is decoded for nothing.
    void progressStatusAndTrayFrames_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void progressStatusAndTrayFrames()
    {
        QFETCH(bool, tray);
        RunFixture f;
        QVERIFY(f.startServer());
        // Zero-padded names f00 to f23, with f00 the newest, so the names and the sending order
        // agree.
        for (int i = 0; i < 24; ++i)
            QVERIFY(writeFile(f.local(QStringLiteral("f%1.htm").arg(i, 2, 10, QLatin1Char('0'))),
                              "x\n", RunFixture::ilYa(10 + i)));
        // The tray availability is forced only around ouvrir and restored before the run, so the
        // run relies on what the window saw when it was built.
        forcerTrayDisponible(tray);
        f.ouvrir();
        retablirTrayDisponible();
        QStringList messages;
        QList<int> images;
        // While files go, the status bar paints at its own pace.
        QList<bool> peinturesDifferees;
        // The log pane shows its newest line all along.
        QTextEdit *volet = f.fenetre->findChild<QTextEdit *>(QStringLiteral("journal"));
        // True when the cursor rectangle at the end of the document lies inside the visible
        // viewport.
        const auto finEnVue = [volet] {
            QTextCursor fin(volet->document());
            fin.movePosition(QTextCursor::End);
            return volet->viewport()->rect().contains(volet->cursorRect(fin));
        };
        QList<bool> voletEnBas;
        QObject::connect(f.barre(), &QStatusBar::messageChanged, f.fenetre.get(),
                         [&](const QString &m) {
                             messages << m;
                             // Sampled at each progress message: the tray frame, whether the
                             // status bar's updates are held off, and whether the end of the pane
                             // is in view.
                             if (m.endsWith(QStringLiteral("fichiers envoyés"))) {
                                 images << trayFrame(f.tray());
                                 peinturesDifferees << !f.barre()->updatesEnabled();
                                 voletEnBas << finEnVue();
                             }
                         });
        f.fenetre->transfert();
        QStringList attendus{QStringLiteral("24 fichiers à transférer")};
        QList<int> imagesAttendues;
        for (int k = 1; k <= 24; ++k) {
            attendus << QStringLiteral("%1/24 fichiers envoyés").arg(k);
            // With a tray the frame is (k - 1) / 2, so file 1 shows frame 0 and file 24 shows
            // frame 11; without a tray the icon stays on frame 0.
            imagesAttendues << (tray ? (k - 1) / 2 : 0);
        }
        QCOMPARE(messages, attendus);
        QCOMPARE(images, imagesAttendues);
        // Updates are off at every progress message and are back on once the run ends, for the
        // status bar and the progress bar alike.
        QCOMPARE(peinturesDifferees, QList<bool>(24, true));
        QVERIFY(f.barre()->updatesEnabled());
        QVERIFY(
            f.fenetre->findChild<QProgressBar *>(QStringLiteral("progression"))->updatesEnabled());
        // The tray returns to frame 0 after the run.
        QCOMPARE(trayFrame(f.tray()), 0);
        // Progress counts from 0, so 24 files end with both value and maximum at 23.
        QCOMPARE(f.fenetre->findChild<QProgressBar *>(QStringLiteral("progression"))->maximum(),
                 23);
        QCOMPARE(f.fenetre->findChild<QProgressBar *>(QStringLiteral("progression"))->value(), 23);
        QCOMPARE(voletEnBas, QList<bool>(24, true));
        // More lines than the pane shows, and the last of them in sight.
        QVERIFY(volet->verticalScrollBar()->maximum() > 0);
        QVERIFY(finEnVue());
        const QTextCursor derniere = volet->document()->find(QStringLiteral("Connexion fermée."));
        QVERIFY(!derniere.isNull());
        QVERIFY(volet->viewport()->rect().contains(volet->cursorRect(derniere)));
    }

    void nothingToSendRecordsTheRunWithoutConnecting()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(100)));
        // The recorded date is now and the file is 100 s old, so there is nothing newer: no
        // session opens, yet the run's date is still recorded.
        f.ouvrir({{QStringLiteral("Date"), QDateTime::currentSecsSinceEpoch()}});
        const qint64 avant = QDateTime::currentSecsSinceEpoch();
        f.fenetre->transfert();
        QCOMPARE(f.journal(),
                 QStringLiteral("Analyse des fichiers...Terminée!\n1 fichiers analysés\n"
                                "Aucun fichier à transférer\n"));
        QVERIFY(
            f.journalFichier().endsWith(QStringLiteral("Résultat : aucun fichier à transférer\n")));
        QCOMPARE(f.barre()->currentMessage(), QStringLiteral("0 fichiers à transférer"));
        QVERIFY(f.dateEnregistree().toLongLong() >= avant - 3);
        QVERIFY(f.serveur.commands().isEmpty());
        QCOMPARE(f.fenetre->codeSortie(), 0);
    }

    void missingLocalFolderIsAFailure()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        const QString absent = f.local(QStringLiteral("disque-debranche"));
        // The local folder setting names a folder that does not exist: the scan finds 0 files, and
        // the run fails with code 2 without connecting and keeps the date.
        f.ouvrir({{QStringLiteral("Date"), 1000}, {QStringLiteral("DosLocal"), absent}});
        f.fenetre->transfert();
        QCOMPARE(f.journal(),
                 QStringLiteral("Analyse des fichiers...Terminée!\n0 fichiers analysés\n"
                                "Dossier local introuvable : ") +
                     absent + QStringLiteral("\n"));
        QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
        QVERIFY(f.serveur.commands().isEmpty());
        QCOMPARE(f.fenetre->codeSortie(), 2);
    }
};

QTEST_MAIN(TestTransferRun)
#include "tst_transferrun.moc"
