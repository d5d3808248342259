// libFuzzer target: any bytes as a picture file, through the picture reader
// and the page it makes. A broken expectation aborts, so the fuzzer keeps the
// input as a crash; the replay test in tests/edit runs those inputs.

#include "platform/PictureReader.h"
#include "support/PictureIntakeExercise.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    // Qt's image plugins are found through the application object.
    static QCoreApplication app(*argc, *argv);
    // Pictures of up to a million pixels: what a header claims beyond that
    // is refused the same way as beyond the program's own limit, and the
    // runs stay short.
    corvidane::setPicturePixelLimit(1'000'000);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = corvidane::test::exercisePictureIntake(bytes);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "picture intake: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
