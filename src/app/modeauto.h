#pragma once

#include <QStringList>

// True when one argument is exactly "/auto" or "/Auto"; the program path at
// position 0 takes part in the search like any other element.
bool estModeAuto(const QStringList &arguments);

// What an automatic run refused by the single-instance marker prints: a
// scheduler shows no more than the exit code. holder is 0 when unknown.
QString texteDejaLance(qint64 holder);

// Writes the refusal as a run of its own in "Nuvola.log" beside the settings
// file: Windows' Task Scheduler keeps no standard error, and a window left in
// the tray would otherwise refuse every scheduled run without a trace.
void journaliserDejaLance(const QString &texte);
