/*
 * Lists a target's seed and crash files under the test-data folder.
 */
#include "support/FuzzInputs.h"

#include <QDir>
#include <QDirIterator>

namespace corvidane::test {

QStringList fuzzInputs(const QString& target) {
    const QDir data(QString(CORVIDANE_TEST_DATA) + "/" + target);
    QStringList files;
    for (const char* folder : {"fuzz-seeds", "fuzz-crashes"})
        for (QDirIterator it(data.filePath(folder), QDir::Files); it.hasNext();)
            files << it.next();
    // Sorting keeps the replay order fixed.
    files.sort();
    return files;
}

} // namespace corvidane::test
