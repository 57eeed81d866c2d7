/*
 * Exercises JournalExecution, a run log kept at a file path: commencer writes a run's heading,
 * ecrire appends text pieces to the file as they come, terminer writes the outcome line, and
 * texteRun returns the current run's text held in memory. Each test slot gets a fresh temporary
 * folder from init, builds a journal on a path inside it, and compares the file read back through
 * lire with texts built from entete, ligne and fixed outcome strings. Other slots plant files or
 * folders first, to check rotation into cheminAncien once the log passes tailleMax, continuation
 * headings, partial lines left by killed runs, and paths that cannot be written.
 */
#include "ftp/journalexecution.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using Issue = JournalExecution::Issue;
// Registers Issue with the meta-type system so it can be a QTest data column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(JournalExecution::Issue)

namespace {

// Read back in text mode, so the comparisons hold on Windows' CRLF too.
QString lire(const QString &chemin)
{
    QFile f(chemin);
    // When the file cannot be opened, returns a marker text that differs from every expected log,
    // including an empty one, so a missing file fails the comparison instead of matching "".
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return QStringLiteral("<absent>");
    return QString::fromUtf8(f.readAll());
}

QDateTime debut()
{
    // A fixed start time makes each heading text predictable; runsAreAppended adds 300 seconds to
    // it to get the later 14:10:03 heading.
    return QDateTime(QDate(2026, 12, 8), QTime(14, 5, 3));
}

QString entete(bool modeAuto)
{
    // The expected heading as commencer writes it for the fixed start; only the mode words differ
    // between automatic and interactive runs.
    return modeAuto ? QStringLiteral("=== 08/12/2026 14:05:03 — transfert automatique ===\n")
                    : QStringLiteral("=== 08/12/2026 14:05:03 — transfert interactif ===\n");
}

// One line of 100 characters with its "\n".
QString ligne(int numero)
{
    // Worked example: ligne(7) gives "Envoi 000007 " (13 characters, the number zero-padded to 6
    // digits), padded with dots to 99 characters, and the newline makes 100. Numbers up to 999999
    // keep that length, so file sizes in the tests can be counted in hundreds of bytes.
    return QStringLiteral("Envoi %1 ")
               .arg(numero, 6, 10, QLatin1Char('0'))
               .leftJustified(99, QLatin1Char('.')) +
           QLatin1Char('\n');
}

} // namespace

// Each slot runs between init and cleanup, so files made by one slot never reach the next.
class TestRunLog : public QObject
{
    Q_OBJECT

    QTemporaryDir *m_dir = nullptr;
    // Path of the log inside the current temporary folder, set again by init for each slot.
    QString m_log;

