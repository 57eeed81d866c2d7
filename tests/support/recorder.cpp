/*
 * Records the client's five signals, with itself as both child and connection context of the
 * client, so recording stops when the client is destroyed. Each signal appends a short line to
 * events. The command signals also note what currentCommand() and error() report at that moment,
 * and progress pairs go to their own list.
 */
#include "recorder.h"

Recorder::Recorder(FtpClient *client) : QObject(client)
{
    connect(client, &FtpClient::stateChanged, this,
            [this](int s) { events << QStringLiteral("state %1").arg(s); });
    connect(client, &FtpClient::commandStarted, this, [this, client](int id) {
        events << QStringLiteral("start %1").arg(id);
        startedCommands << client->currentCommand();
        errorsAtStart << client->error();
    });
    connect(client, &FtpClient::commandFinished, this, [this, client](int id, bool failed) {
        events << QStringLiteral("end %1 %2")
                      .arg(id)
                      .arg(failed ? QStringLiteral("fail") : QStringLiteral("ok"));
        finishedCommands << client->currentCommand();
    });
    connect(client, &FtpClient::done, this, [this](bool failed) {
        events << (failed ? QStringLiteral("done fail") : QStringLiteral("done ok"));
        ++doneCount;
        lastDoneError = failed;
    });
    connect(client, &FtpClient::dataTransferProgress, this, [this](qint64 sent, qint64 total) {
        progress.append({sent, total});
    });
}

int Recorder::count(const QString &prefix) const
{
    int n = 0;
    // This is a prefix match: "end 2" counts both "end 2 ok" and "end 2 fail", and "end 1" also
    // counts "end 12 ok".
    for (const QString &e : events)
        n += e.startsWith(prefix) ? 1 : 0;
    return n;
}
