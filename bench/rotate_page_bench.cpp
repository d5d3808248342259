// Turns a copy of one page file by 90 degrees through the Rotate commands'
// own code: read, decode, turn, encode at quality 90, write beside the page
// and rename over it. "codec" does the same without the turn (read, decode,
// encode, write, rename), to show what the turn adds.
//
//   rotate_page_bench turn|codec IN.jpg OUT.jpg
//
// Prints the time of each phase to stderr; the whole process is timed from
// outside (bench/rotate_compare.sh).

#include "edit/PageTransforms.h"
#include "edit/RotImg.h"
#include "platform/Error.h"
#include "platform/JpegCodec.h"
#include "platform/SafeFile.h"

#include <QElapsedTimer>
#include <QFile>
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
        // Both work on a copy of the page, as the command works on the page.
        QFile::remove(out);
        if (!QFile::copy(in, out))
            throw Error("Cannot create file " + out);
        QElapsedTimer clock;
        clock.start();
        if (turn) {
            rotatePageFile(out, 90);
            std::fprintf(stderr, "turn: %.1f ms in all\n", clock.nsecsElapsed() / 1e6);
            // The file beside what the standard tables make of the same
            // turned pixels (the page files of earlier versions).
            const QByteArray turned = readWholeFile(out);
            const QByteArray standard =
                encodeJpeg(RotateBitmap(loadJpegFile(in), qRgb(255, 255, 255), 90), 90);
            std::fprintf(
                stderr, "turned page: %lld bytes, %lld with standard tables (%.3fx), %s\n",
                static_cast<long long>(turned.size()), static_cast<long long>(standard.size()),
                double(turned.size()) / double(standard.size()),
                decodeJpeg(turned) == decodeJpeg(standard) ? "same pixels" : "PIXELS DIFFER");
            return 0;
        }
        const QByteArray bytes = readWholeFile(out);
        const qint64 read = clock.nsecsElapsed();
        const QImage image = decodeJpeg(bytes, out);
        const qint64 decoded = clock.nsecsElapsed();
        const QByteArray jpeg = encodeJpeg(image, 90);
        const qint64 encoded = clock.nsecsElapsed();
        writeFileAtomically(out, jpeg);
        const qint64 written = clock.nsecsElapsed();
        std::fprintf(stderr,
                     "codec %dx%d: read %.1f ms, decode %.1f ms, encode %.1f ms, write %.1f ms, "
                     "%.1f ms in all\n",
                     image.width(), image.height(), read / 1e6, (decoded - read) / 1e6,
                     (encoded - decoded) / 1e6, (written - encoded) / 1e6, written / 1e6);
    } catch (const Error& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
