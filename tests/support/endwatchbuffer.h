#pragma once

#include <QBuffer>
#include <functional>

// A put's content from memory that tells when its reader finds the end: the
// moment a put has read the whole device, while what it read may still wait
// in the client's own buffers.
class EndWatchBuffer : public QBuffer
{
public:
    using QBuffer::QBuffer;

    // Called once, from inside the read that finds the end.
    std::function<void()> onEnd;

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 n = QBuffer::readData(data, maxSize);
        if (n == 0 && maxSize > 0 && onEnd) {
            const std::function<void()> call = std::move(onEnd);
            onEnd = nullptr;
            call();
        }
        return n;
    }
};
