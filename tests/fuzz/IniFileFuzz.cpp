// libFuzzer target: any bytes as the settings file, through IniFile's
// reading, writing and changing (support/IniFileExercise.h). A broken
// expectation aborts, so the fuzzer keeps the input as a crash; test_project
// replays those inputs.

#include "support/IniFileExercise.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir scratch;
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString problem = corvidane::test::exerciseIniFile(bytes, scratch.path());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "settings file: %s\n", qPrintable(problem));
        std::abort();
    }
    return 0;
}
