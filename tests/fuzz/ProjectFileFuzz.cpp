// libFuzzer target: any bytes as a project file, through the reader and the
// restore the window uses. A broken expectation aborts, so the fuzzer keeps
// the input as a crash; the replay test in tests/output runs those inputs.

#include "support/ProjectReaderExercise.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir scratch;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = corvidane::test::exerciseProjectReader(bytes, scratch.path());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "project reader: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
