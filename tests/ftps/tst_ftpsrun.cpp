// Whole runs through the real window with "Connexion sécurisée (FTPS)" on:
// the tree over TLS, certificates the user is asked about, a remembered
// certificate that changes, and a server that has no TLS.
#include "runfixture.h"
#include "sanspassedroit.h"
#include "testcertificates.h"
#include "testvsftpd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSslSocket>
#include <QTest>
#include <QTimer>

namespace {

// TLS mandatory on the control and data connections, as most hosts set it.
QStringList tlsArgs(const TestCertificates &certs, const QString &name)
{
    // Adds a flag to the server's TLS arguments so the control and data connections both need TLS;
    // name picks the certificate the test server presents, such as "good", "selfsigned",
    // "expired", "wrongname" or "selfsigned2" below.
    return TestFtpServer::tlsArgs(certs, name) << QStringLiteral("--tls-required");
}

// Returns every file below racine, at any depth, as a path relative to racine, sorted so that two
// trees compare equal whatever order the iterator visits them in; an empty folder gives an empty
// list.
QStringList arbre(const QString &racine)
{
    QStringList fichiers;
    QDirIterator it(racine, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        fichiers << QDir(racine).relativeFilePath(it.next());
    fichiers.sort();
    return fichiers;
}

// Reads the fingerprint straight from the settings file, so a check sees what was written to disk
// rather than what the window holds; an absent key gives an empty string, which the tests read as
// "nothing recorded".
QString empreinteEnregistree()
{
    QSettings s(settingsFilePath(), QSettings::IniFormat);
    return s.value(QStringLiteral("Config/FTPSEmpreinte")).toString();
}

// Answers the certificate question when it comes, and keeps what it said.
struct RepondeurCertificat
{
    // Chooses which button is clicked: the trust button when true, the refuse button otherwise.
    bool confiance = false;
    // Counts the dialogs answered over the responder's whole life, so a second run in the same
    // test that asks nothing leaves it unchanged.
    int questions = 0;
    // Main text and informative text of the last dialog, joined by a newline, so one contains()
    // covers the reason, the fingerprint and any warning.
    QString texte;
    // Polls every 20 ms: the certificate question is a modal dialog opened inside transfert(), so
    // only something driven by the event loop, like this timer, can answer it before transfert()
    // returns.
    QTimer minuterie;

    explicit RepondeurCertificat(bool accepter) : confiance(accepter)
    {
        minuterie.setInterval(20);
        QObject::connect(&minuterie, &QTimer::timeout, [this] {
            // Any tick with no modal box, or with a box of another object name, does nothing, so
            // other message boxes are left for the run to handle.
            auto *boite = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!boite || boite->objectName() != QLatin1String("dialogueCertificat"))
                return;
            ++questions;
            texte = boite->text() + QLatin1Char('\n') + boite->informativeText();
            const QString nom =
                confiance ? QStringLiteral("boutonConfiance") : QStringLiteral("boutonRefus");
            // The dialog must hold a button with this object name; the click closes the question
            // and lets transfert() go on.
            boite->findChild<QAbstractButton *>(nom)->click();
        });
        // The timer runs from construction, so the responder must exist before transfert() is
        // called, and it answers every question until it goes out of scope.
        minuterie.start();
    }
};

} // namespace

class TestFtpsRun : public QObject
{
    Q_OBJECT

    TestCertificates m_certs;

private slots:
    void initTestCase()
    {
        Q_INIT_RESOURCE(nuvola);
        // Without a TLS backend no test here can connect, so the whole class is skipped.
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS backend");
        // On failure the message carries the certificate helper's error text.
        QVERIFY2(m_certs.isValid(), qPrintable(m_certs.errorString()));
        // The test authority stands for the system's: the window uses the
        // toolkit's default configuration.
        QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
        // Certificates signed by the test authority, such as "good", then verify with no question
        // asked; the others still fail verification and reach the dialog.
        conf.addCaCertificates(m_certs.caPath());
        QSslConfiguration::setDefaultConfiguration(conf);
    }

