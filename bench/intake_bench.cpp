// Picture intake step by step, run by hand: reads PICTURE, fits it onto the
// white page and encodes the page at quality 86, RUNS times, printing the
// median time of each step.
//
//   build/bench/intake_bench PICTURE [RUNS]

#include "edit/PictureIntake.h"
#include "platform/JpegCodec.h"
#include "platform/PictureReader.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace corvidane;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: intake_bench PICTURE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::vector<double> read, place, encode;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage picture = PictureReader(QString::fromLocal8Bit(argv[1]));
        read.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        const QImage page = pictureOnPage(picture);
        place.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        t.restart();
        const QByteArray jpeg = encodeJpeg(page, 86);
        encode.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("read %.1f ms  place %.1f ms  encode %.1f ms (median of %d)\n", median(read),
                median(place), median(encode), runs);
    return 0;
}
