// libFuzzer target: any bytes as what corvidane-sane-worker answers while a
// page is read (support/WorkerAnswersExercise.h): the shared buffer's memfd,
// the sizes and offsets of image data, and the page assembled from it. A
// broken expectation aborts, so the fuzzer keeps the input as a crash;
// test_scan replays those inputs.

#include "support/WorkerAnswersExercise.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = corvidane::test::exerciseWorkerAnswers(bytes);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "worker answers: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