    // Whole lines up to near the bound, then one unfinished line that passes
    // it: the outcome, at no line start, stays in the same file.
    void remplirAuDela(JournalExecution &journal)
    {
        // Each line adds 100 bytes, so the loop stops with the size between tailleMax - 199 and
        // tailleMax - 100, still under the bound, so no rotation happens yet.
        for (int i = 0; QFileInfo(m_log).size() <= JournalExecution::tailleMax - 200; ++i)
            journal.ecrire(ligne(i));
        const qint64 reste = JournalExecution::tailleMax - QFileInfo(m_log).size() + 1;
        // Worked example: if the file stands at tailleMax - 150, reste is 151 and the file ends at
        // tailleMax + 1, one byte past the bound, with the '+' run left as an unfinished line.
        // Each '+' is one byte in UTF-8, so characters and bytes match here.
        journal.ecrire(QString(reste, QLatin1Char('+')));
        QVERIFY(QFileInfo(m_log).size() > JournalExecution::tailleMax);
    }

private slots:
    void init()
    {
        // A new temporary folder per slot; deleting it in cleanup removes it together with its
        // contents.
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_log = m_dir->filePath(QStringLiteral("Nuvola.log"));
    }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    void headingAndOutcome_data()
    {
        QTest::addColumn<bool>("modeAuto");
        QTest::addColumn<Issue>("issue");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("resultat");
        // Interactive rows pass -1, and their outcome carries no exit code; automatic rows append
        // the code given to terminer.
        QTest::newRow("interactive success")
            << false << Issue::Reussi << -1 << QStringLiteral("Résultat : transfert réussi\n");
        QTest::newRow("interactive nothing")
            << false << Issue::RienAEnvoyer << -1
            << QStringLiteral("Résultat : aucun fichier à transférer\n");
        QTest::newRow("interactive failure")
            << false << Issue::Echec << -1 << QStringLiteral("Résultat : échec\n");
        QTest::newRow("interactive cancel")
            << false << Issue::Annule << -1 << QStringLiteral("Résultat : annulé\n");
        QTest::newRow("automatic success")
            << true << Issue::Reussi << 0
            << QStringLiteral("Résultat : transfert réussi (code de sortie 0)\n");
        QTest::newRow("automatic nothing")
            << true << Issue::RienAEnvoyer << 0
            << QStringLiteral("Résultat : aucun fichier à transférer (code de sortie 0)\n");
        QTest::newRow("automatic failure")
            << true << Issue::Echec << 2 << QStringLiteral("Résultat : échec (code de sortie 2)\n");
        QTest::newRow("automatic stopped")
            << true << Issue::Annule << 2
            << QStringLiteral("Résultat : annulé (code de sortie 2)\n");
    }
    void headingAndOutcome()
    {
        QFETCH(bool, modeAuto);
        QFETCH(Issue, issue);
        QFETCH(int, code);
        QFETCH(QString, resultat);
        JournalExecution journal(m_log);
        // The heading reaches the file at commencer, before any text or outcome.
        journal.commencer(debut(), modeAuto);
        QCOMPARE(lire(m_log), entete(modeAuto));
        journal.ecrire(QStringLiteral("Connexion au serveur\n"));
        journal.terminer(issue, code);
        const QString attendu =
            entete(modeAuto) + QStringLiteral("Connexion au serveur\n") + resultat;
        QCOMPARE(lire(m_log), attendu);
        // The file held nothing before this run, so the in-memory text of the run must match the
        // file exactly.
        QCOMPARE(journal.texteRun(), attendu);
    }

