/*
 * Checks how ouvrirSourceEnvoi opens a file for upload: small files come back as an in-memory
 * QBuffer, mid-sized ones as a QTemporaryFile scratch copy, and the largest as a plain QFile read
 * in place. The test first points the temporary folder at a private directory, so the scratch
 * files it counts are only the ones this process makes. It then checks that a copy keeps the
 * content seen at opening after the file is rewritten, and that the copy disappears with its
 * device. Further cases cover two sources open at once, a file that reports size 0 while holding
 * content, and a missing file.
 */
#include "ftp/scratchcopy.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

namespace {

QStringList scratchFiles()
{
    // Lists the files with the scratch-copy prefix in whatever QDir::tempPath returns now;
    // comparing the list before and after a source's lifetime shows whether a copy was left
    // behind.
    return QDir(QDir::tempPath()).entryList({QStringLiteral("nuvola-*")}, QDir::Files);
}

// The three kinds of device the rows expect: a QBuffer, a QTemporaryFile, or the plain QFile on
// the original path.
enum Source { Memoire, FichierTemporaire, EnPlace };

} // namespace

class TestScratchCopy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Other tests run the program beside this one, and its scratch copies and
    // instance marker live in the temporary folder: this test lists its own.
    QTemporaryDir m_tmp;

    // Builds a file of exactly size bytes, zeros from resize with a last byte of 'z', so a copy
    // can be shown to hold the original end. For size 0 nothing is written and the file stays
    // empty; an empty return means the file could not be created.
    QString make(const QString &name, qint64 size)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || !f.resize(size))
            return QString();
        f.seek(size > 0 ? size - 1 : 0);
        if (size > 0)
            f.write("z", 1);
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_tmp.isValid());
        // Both variables are set before any source is opened, so the QDir::tempPath checked just
        // below names m_tmp on Unix and on Windows alike.
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
        qputenv("TMP", QFile::encodeName(QDir::toNativeSeparators(m_tmp.path()))); // Windows
        QCOMPARE(QDir(QDir::tempPath()).canonicalPath(), QDir(m_tmp.path()).canonicalPath());
    }

    void copyOrInPlace_data()
    {
        QTest::addColumn<qint64>("taille");
        QTest::addColumn<int>("sorte");
        QTest::newRow("empty file") << qint64(0) << int(Memoire);
        QTest::newRow("small") << qint64(1000) << int(Memoire);
        // The rows sit on each side of both limits: tailleMaxCopieMemoire bytes stays in memory,
        // one byte more goes to disk, 19999999 is still copied and 20000000 is the first size read
        // in place.
        QTest::newRow("largest in memory") << tailleMaxCopieMemoire << int(Memoire);
        QTest::newRow("smallest on disk") << tailleMaxCopieMemoire + 1 << int(FichierTemporaire);
        QTest::newRow("largest copied") << qint64(19999999) << int(FichierTemporaire);
        QTest::newRow("smallest read in place") << qint64(20000000) << int(EnPlace);
    }
    void copyOrInPlace()
    {
        QFETCH(qint64, taille);
        QFETCH(int, sorte);
        const bool copie = sorte != EnPlace;
        const QString path = make(QStringLiteral("f%1.bin").arg(taille), taille);
        QVERIFY(!path.isEmpty());
        const QStringList avant = scratchFiles();
        {
            // Scoped to this block, so the device is destroyed before the scratch list is compared
            // below.
            std::unique_ptr<QIODevice> source = ouvrirSourceEnvoi(path);
            QVERIFY(source);
            QVERIFY(source->isReadable());
            QCOMPARE(source->pos(), qint64(0));
            QCOMPARE(source->size(), taille);
            // QTemporaryFile derives from QFile, so this cast also succeeds for a scratch copy;
            // its result is only read in the in-place row.
            auto *enPlace = qobject_cast<QFile *>(source.get());
            const bool surDisque = qobject_cast<QTemporaryFile *>(source.get()) != nullptr;
            QCOMPARE(qobject_cast<QBuffer *>(source.get()) != nullptr, sorte == Memoire);
            QCOMPARE(surDisque, sorte == FichierTemporaire);
            if (sorte == EnPlace)
                QCOMPARE(enPlace->fileName(), path);
            // The station rewriting the file now must not change what is sent.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("rewritten");
            f.close();
            // Only copies are checked after the rewrite, because a file read in place now holds
            // the nine new bytes.
            if (copie) {
                QCOMPARE(source->size(), taille);
                if (taille > 0) {
                    QVERIFY(source->seek(taille - 1));
                    QCOMPARE(source->read(1), QByteArray("z"));
                }
            }
        }
        QCOMPARE(scratchFiles(), avant); // the copy is gone with its device
    }

    void copiesAreUniqueAndEachHoldsItsFile()
    {
        const QString a = m_dir.filePath(QStringLiteral("a.htm"));
        const QString b = m_dir.filePath(QStringLiteral("b.htm"));
        for (const auto &[p, c] :
             {std::pair{a, QByteArray("AAA")}, std::pair{b, QByteArray("BB")}}) {
            QFile f(p);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(c);
        }
        auto sa = ouvrirSourceEnvoi(a);
        auto sb = ouvrirSourceEnvoi(b);
        QVERIFY(sa && sb);
        QCOMPARE(sa->readAll(), QByteArray("AAA"));
        QCOMPARE(sb->readAll(), QByteArray("BB"));
    }

    void contentBeyondTheSizeSeenIsSentWhole()
    {
#ifdef Q_OS_LINUX
        // The kernel reports a size of 0 for it, as for a file that grows
        // between opening and copying: the copy reads to the end anyway.
        const QString path = QStringLiteral("/proc/self/cmdline");
        QFile direct(path);
        QVERIFY(direct.open(QIODevice::ReadOnly));
        QCOMPARE(direct.size(), qint64(0));
        const QByteArray attendu = direct.readAll();
        QVERIFY(attendu.size() > 1);
        auto source = ouvrirSourceEnvoi(path);
        QVERIFY(source);
        QCOMPARE(source->readAll(), attendu);
#else
        QSKIP("needs a file whose reported size is below its content");
#endif
    }

    void missingFileCannotBeOpened()
    {
        QVERIFY(!ouvrirSourceEnvoi(m_dir.filePath(QStringLiteral("absent.htm"))));
    }
};

QTEST_GUILESS_MAIN(TestScratchCopy)
#include "tst_scratchcopy.moc"
