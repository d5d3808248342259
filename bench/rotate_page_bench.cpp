// Turns one page file by 90 degrees the way the Rotate commands do: read,
// decode, turn, encode at quality 90, write beside the target and rename over
// it. "codec" does the same without the turn, to show what the turn adds.
//
//   rotate_page_bench turn|codec IN.jpg OUT.jpg
//
// Prints the time of each phase to stderr; the whole process is timed from
// outside (bench/rotate_compare.sh).

#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>

int main(int argc, char** argv) {
    using namespace corvidane;
    if (argc != 4 || (QByteArray(argv[1]) != "turn" && QByteArray(argv[1]) != "codec")) {
        std::fprintf(stderr, "usage: rotate_page_bench turn|codec IN.jpg OUT.jpg\n");
        return 2;
    }
    const bool turn = QByteArray(argv[1]) == "turn";
    const QString in = QString::fromLocal8Bit(argv[2]), out = QString::fromLocal8Bit(argv[3]);
    try {
        QElapsedTimer clock;
        clock.start();
        const QByteArray bytes = readWholeFile(in);
        const qint64 read = clock.nsecsElapsed();
        QImage image = decodeJpeg(bytes, in);
        const qint64 decoded = clock.nsecsElapsed();
        if (turn)
            image = RotateBitmap(image, qRgb(255, 255, 255), 90);
        const qint64 turned = clock.nsecsElapsed();
        const QByteArray jpeg = encodeJpeg(image, 90);
        const qint64 encoded = clock.nsecsElapsed();
        writeFileAtomically(out, jpeg);
        const qint64 written = clock.nsecsElapsed();
        std::fprintf(stderr,
                     "%s %dx%d: read %.1f ms, decode %.1f ms, turn %.1f ms, encode %.1f ms, "
                     "write %.1f ms\n",
                     argv[1], image.width(), image.height(), read / 1e6, (decoded - read) / 1e6,
                     (turned - decoded) / 1e6, (encoded - turned) / 1e6, (written - encoded) / 1e6);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