    void textsAppendedAsTheyCome_data()
    {
        QTest::addColumn<QStringList>("textes");
        QTest::addColumn<QString>("corps");
        QTest::newRow("whole lines") << QStringList{QStringLiteral("a\n"), QStringLiteral("b\n")}
                                     << QStringLiteral("a\nb\n");
        QTest::newRow("partial line completed")
            << QStringList{QStringLiteral("Envoi de index.htm ... "), QStringLiteral("OK\n")}
            << QStringLiteral("Envoi de index.htm ... OK\n");
        QTest::newRow("three pieces")
            << QStringList{QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z\n")}
            << QStringLiteral("xyz\n");
        // An unfinished last line is ended with a newline before the outcome, so the outcome
        // always starts a line.
        QTest::newRow("unfinished line ended before the outcome")
            << QStringList{QStringLiteral("a\n"), QStringLiteral("Envoi en cours")}
            << QStringLiteral("a\nEnvoi en cours\n");
        // Empty pieces add nothing to the body.
        QTest::newRow("empty texts")
            << QStringList{QString(), QStringLiteral("a\n"), QString()} << QStringLiteral("a\n");
        QTest::newRow("blank lines kept")
            << QStringList{QStringLiteral("\n\n"), QStringLiteral("a\n")}
            << QStringLiteral("\n\na\n");
        QTest::newRow("accents") << QStringList{QStringLiteral("Dossier « été » créé\n")}
                                 << QStringLiteral("Dossier « été » créé\n");
        // The carriage return before the newline does not appear in the expected body.
        QTest::newRow("CRLF given")
            << QStringList{QStringLiteral("221 Bye\r\n")} << QStringLiteral("221 Bye\n");
    }
    void textsAppendedAsTheyCome()
    {
        QFETCH(QStringList, textes);
        QFETCH(QString, corps);
        JournalExecution journal(m_log);
        journal.commencer(debut(), false);
        for (const QString &t : textes)
            journal.ecrire(t);
        journal.terminer(Issue::Echec, -1);
        QCOMPARE(lire(m_log), entete(false) + corps + QStringLiteral("Résultat : échec\n"));
    }

    void eachTextReachesTheDiskAtOnce()
    {
        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        // Text without a newline is still written out by ecrire itself, not held back until the
        // line ends.
        journal.ecrire(QStringLiteral("Connexion"));
        // No outcome yet: a run killed now leaves this.
        QCOMPARE(lire(m_log), entete(true) + QStringLiteral("Connexion"));
        journal.ecrire(QStringLiteral(" établie\n"));
        QCOMPARE(lire(m_log), entete(true) + QStringLiteral("Connexion établie\n"));
    }

    void fileIsUtf8()
    {
        JournalExecution journal(m_log);
        journal.commencer(debut(), false);
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is opened without text mode, so the check runs against the raw bytes of the
        // heading exactly as commencer encoded them.
        QVERIFY(f.readAll().contains("\xe2\x80\x94 transfert interactif"));
    }

    void killedRunLeftAPartialLine()
    {
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Plants a log from an earlier run that stopped mid-line, with no newline after its last
        // text.
        f.write("=== ancien ===\nEnvoi de a.htm");
        f.close();
        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        // commencer ends the dangling line before its heading so the new run starts on a line of
        // its own. That newline is not part of texteRun.
        QCOMPARE(lire(m_log), QStringLiteral("=== ancien ===\nEnvoi de a.htm\n") + entete(true));
        QCOMPARE(journal.texteRun(), entete(true));
    }

    void runsAreAppended()
    {
        {
            JournalExecution journal(m_log);
            journal.commencer(debut(), true);
            // The inner scope destroys the first journal before a second one opens the same path,
            // as two separate program runs would.
            journal.terminer(Issue::RienAEnvoyer, 0);
        }
        JournalExecution journal(m_log);
        journal.commencer(debut().addSecs(300), true);
        journal.ecrire(QStringLiteral("x\n"));
        journal.terminer(Issue::Reussi, 0);
        const QString second =
            QStringLiteral("=== 08/12/2026 14:10:03 — transfert automatique ===\n"
                           "x\nRésultat : transfert réussi (code de sortie 0)\n");
        QCOMPARE(lire(m_log),
                 entete(true) +
                     QStringLiteral("Résultat : aucun fichier à transférer (code de sortie 0)\n") +
                     second);
        // texteRun holds only the second run, though the file holds both.
        QCOMPARE(journal.texteRun(), second);
    }

    void texteRunHoldsOnlyTheCurrentRun()
    {
        JournalExecution journal(m_log);
        journal.commencer(debut(), false);
        journal.ecrire(QStringLiteral("premier\n"));
        journal.terminer(Issue::Reussi, -1);
        // A second commencer on the same object starts texteRun afresh from its heading.
        journal.commencer(debut(), false);
        journal.ecrire(QStringLiteral("second"));
        QCOMPARE(journal.texteRun(), entete(false) + QStringLiteral("second"));
        journal.terminer(Issue::Annule, -1);
        QCOMPARE(journal.texteRun(), entete(false) + QStringLiteral("second\nRésultat : annulé\n"));
    }

    void rotationKeepsOneOlderCopy()
    {
        const QString ancien = m_dir->filePath(QStringLiteral("Nuvola.log.1"));
        QString premier;
        {
            JournalExecution journal(m_log);
            // The older copy's path is the log path with ".1" appended.
            QCOMPARE(journal.cheminAncien(), ancien);
            journal.commencer(debut(), true);
            remplirAuDela(journal);
            // The outcome follows the unfinished '+' line, so no rotation occurs inside this run
            // even though the file is now past the bound.
            journal.terminer(Issue::Reussi, 0);
            premier = lire(m_log);
        }
        // terminer does not rotate: the oversized file stays whole until the next commencer.
        QVERIFY(!QFile::exists(ancien));

        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        journal.terminer(Issue::RienAEnvoyer, 0);
        const QString petit =
            entete(true) +
            QStringLiteral("Résultat : aucun fichier à transférer (code de sortie 0)\n");
        // The next commencer found a file past the bound, moved it to the older copy and started a
        // new log holding only this run.
        QCOMPARE(lire(m_log), petit);
        QCOMPARE(lire(ancien), premier);

        // A second rotation replaces the older copy.
        journal.commencer(debut(), false);
        remplirAuDela(journal);
        journal.terminer(Issue::Echec, -1);
        const QString deuxieme = lire(m_log);
        // petit was under the bound, so the second run was appended to it before filling it past
        // the bound.
        QVERIFY(deuxieme.startsWith(petit + entete(false)));
        journal.commencer(debut(), true);
        // This commencer rotates again: the older copy is overwritten with the two-run log, and
        // the first oversized log is gone.
        QCOMPARE(lire(m_log), entete(true));
        QCOMPARE(lire(ancien), deuxieme);
        // After rotation, only the log and one older copy remain in the folder.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 (QStringList{QStringLiteral("Nuvola.log"), QStringLiteral("Nuvola.log.1")}));
    }

    void rotationInTheMiddleOfARunLosesNothing_data()
    {
        QTest::addColumn<int>("avant"); // bytes of older runs already in the file
        QTest::addColumn<int>("lignes");
        // avant is the byte size planted before the run; at 20 bytes short of the bound, the
        // heading alone passes it.
        QTest::newRow("bound passed by the heading") << int(JournalExecution::tailleMax) - 20 << 5;
        // At 450 bytes short, a few 100-byte lines pass the bound in the middle of the run.
        QTest::newRow("bound passed after a few lines")
            << int(JournalExecution::tailleMax) - 450 << 20;
        // 12000 lines are 1,200,000 bytes of text within one run, which the slot's own comments
        // expect to rotate twice.
        QTest::newRow("two rotations in one run")
            << int(JournalExecution::tailleMax) - 450 << 12000;
    }
    void rotationInTheMiddleOfARunLosesNothing()
    {
        QFETCH(int, avant);
        QFETCH(int, lignes);
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // avant - 1 filler bytes plus a newline make the planted content exactly avant bytes,
        // ending on a whole line.
        const QByteArray ancienRun = QByteArray(avant - 1, 'x') + '\n';
        f.write(ancienRun);
        f.close();

        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        for (int i = 0; i < lignes; ++i) {
            journal.ecrire(ligne(i));
            // On the disk before ecrire() returns, even while the file is held open.
            if (i < 50 || i % 1000 == 0)
                QVERIFY2(lire(m_log).endsWith(ligne(i)), QByteArray::number(i));
        }
        // A line given in two pieces at the end must stay together in the final log, with the
        // outcome after it.
        journal.ecrire(QStringLiteral("/fin.htm..."));
        journal.ecrire(QStringLiteral("Envoyé\n"));
        journal.terminer(Issue::Reussi, 0);

        const QString suite =
            QStringLiteral("=== 08/12/2026 14:05:03 — transfert automatique (suite) ===\n");
        QString ancien = lire(journal.cheminAncien());
        QString nouveau = lire(m_log);
        // A rotation inside a run starts the new log with a continuation heading that carries the
        // run's start time.
        QVERIFY2(nouveau.startsWith(suite), qPrintable(nouveau.left(200)));
        nouveau.remove(0, suite.size());
        // After one rotation the older copy begins with the planted older runs; after two, it
        // begins with a continuation heading of its own.
        if (ancien.startsWith(suite))
            ancien.remove(0, suite.size()); // the older copy is itself a continuation
        else if (ancien.startsWith(QString::fromLatin1(ancienRun)))
            ancien.remove(0, ancienRun.size());
        else
            QFAIL("the older copy holds neither the older runs nor a continuation");
        // Two rotations drop the first part of the run with the oldest copy;
        // otherwise both files together hold the whole run, once.
        if (lignes < 10000) {
            // With the headings and older runs removed, the older copy and the new log
            // concatenated give the run exactly as texteRun holds it, with no line lost or
            // doubled.
            QCOMPARE(ancien + nouveau, journal.texteRun());
        } else {
            // With two rotations the start of the run is gone from disk, so only a tail is
            // checked, and that tail must exceed half of tailleMax.
            QVERIFY(journal.texteRun().endsWith(ancien + nouveau));
            QVERIFY(ancien.size() + nouveau.size() > JournalExecution::tailleMax / 2);
        }
        QVERIFY(nouveau.endsWith(
            QStringLiteral("/fin.htm...Envoyé\nRésultat : transfert réussi (code de sortie 0)\n")));
    }

    void logMovedAwayBetweenRunsIsStartedAgain()
    {
        JournalExecution journal(m_log);
        journal.commencer(debut(), false);
        journal.ecrire(QStringLiteral("premier\n"));
        journal.terminer(Issue::Reussi, -1);
        const QString deplace = m_dir->filePath(QStringLiteral("archive.log"));
        // The log is moved away, outside the journal, between two runs of the same object.
        QVERIFY(QFile::rename(m_log, deplace));
        journal.commencer(debut(), false);
        journal.ecrire(QStringLiteral("second\n"));
        // The second run writes to a new file at the original path, not after the moved file.
        QCOMPARE(lire(m_log), entete(false) + QStringLiteral("second\n"));
        journal.terminer(Issue::Reussi, -1);
        // The moved file holds only the first run, with no text of the second.
        QCOMPARE(lire(deplace),
                 entete(false) + QStringLiteral("premier\nRésultat : transfert réussi\n"));
    }

    void noRotationAtTheBound()
    {
        // Only a file past 1 MiB is rotated.
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // tailleMax - 1 bytes plus a newline make a file of exactly tailleMax bytes.
        f.write(QByteArray(JournalExecution::tailleMax - 1, 'x') + '\n');
        f.close();
        QCOMPARE(QFileInfo(m_log).size(), JournalExecution::tailleMax);
        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        // A file exactly at the bound is not rotated; the heading is appended, and now the file is
        // past the bound.
        QVERIFY(!QFile::exists(journal.cheminAncien()));
        journal.commencer(debut(), true);
        // The next commencer finds the file past the bound and rotates it.
        QVERIFY(QFile::exists(journal.cheminAncien()));
        QCOMPARE(lire(m_log), entete(true));
    }

    void longRunRotatesBetweenLines()
    {
        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        qint64 plusGrand = 0;
        // 30000 lines of 100 bytes are about 3,000,000 bytes, forcing several rotations during one
        // run.
        for (int i = 0; i < 30000; ++i) { // 3 MB of lines
            journal.ecrire(ligne(i));
            plusGrand = qMax(plusGrand, QFileInfo(m_log).size());
        }
        journal.terminer(Issue::Reussi, 0);
        // The check allows the file at most 200 bytes past the bound at any moment, about one line
        // and a heading.
        QVERIFY2(plusGrand <= JournalExecution::tailleMax + 200, QByteArray::number(plusGrand));
        const QString suite =
            QStringLiteral("=== 08/12/2026 14:05:03 — transfert automatique (suite) ===\n");
        const QString nouveau = lire(m_log);
        // The current log begins with a continuation heading followed by a whole line, never a
        // line cut in two.
        QVERIFY(nouveau.startsWith(suite + QStringLiteral("Envoi ")));
        QVERIFY(nouveau.endsWith(
            ligne(29999) + QStringLiteral("Résultat : transfert réussi (code de sortie 0)\n")));
        const QString ancien = lire(journal.cheminAncien());
        // The older copy is itself a continuation, since the first heading left with an earlier
        // rotation, and it ends on a whole line.
        QVERIFY(ancien.startsWith(suite));
        QVERIFY(ancien.endsWith(QLatin1Char('\n')));
        // The run in memory is whole.
        QCOMPARE(journal.texteRun().count(QLatin1Char('\n')), 30002);
    }

    void endlessLineStillBounded()
    {
        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        // Pieces of 10000 characters with no newline: 300 of them make about 3,000,000 bytes in a
        // single unfinished line.
        const QString morceau(10000, QLatin1Char('z'));
        qint64 plusGrand = 0;
        for (int i = 0; i < 300; ++i) {
            journal.ecrire(morceau);
            plusGrand = qMax(plusGrand, QFileInfo(m_log).size());
        }
        // The file stays within twice tailleMax plus one piece and a heading, and an older copy
        // exists, so the endless line was still rotated.
        QVERIFY2(plusGrand <= 2 * JournalExecution::tailleMax + morceau.size() + 200,
                 QByteArray::number(plusGrand));
        QVERIFY(QFile::exists(journal.cheminAncien()));
    }

    void folderInTheWayOfTheOlderCopy()
    {
        // The older copy cannot be made: the log starts afresh rather than
        // grow without bound, and the folder is left alone.
        const QString ancien = m_dir->filePath(QStringLiteral("Nuvola.log.1"));
        // A folder with a file inside takes the older copy's name, so the log cannot be moved
        // there.
        QVERIFY(QDir().mkpath(ancien));
        QFile garde(ancien + QStringLiteral("/garde.txt"));
        QVERIFY(garde.open(QIODevice::WriteOnly));
        garde.write("garde");
        garde.close();
        QFile f(m_log);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // tailleMax + 11 bytes puts the log past the bound, so commencer tries to rotate.
        f.write(QByteArray(JournalExecution::tailleMax + 10, 'x') + '\n');
        f.close();

        JournalExecution journal(m_log);
        journal.commencer(debut(), true);
        journal.terminer(Issue::Reussi, 0);
        // The old content is dropped, and the log holds only this run.
        QCOMPARE(lire(m_log),
                 entete(true) + QStringLiteral("Résultat : transfert réussi (code de sortie 0)\n"));
        QVERIFY(QFileInfo(ancien).isDir());
        QCOMPARE(lire(ancien + QStringLiteral("/garde.txt")), QStringLiteral("garde"));
    }

    void unwritableLogCostsNothingElse_data()
    {
        QTest::addColumn<QString>("relatif");
        // In this row, the log path itself is the folder made below.
        QTest::newRow("folder in the way") << QStringLiteral("Nuvola.log");
        // In this row, the log's parent is the plain file made below, so the path cannot be
        // created.
        QTest::newRow("file in the way of the folder") << QStringLiteral("fichier/Nuvola.log");
    }
    void unwritableLogCostsNothingElse()
    {
        QFETCH(QString, relatif);
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Nuvola.log")));
        QFile bloc(m_dir->filePath(QStringLiteral("fichier")));
        QVERIFY(bloc.open(QIODevice::WriteOnly));
        bloc.close();
        // The listing is taken before the journal is built, so any new entry, hidden or not, shows
        // up as a difference.
        const QStringList avant =
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        JournalExecution journal(m_dir->filePath(relatif));
        journal.commencer(debut(), true);
        journal.ecrire(QStringLiteral("/a.htm..."));
        journal.ecrire(QStringLiteral("Echec\n"));
        journal.terminer(Issue::Echec, 2);

        // A log that cannot be written still keeps the whole run in memory.
        QCOMPARE(journal.texteRun(),
                 entete(true) + QStringLiteral("/a.htm...Echec\n"
                                               "Résultat : échec (code de sortie 2)\n"));
        QCOMPARE(
            QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            avant);
        QVERIFY(QFileInfo(m_dir->filePath(QStringLiteral("Nuvola.log"))).isDir());
        // The blocking file stays empty: nothing was written into it.
        QCOMPARE(QFileInfo(m_dir->filePath(QStringLiteral("fichier"))).size(), 0);
    }

    void missingFolderIsCreated()
    {
        const QString chemin = m_dir->filePath(QStringLiteral("neuf/sous/Nuvola.log"));
        // The parent folders neuf and sous do not exist yet; commencer creates them.
        JournalExecution journal(chemin);
        journal.commencer(debut(), false);
        QCOMPARE(lire(chemin), entete(false));
    }

    void readableByItsOwnerOnly()
    {
#ifdef Q_OS_UNIX
        JournalExecution journal(m_log);
        journal.commencer(debut(), false);
        const QFileDevice::Permissions autres = QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                QFileDevice::ReadOther | QFileDevice::WriteOther;
        // No group or other read or write bit may be set on the log.
        QCOMPARE(QFileInfo(m_log).permissions() & autres, QFileDevice::Permissions());
#else
        QSKIP("permissions of the Unix kind only");
#endif
    }
};

// Runs the slots under a core application with no GUI; the moc include is needed because
// TestRunLog is declared with Q_OBJECT inside this .cpp file.
QTEST_GUILESS_MAIN(TestRunLog)
#include "tst_runlog.moc"