    void wholeTreeArrivesOverTls()
    {
        RunFixture f;
        QVERIFY2(f.startServer(tlsArgs(m_certs, QStringLiteral("good"))),
                 qPrintable(f.serveur.errorString()));
        const qint64 t = RunFixture::ilYa(60);
        // 200000 bytes whose values change along the file, so lost, repeated or reordered blocks
        // on the TLS data connection show in the content comparison below.
        QByteArray image(200000, Qt::Uninitialized);
        for (int i = 0; i < image.size(); ++i)
            image[i] = char((i * 31) ^ (i >> 7));
        QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), "<p>météo</p>\n", t));
        QVERIFY(writeFile(f.local(QStringLiteral("radar.png")), image, t));
        // An accented folder two levels down checks that non-ASCII names and nested folders are
        // created over the secure connection.
        QVERIFY(writeFile(f.local(QStringLiteral("2026/déc/jour.htm")), "froid\n", t));
        // A second binary file of another length, cut from the same pattern.
        QVERIFY(writeFile(f.local(QStringLiteral("2026/déc/jour.png")), image.left(999), t));
        // Only the FTPS option is set; every other setting keeps the fixture's value.
        f.ouvrir({{QStringLiteral("FTPS"), 1}});
        f.fenetre->transfert();
        // Exit code 0 means the run succeeded.
        QCOMPARE(f.fenetre->codeSortie(), 0);
        const QString www = f.serveur.serverFilePath(QStringLiteral("www"));
        const QStringList envoyes = arbre(www);
        // The server's tree must hold exactly the local files, no more and no fewer, before their
        // contents are compared one by one.
        QCOMPARE(envoyes, arbre(f.local()));
        for (const QString &rel : envoyes) {
            QFile local(f.local(rel));
            QVERIFY(local.open(QIODevice::ReadOnly));
            QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/") + rel), local.readAll());
        }
        // Only the "TLS 1." prefix is checked so that any 1.x version the backend negotiates
        // passes; the same line must reach both the window's log and the log file.
        QVERIFY2(f.journal().contains(QStringLiteral("Connexion chiffrée (TLS 1.")),
                 qPrintable(f.journal()));
        QVERIFY(f.journalFichier().contains(QStringLiteral("Connexion chiffrée (TLS 1.")));
        const QStringList commandes = f.serveur.commands();
        // AUTH TLS must be the very first command, before any login, and PROT P shows the data
        // connections were protected too.
        QCOMPARE(commandes.first(), QStringLiteral("AUTH TLS"));
        QVERIFY(commandes.contains(QStringLiteral("PROT P")));
        // A successful run records its date; no fingerprint is stored because a certificate that
        // verified was never asked about.
        QVERIFY(!f.dateEnregistree().isEmpty());
        QVERIFY(empreinteEnregistree().isEmpty());
    }

    void wholeTreeArrivesOnVsftpd()
    {
        // A server that insists on the data connections resuming the session.
        TestVsftpd vsftpd;
        // Skips rather than fails when the vsftpd server cannot be started on this machine.
        if (!vsftpd.start(m_certs.path(QStringLiteral("good")),
                          m_certs.keyPath(QStringLiteral("good"))))
            QSKIP(qPrintable(vsftpd.errorString()));
        RunFixture f;
        const qint64 t = RunFixture::ilYa(60);
        // Six pages spread over d0, d1 and d2 by i % 3, each of 3000 + 5000·i bytes of its own
        // letter; for i = 5 that is d2/page5.htm, 28000 bytes of 'f'.
        for (int i = 0; i < 6; ++i)
            QVERIFY(writeFile(f.local(QStringLiteral("d%1/page%2.htm").arg(i % 3).arg(i)),
                              QByteArray(3000 + i * 5000, char('a' + i)), t));
        QVERIFY(writeFile(f.local(QStringLiteral("radar.png")), QByteArray(90000, '\x7f'), t));
        // The fixture's own server is not started here: port, user, password and remote folder
        // point the window at vsftpd.
        f.ouvrir({{QStringLiteral("FTPS"), 1},
                  {QStringLiteral("Port"), vsftpd.port()},
                  {QStringLiteral("Utilisateur"), vsftpd.user()},
                  {QStringLiteral("Pass"), vsftpd.password()},
                  {QStringLiteral("DosServeur"), vsftpd.uploadFolder()}});
        f.fenetre->transfert();
        // QVERIFY2 rather than QCOMPARE so that a failure prints the run's log.
        QVERIFY2(f.fenetre->codeSortie() == 0, qPrintable(f.journal()));
        const QStringList envoyes = arbre(vsftpd.uploadPath());
        QCOMPARE(envoyes, arbre(f.local()));
        for (const QString &rel : envoyes) {
            QFile local(f.local(rel)), distant(vsftpd.uploadPath() + QLatin1Char('/') + rel);
            QVERIFY(local.open(QIODevice::ReadOnly));
            QVERIFY(distant.open(QIODevice::ReadOnly));
            QCOMPARE(distant.readAll(), local.readAll());
        }
    }

    void certificateTheUserIsAskedAbout_data()
    {
        // Each row gives the certificate the server presents, the user's answer, and a piece of
        // text the question must show.
        QTest::addColumn<QString>("cert");
        QTest::addColumn<bool>("confiance");
        QTest::addColumn<QString>("raison");
        const QString autoSigne = QStringLiteral("auto-signé");
        const QString expire = QStringLiteral("certificat expiré");
        const QString autreNom = QStringLiteral("autre nom que « 127.0.0.1 »");
        QTest::newRow("self-signed, trusted") << QStringLiteral("selfsigned") << true << autoSigne;
        QTest::newRow("self-signed, refused") << QStringLiteral("selfsigned") << false << autoSigne;
        QTest::newRow("expired, refused") << QStringLiteral("expired") << false << expire;
        QTest::newRow("expired, trusted") << QStringLiteral("expired") << true << expire;
        QTest::newRow("another host's, refused")
            << QStringLiteral("wrongname") << false << autreNom;
    }

    void certificateTheUserIsAskedAbout()
    {
        QFETCH(QString, cert);
        QFETCH(bool, confiance);
        QFETCH(QString, raison);
        RunFixture f;
        // The server presents the row's certificate, which fails verification and so leads to the
        // question.
        QVERIFY2(f.startServer(tlsArgs(m_certs, cert)), qPrintable(f.serveur.errorString()));
        QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), "bonjour\n", RunFixture::ilYa(60)));
        // A date of 1000 is stored beforehand so a refused run can be shown to leave it untouched.
        f.ouvrir({{QStringLiteral("FTPS"), 1}, {QStringLiteral("Date"), 1000}});
        RepondeurCertificat repondeur(confiance);
        f.fenetre->transfert();
        // Exactly one question per run, whatever the answer.
        QCOMPARE(repondeur.questions, 1);
        const QString empreinte = m_certs.fingerprint(cert);
        // The question must show the reason for the failure and the certificate's fingerprint as
        // the certificate helper computes it.
        QVERIFY2(repondeur.texte.contains(raison), qPrintable(repondeur.texte));
        QVERIFY2(repondeur.texte.contains(empreinte), qPrintable(repondeur.texte));
        // "Attention" marks a remembered certificate that changed, as
        // rememberedCertificateThatChangesIsAskedAgain checks; a first question must not carry it.
        QVERIFY(!repondeur.texte.contains(QStringLiteral("Attention")));
        // This log line is expected in both branches, whatever the user answers.
        QVERIFY2(f.journal().contains(QStringLiteral("Certificat du serveur refusé")),
                 qPrintable(f.journal()));
        if (confiance) {
            QCOMPARE(f.fenetre->codeSortie(), 0);
            // Trusting records the fingerprint in the settings exactly as the certificate helper
            // reports it.
            QCOMPARE(empreinteEnregistree(), empreinte);
            QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/index.htm")),
                     QByteArray("bonjour\n"));
            QVERIFY(f.journal().contains(QStringLiteral("Certificat accepté")));
            // Accepted from now on without a question.
            QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), "encore\n",
                              QDateTime::currentSecsSinceEpoch() + 5));
            f.fenetre->transfert();
            // Still one question: the recorded fingerprint lets the second connection through
            // without asking.
            QCOMPARE(repondeur.questions, 1);
            QCOMPARE(f.fenetre->codeSortie(), 0);
            QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/index.htm")),
                     QByteArray("encore\n"));
        } else {
            // Exit code 2 on refusal, with no fingerprint stored and the old date kept.
            QCOMPARE(f.fenetre->codeSortie(), 2);
            QVERIFY(empreinteEnregistree().isEmpty());
            QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
            QVERIFY(!f.serveur.serverFileExists(QStringLiteral("www/index.htm")));
            // The login command never reaches the server: a refusal ends the connection before any
            // user name is sent.
            QVERIFY(!f.serveur.commands().contains(QStringLiteral("USER nuvola")));
        }
    }

    void trustThatCannotBeRecordedStillServesTheRun()
    {
#ifndef Q_OS_LINUX
        // The settings file is made read-only below, which only means something where the process
        // cannot override file permissions.
        QSKIP("permissions that deny writing are tested on Linux");
#else
        RunFixture f;
        QVERIFY2(f.startServer(tlsArgs(m_certs, QStringLiteral("selfsigned"))),
                 qPrintable(f.serveur.errorString()));
        QVERIFY(writeFile(f.local(QStringLiteral("index.htm")), "bonjour\n", RunFixture::ilYa(60)));
        f.ouvrir({{QStringLiteral("FTPS"), 1}, {QStringLiteral("Date"), 1000}});
        const QString ini = settingsFilePath();
        // Leaves the settings file readable only; the scope guard gives write permission back on
        // every exit, including a failed check or a skip, so the temporary folder can be cleaned
        // up.
        QVERIFY(QFile::setPermissions(ini, QFileDevice::ReadOwner));
        const auto rendre = qScopeGuard(
            [&] { QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner); });
        SansPasseDroit sansPasseDroit;
        QFile essai(ini);
        // If the guard is not active or the file still opens for writing, the permission does not
        // hold for this process and the test cannot show anything.
        if (!sansPasseDroit.actif() || essai.open(QIODevice::ReadWrite))
            QSKIP("this process writes files whatever their permissions");
        RepondeurCertificat repondeur(true);
        f.fenetre->transfert();
        // The question is asked once and answered yes.
        QCOMPARE(repondeur.questions, 1);
        // The user said yes: this run goes on, and the log tells why the
        // question may come again.
        QVERIFY2(f.journal().contains(
                     QStringLiteral("Empreinte non enregistrée (écriture impossible dans ")),
                 qPrintable(f.journal()));
        // The page was sent, so the trust served this run even though it could not be kept.
        QCOMPARE(f.serveur.serverFileContent(QStringLiteral("www/index.htm")),
                 QByteArray("bonjour\n"));
        // The run still ends with code 2, since the settings could not be written.
        QCOMPARE(f.fenetre->codeSortie(), 2);
        QFile lu(ini);
        QVERIFY(lu.open(QIODevice::ReadOnly));
        const QByteArray contenu = lu.readAll();
        // The file on disk is unchanged: no fingerprint and the old date.
        QVERIFY(!contenu.contains("FTPSEmpreinte"));
        QVERIFY(contenu.contains("Date=1000"));
