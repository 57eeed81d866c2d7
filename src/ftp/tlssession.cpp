/*
 * Opens the control connection for a run, with TLS when the FTPS action is checked, and deals with
 * a TLS failure. connecterServeur makes at most two attempts. A timeout, a quit or a failure with
 * no TLS cause ends in the generic connection message. A TLS failure is logged by
 * journaliserEchecTls, and only a rejected certificate that the user then trusts in
 * confianceCertificat leads to the second attempt. That trust stores the SHA-256 fingerprint in
 * the settings file and also hands it straight to the client.
 */
#include "app/fenprincipale.h"

#include "config/settingsfile.h"
#include "ftp/serverreply.h"
#include "ftp/tlscertificate.h"
#include "ftp/trustdialog.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDir>

bool FenPrincipale::connecterServeur()
{
    ftp->setTlsEnabled(actionFtps->isChecked());
    // Reloaded on every connection, so a fingerprint trusted on an earlier run is already in force
    // for the first attempt.
    ftp->setTrustedCertificateDigest(octetsEmpreinte(lireEmpreinteFtps(fichierIni)));
    // A second attempt only follows a certificate the user has just trusted.
    for (int essai = 0; essai < 2; ++essai) {
        const IssueCommande connexion = attendreCommande(
            ftp->connectToHost(m_etat.reglages.serveur, m_etat.reglages.port), m_delais.connexion);
        if (connexion.delaiTenu && connexion.ok()) {
            if (ftp->isEncrypted())
                ecrireJournal(tr("Connexion chiffrée (%1)\n").arg(ftp->tlsDescription()));
            return true;
        }
        // A TLS failure is not given the generic message below: its own lines, written next, name
        // the cause.
        if (!connexion.delaiTenu || connexion.quitte ||
            ftp->tlsFailure() == FtpClient::NoTlsFailure)
            break;
        journaliserEchecTls();
        // Any other TLS failure, or a certificate the user does not accept, returns here with its
        // cause already logged.
        if (ftp->tlsFailure() != FtpClient::TlsCertificateRejected || !confianceCertificat())
            return false;
    }
    ecrireJournal(tr("Connexion impossible au serveur\nVérifiez le nom et le numéro de port\n"));
    return false;
}

void FenPrincipale::journaliserEchecTls()
{
    switch (ftp->tlsFailure()) {
    case FtpClient::TlsRefused:
        ecrireJournal(tr("Le serveur refuse la connexion sécurisée (FTPS) : %1\n"
                         "Rien n'a été envoyé en clair.\n")
                          .arg(ftp->errorString()));
        return;
    case FtpClient::TlsCertificateRejected:
        ecrireJournal(tr("Certificat du serveur refusé :\n%1\n%2\n")
                          .arg(raisonsRefus(ftp->tlsErrors(), m_etat.reglages.serveur),
                               descriptionCertificat(ftp->peerCertificate())));
        if (runAutomatique())
            ecrireJournal(tr("En mode automatique, un certificat n'est jamais accepté sans "
                             "vous : lancez Nuvola sans /auto pour l'examiner.\n"));
        return;
    case FtpClient::TlsProtectionRefused:
        // Refused after the login: the server's reply comes after the
        // password, unlike that to AUTH TLS above.
        ecrireJournal(tr("Le serveur refuse de chiffrer les transferts (PROT P) : %1\n")
                          .arg(masquerMotDePasse(ftp->errorString(), m_etat.reglages.motDePasse)));
        return;
    case FtpClient::TlsHandshakeFailed:
        ecrireJournal(
            tr("Échec de la négociation de la connexion sécurisée : %1\n").arg(ftp->errorString()));
        return;
    case FtpClient::NoTlsFailure:
        return;
    }
}

bool FenPrincipale::confianceCertificat()
{
    const QSslCertificate certificat = ftp->peerCertificate();
    // No dialog in a run no one may be watching, whoever started it.
    if (runAutomatique() || certificat.isNull())
        return false;
    // Tells the dialog whether some fingerprint was already stored.
    const bool empreinteConnue = !lireEmpreinteFtps(fichierIni).isEmpty();
    if (!demanderConfianceCertificat(this, m_etat.reglages.serveur,
                                     raisonsRefus(ftp->tlsErrors(), m_etat.reglages.serveur),
                                     descriptionCertificat(certificat), empreinteConnue))
        return false;
    const QString empreinte = empreinteSha256(certificat);
    // Trusted for this run all the same: the user has just said so.
    if (!ecrireEmpreinteFtps(fichierIni, empreinte))
        ecrireJournal(tr("Empreinte non enregistrée (écriture impossible dans %1) : le "
                         "certificat pourra être redemandé\n")
                          .arg(QDir::toNativeSeparators(fichierIni)));
    // Handed to the client directly rather than read back from the file, so the next attempt uses
    // it even when the write above failed.
    ftp->setTrustedCertificateDigest(certificat.digest(QCryptographicHash::Sha256));
    ecrireJournal(tr("Certificat accepté (empreinte %1)\n").arg(empreinte));
    return true;
}
