// libFuzzer target: any bytes as the memory block of a scanner's native
// transfer, rendered by TWAIN_DibToPicture. A broken expectation aborts, so
// the fuzzer keeps the input as a crash; test_scan replays those inputs.

#include "support/DibReaderExercise.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = corvidane::test::exerciseDibReader(bytes);
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "DIB reader: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
