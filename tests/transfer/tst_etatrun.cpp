/*
 * Checks EtatRun, the state a run keeps, as plain data with no server or window. Tests set its
 * public fields directly and read them back. They cover which request each phase turns a press
 * into, whether enCours reports a run, how finAnnulable moves the phase, and that commence returns
 * a state with everything reset except the settings it is given.
 */
#include "ftp/etatrun.h"

#include <QTest>

// Registering the two enums lets them be columns of QTest data tables and be read back with
// QFETCH.
Q_DECLARE_METATYPE(EtatRun::Phase)
Q_DECLARE_METATYPE(EtatRun::Demande)

class TestEtatRun : public QObject
{
    Q_OBJECT

private slots:
    // Each of the four phases maps to one request. Only Inactif starts a run, and only Annulable
    // cancels one. Analyse and Fermeture let the press pass, yet enCours still reports a run in
    // both.
    void demande_data()
    {
        QTest::addColumn<EtatRun::Phase>("phase");
        QTest::addColumn<EtatRun::Demande>("demande");
        QTest::addColumn<bool>("enCours");
        QTest::newRow("idle starts a run")
            << EtatRun::Phase::Inactif << EtatRun::Demande::Commencer << false;
        QTest::newRow("scanning lets the press pass")
            << EtatRun::Phase::Analyse << EtatRun::Demande::Ignorer << true;
        QTest::newRow("uploading cancels")
            << EtatRun::Phase::Annulable << EtatRun::Demande::Annuler << true;
        QTest::newRow("closing lets the press pass")
            << EtatRun::Phase::Fermeture << EtatRun::Demande::Ignorer << true;
    }

    void demande()
    {
        QFETCH(EtatRun::Phase, phase);
        QFETCH(EtatRun::Demande, demande);
        QFETCH(bool, enCours);
        // A default-constructed state with only its phase set, so any difference in the result
        // comes from the phase.
        EtatRun etat;
        etat.phase = phase;
        QCOMPARE(etat.demande(), demande);
        QCOMPARE(etat.enCours(), enCours);
    }

    // Only a run that offered to cancel moves on to closing: one that was
    // idle, scanning or already closing stays where it was.
    void finAnnulable_data()
    {
        QTest::addColumn<EtatRun::Phase>("avant");
        QTest::addColumn<EtatRun::Phase>("apres");
        QTest::newRow("idle") << EtatRun::Phase::Inactif << EtatRun::Phase::Inactif;
        QTest::newRow("scanning") << EtatRun::Phase::Analyse << EtatRun::Phase::Analyse;
        QTest::newRow("cancellable") << EtatRun::Phase::Annulable << EtatRun::Phase::Fermeture;
        QTest::newRow("closing") << EtatRun::Phase::Fermeture << EtatRun::Phase::Fermeture;
    }

    void finAnnulable()
    {
        QFETCH(EtatRun::Phase, avant);
        QFETCH(EtatRun::Phase, apres);
        EtatRun etat;
        etat.phase = avant;
        // finAnnulable is called on every phase. Only Annulable moves, to Fermeture, and calling
        // it again on Fermeture leaves it there.
        etat.finAnnulable();
        QCOMPARE(etat.phase, apres);
    }

    // A new run keeps nothing of the one before but the settings it is given.
    void commenceOublieLeRunPrecedent()
    {
        // Every field gets a value other than its reset one, so anything commence fails to clear
        // shows up in the checks below.
        EtatRun etat;
        etat.phase = EtatRun::Phase::Fermeture;
        etat.listeEnvoi = {QStringLiteral("/site/a.htm")};
        etat.indexCourant = 3;
        etat.nbEchecs = 4;
        etat.dossierCourant = QStringLiteral("/images/");
        etat.arretTransfert = true;
        etat.annule = true;
        etat.dateChoisiePendantRun = true;
        etat.fichiersIgnores = {QStringLiteral("/site/b.htm")};
        etat.dossiersIgnores = {QStringLiteral("/site/c")};
        etat.racineIllisible = true;
        etat.horlogeReculee = true;
        etat.baseServeur = QStringLiteral("/home/meteo/www");
        etat.connexion.dossiers.insert(QStringLiteral("/www"), EtatConnexionRun::Dossier::Cree);
        etat.connexion.dossierCourant = QStringLiteral("/www");
        // Here the reconnection ids span 7 to 9. After commence, the first must be above the last,
        // an empty range that no command id falls in.
        etat.connexion.premiereReconnexion = 7;
        etat.connexion.derniereReconnexion = 9;

        ReglagesRun reglages;
        reglages.serveur = QStringLiteral("ftp.example.test");
        reglages.port = 2121;
        // commence is static and returns a fresh state. Assigning it replaces the whole of etat,
        // connexion included.
        etat = EtatRun::commence(reglages);

        QCOMPARE(etat.phase, EtatRun::Phase::Analyse);
        QCOMPARE(etat.reglages.serveur, QStringLiteral("ftp.example.test"));
        QCOMPARE(etat.reglages.port, quint16(2121));
        QVERIFY(etat.listeEnvoi.isEmpty());
        QCOMPARE(etat.indexCourant, 0);
        QCOMPARE(etat.nbEchecs, 0);
        // The run's own current folder comes back as "/", whereas connexion.dossierCourant comes
        // back empty.
        QCOMPARE(etat.dossierCourant, QStringLiteral("/"));
        QVERIFY(!etat.arretTransfert);
        QVERIFY(!etat.annule);
        QVERIFY(!etat.dateChoisiePendantRun);
        QVERIFY(etat.fichiersIgnores.isEmpty());
        QVERIFY(etat.dossiersIgnores.isEmpty());
        QVERIFY(!etat.racineIllisible);
        QVERIFY(!etat.horlogeReculee);
        QVERIFY(etat.baseServeur.isEmpty());
        QVERIFY(etat.connexion.dossiers.isEmpty());
        QVERIFY(etat.connexion.dossierCourant.isEmpty());
        // No id is ever below 0 or above -1: no command counts as a reconnection's.
        QVERIFY(etat.connexion.premiereReconnexion > etat.connexion.derniereReconnexion);
    }
};

QTEST_GUILESS_MAIN(TestEtatRun)
#include "tst_etatrun.moc"
