// What the benchmarks of the main window share: the project they make, the
// prompter that answers for the user, the wait for the window and the
// machine's load.
#pragma once

#include "platform/Prompter.h"

#include <QByteArray>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace bench {

// Answers the window's file dialogs with `openFrom` and `saveAs` and its
// questions with Yes; an error box ends the bench, named `program`.
class AnsweringPrompter : public corvidane::Prompter {
public:
    explicit AnsweringPrompter(const char* program) : program_(program) {}
    QString saveAs, openFrom;

    corvidane::Answer ask(const corvidane::Box& box) override {
        if (box.icon == corvidane::BoxIcon::Error) {
            std::fprintf(stderr, "%s: %s\n", program_, qPrintable(box.text));
            std::exit(1);
        }
        return box.buttons.contains(corvidane::Answer::Yes) ? corvidane::Answer::Yes
                                                            : box.buttons.value(0);
    }
    QString openFile(const corvidane::FileDialogSpec&) override { return openFrom; }
    QString saveFile(const corvidane::FileDialogSpec&) override { return saveAs; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }

private:
    const char* program_;
};

// Makes Page1.jpg ... Page`count`.jpg in a new `work` folder, page n a hard
// link to `sources` [(n - 1) % size] (a copy where links cannot be made).
inline void linkPages(const QString& work, const QStringList& sources, int count,
                      const char* program) {
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    for (int n = 1; n <= count; ++n) {
        const QString source = sources.at((n - 1) % sources.size());
        const QString target = work + QString("/Page%1.jpg").arg(n);
        if (::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) !=
                0 &&
            !QFile::copy(source, target)) {
            std::fprintf(stderr, "%s: cannot make %s\n", program, qPrintable(target));
            std::exit(1);
        }
    }
}

// Runs the event loop until `done` holds, looking every millisecond.
inline void waitFor(const std::function<bool()>& done) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start();
    if (!done())
        loop.exec();
}

// The load average over 1, 5 and 15 minutes, as /proc/loadavg says it.
inline QByteArray loadAverage() {
    QFile load("/proc/loadavg");
    return load.open(QIODevice::ReadOnly) ? load.readAll().split(' ').mid(0, 3).join(' ')
                                          : QByteArray("?");
}

} // namespace bench
