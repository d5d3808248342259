// libFuzzer target: any bytes as a page's JPEG data, through the header check
// and the whole segment walk. A broken expectation aborts, so the fuzzer
// keeps the input as a crash; test_platform replays those inputs.

#include "support/JpegReaderExercise.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = corvidane::test::exerciseJpegReader(bytes);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "JPEG reader: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
