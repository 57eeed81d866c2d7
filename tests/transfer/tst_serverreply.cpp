/*
 * Table-driven check of ligneReponseServeur, which turns an FTP server reply and the session
 * password into the line written to the log, or a null string when the reply needs none. A reply
 * opening with exactly three digits of an error class (the 4xx and 5xx codes here) gets a line,
 * while 1xx and 2xx replies and text with no code get none. Known codes get their own French
 * wording with the reply quoted after it; others get a generic prefix. The quoted text keeps only
 * the first line, turns control characters into spaces, has each occurrence of the password
 * replaced by four asterisks, and is then cut to 200 characters.
 */
#include "ftp/serverreply.h"

#include <QTest>

class TestServerReply : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a reply, the line expected, and the password to mask in it.
    void ligne_data()
    {
        QTest::addColumn<QString>("reponse");
        QTest::addColumn<QString>("attendue");
        QTest::addColumn<QString>("motDePasse");
        const auto s = [](const char *t) { return QString::fromUtf8(t); };
        // Until the rows on masking: a password the replies do not hold.
        const QString mdp = s("s3cr3t");
        QTest::newRow("full disk, 452")
            << s("452 Insufficient storage space.")
            << s("Espace disque insuffisant sur le serveur (réponse du serveur : 452 Insufficient "
                 "storage space.)\n")
            << mdp;
        QTest::newRow("quota, 552")
            << s("552 Quota exceeded")
            << s("Espace alloué sur le serveur dépassé (réponse du serveur : 552 Quota "
                 "exceeded)\n")
            << mdp;
        QTest::newRow("name refused, 553")
            << s("553 Could not create file.")
            << s("Nom de fichier refusé par le serveur (réponse du serveur : 553 Could not create "
                 "file.)\n")
            << mdp;
        // A bare code with no text still counts, and the quoted reply is the code alone.
        QTest::newRow("code alone") << s("550")
                                    << s("Fichier ou dossier refusé par le serveur (droits ou "
                                         "chemin) (réponse du serveur : 550)\n")
                                    << mdp;
        // A code with no wording of its own falls back to the generic prefix, with no parenthesis
        // around the reply.
        QTest::newRow("code of no known meaning")
            << s("504 Command not implemented for that parameter.")
            << s("Réponse du serveur : 504 Command not implemented for that parameter.\n") << mdp;
        QTest::newRow("first line of a multi-line reply")
            << s("550-Permission denied.\n550 Ask your host.")
            << s("Fichier ou dossier refusé par le serveur (droits ou chemin) (réponse du serveur "
                 ": 550-Permission denied.)\n")
            << mdp;
        // Tab, carriage return and escape each become one space: "bad\tthing\r\x1b[2J" gives "bad
        // thing  [2J", with two spaces from the last two.
        QTest::newRow("controls in the text become spaces")
            << s("451 bad\tthing\r\x1b[2J")
            << s("Erreur du serveur pendant le traitement (réponse du serveur : 451 bad thing  "
                 "[2J)\n")
            << mdp;
        // The quoted reply keeps 200 characters: the 4 of "451 " plus 196 of the 400 x.
        QTest::newRow("long text cut")
            << s("451 ") + QString(400, QLatin1Char('x'))
            << s("Erreur du serveur pendant le traitement (réponse du serveur : 451 ") +
                   QString(196, QLatin1Char('x')) + s(")\n")
            << mdp;
        // A null QString is the expected result whenever no line is written.
        const QString none;
        QTest::newRow("success code") << s("226 Transfer complete.") << none << mdp;
        QTest::newRow("preliminary code") << s("150 Ok to send data.") << none << mdp;
        QTest::newRow("text of the client") << s("Data connection lost: closed") << none << mdp;
        // The code must be exactly three digits: two digits, four digits, or a letter among them
        // gives no line.
        QTest::newRow("two digits") << s("55 no") << none << mdp;
        QTest::newRow("four digits") << s("5520 no") << none << mdp;
        QTest::newRow("letter in the code") << s("5x2 no") << none << mdp;
        QTest::newRow("empty") << QString() << none << mdp;
        // The server may echo what it was sent: the password is masked in its
        // text, never in the program's own words nor in the reply's code.
        QTest::newRow("password echoed") << s("530 Login incorrect: PASS s3cr3t")
                                         << s("Identification refusée par le serveur "
                                              "(réponse du serveur : 530 Login "
                                              "incorrect: PASS ****)\n")
                                         << mdp;
        QTest::newRow("password twice")
            << s("530 s3cr3t/s3cr3t")
            << s("Identification refusée par le serveur (réponse du serveur : 530 ****/****)\n")
            << mdp;
        // Occurrences are replaced left to right without overlap: "aaa" searched for "aa" masks
        // the first two letters and leaves the third.
        QTest::newRow("overlapping occurrences")
            << s("504 aaa") << s("Réponse du serveur : 504 ****a\n") << s("aa");
        QTest::newRow("one-letter password: the reply's text only")
            << s("553 Could not create file.")
            << s("Nom de fichier refusé par le serveur (réponse du serveur : 553 Could not "
                 "cr****at**** fil****.)\n")
            << s("e");
        // The code stays as received even when it holds the password; only the text after it is
        // searched.
        QTest::newRow("a digit of the code is not masked")
            << s("552 Quota of 5 GB exceeded")
            << s("Espace alloué sur le serveur dépassé (réponse du serveur : 552 Quota of **** GB "
                 "exceeded)\n")
            << s("5");
        // Masking comes before the cut: "451 " and 194 a make 198 characters, so only two of the
        // four asterisks fit within 200, and the b's are dropped.
        QTest::newRow("masked before the long text is cut")
            << s("451 ") + QString(194, QLatin1Char('a')) + s("xyz") + QString(10, QLatin1Char('b'))
            << s("Erreur du serveur pendant le traitement (réponse du serveur : 451 ") +
                   QString(194, QLatin1Char('a')) + s("**)\n")
            << s("xyz");
        // Matching is case-sensitive, so "Secret" leaves "secret" as it is.
        QTest::newRow("other case: not the password")
            << s("530 secret")
            << s("Identification refusée par le serveur (réponse du serveur : "
                 "530 secret)\n")
            << s("Secret");
        // An empty password masks nothing.
        QTest::newRow("no password")
            << s("530 PASS mdps")
            << s("Identification refusée par le serveur (réponse du serveur : 530 PASS mdps)\n")
            << QString();
    }

    void ligne()
    {
        QFETCH(QString, reponse);
        QFETCH(QString, motDePasse);
        // QTEST compares the result with the row's attendue column.
        QTEST(ligneReponseServeur(reponse, motDePasse), "attendue");
    }
};

QTEST_APPLESS_MAIN(TestServerReply)
#include "tst_serverreply.moc"
