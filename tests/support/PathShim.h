#pragma once

#include "support/ScopedEnv.h"

#include <QString>
#include <QTemporaryDir>

namespace corvidane::test {

// A folder of stand-in programs first on PATH for the object's lifetime, so
// that a program of the same name elsewhere on PATH is never started. With
// Rest::Dropped the folder is all of PATH: no other program is found at all.
class PathShim {
public:
    enum class Rest { Kept, Dropped };
    explicit PathShim(Rest rest = Rest::Kept);

    // Writes the program `name`: a shell script running `body`.
    void add(const QString& name, const QString& body);
    // A file in the folder (a log a stand-in writes, say).
    QString file(const QString& name) const;

private:
    QTemporaryDir dir_;
    ScopedEnv path_;
};

} // namespace corvidane::test
