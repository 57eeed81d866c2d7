#pragma once

#include "ftpclient.h"

// How one command that was queued and waited for ended: whether the wait
// ended before its bound, the command's own end (a reconnection queued
// behind it by the log must not pass for it), and whether the application
// began quitting meanwhile, which ends every wait at once.
struct IssueCommande
{
    bool delaiTenu = false;
    bool termine = false;
    bool reussi = false;
    FtpClient::Error erreur = FtpClient::NoError;
    bool quitte = false;

    // The step may go on.
    bool ok() const { return reussi && !quitte; }
    // The connection went away under the command, or nothing was heard of
    // it: where the session stands is unknown.
    bool perdu() const { return erreur == FtpClient::NotConnected || !termine; }
};