#endif
    }

    void rememberedCertificateThatChangesIsAskedAgain()
    {
        RunFixture f;
        QVERIFY2(f.startServer(tlsArgs(m_certs, QStringLiteral("selfsigned"))),
                 qPrintable(f.serveur.errorString()));
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(60)));
        // Fingerprint of the certificate the first server presents.
        const QString premiere = m_certs.fingerprint(QStringLiteral("selfsigned"));
        // Stored as a user might have typed it.
        f.ouvrir({{QStringLiteral("FTPS"), 1},
                  {QStringLiteral("FTPSEmpreinte"), premiere.toLower()},
                  {QStringLiteral("Date"), 1000}});
        RepondeurCertificat repondeur(false);
        f.fenetre->transfert();
        // No question and a successful run prove the remembered fingerprint matched.
        QCOMPARE(repondeur.questions, 0);
        QCOMPARE(f.fenetre->codeSortie(), 0);

        // A second server on the same remote root presents another self-signed certificate, so
        // only the certificate changes between the runs.
        const QString racine = f.serveur.rootPath();
        TestFtpServer autre;
        QVERIFY2(autre.startOnRoot(racine, tlsArgs(m_certs, QStringLiteral("selfsigned2"))),
                 qPrintable(autre.errorString()));
        // Destroying the window makes ouvrir build a new one that reads the settings the first run
        // saved; only the port is changed.
        f.fenetre.reset();
        f.ouvrir({{QStringLiteral("Port"), autre.port()}});
        // Date saved by the first run, to show the refused run keeps it.
        const QString date = f.dateEnregistree();
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "b\n",
                          QDateTime::currentSecsSinceEpoch() + 5));
        f.fenetre->transfert();
        // The changed certificate is asked about once, with the warning and the new fingerprint.
        QCOMPARE(repondeur.questions, 1);
        QVERIFY2(repondeur.texte.contains(QStringLiteral("Attention")),
                 qPrintable(repondeur.texte));
        QVERIFY(repondeur.texte.contains(m_certs.fingerprint(QStringLiteral("selfsigned2"))));
        QCOMPARE(f.fenetre->codeSortie(), 2);
        // Refusing keeps the old fingerprint exactly as it was stored, still in lower case.
        QCOMPARE(empreinteEnregistree(), premiere.toLower());
        QCOMPARE(f.dateEnregistree(), date);
        // No login reaches the second server.
        QVERIFY(!autre.commands().contains(QStringLiteral("USER nuvola")));
    }

    void serverWithoutTlsFailsClearly()
    {
        RunFixture f;
        // A server started with no TLS arguments, which refuses the secure connection.
        QVERIFY(f.startServer());
        QVERIFY(writeFile(f.local(QStringLiteral("a.htm")), "a\n", RunFixture::ilYa(60)));
        f.ouvrir({{QStringLiteral("FTPS"), 1}, {QStringLiteral("Date"), 1000}});
        f.fenetre->transfert();
        QCOMPARE(f.fenetre->codeSortie(), 2);
        QVERIFY2(f.journal().contains(QStringLiteral("Le serveur refuse la connexion sécurisée")),
                 qPrintable(f.journal()));
        QVERIFY(f.journal().contains(QStringLiteral("Rien n'a été envoyé en clair.")));
        // AUTH TLS is the only command the server ever receives: after the refusal nothing else is
        // sent, in clear or otherwise.
        QCOMPARE(f.serveur.commands(), QStringList{QStringLiteral("AUTH TLS")});
        // The failed run keeps the stored date.
        QCOMPARE(f.dateEnregistree(), QStringLiteral("1000"));
    }

    void optionIsSavedWithTheForm()
    {
        RunFixture f;
        QVERIFY(f.startServer());
        f.ouvrir({{QStringLiteral("FTPS"), 1}});
        // The option appears in the window as the checkable action actionFtps, which must reflect
        // the FTPS=1 setting.
        QAction *ftps = f.fenetre->findChild<QAction *>(QStringLiteral("actionFtps"));
        QVERIFY(ftps);
        QVERIFY(ftps->isChecked());
        ftps->setChecked(false);
        // Quitter saves the form, so unchecking the action must write "0" under Config/FTPS.
        f.fenetre->Quitter();
        QSettings s(settingsFilePath(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("Config/FTPS")).toString(), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestFtpsRun)
#include "tst_ftpsrun.moc"
