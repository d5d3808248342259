// Interleave and Reverse of a project of many pages, by renames only.
//
//   page_order_bench [PAGES] [RUNS] [--renames]
//
// Makes PAGES page files (default 500; each holds its own number) in a
// scratch folder, then times interleavePages and reversePages RUNS times
// (default 5) and checks the order after each. --renames times the way a
// file system without an atomic exchange of two names is served (three
// renames per exchange).

#include "edit/PageOrder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace corvidane;

// Reports no exchange, so every exchange is done by renames.
class RenamesOnly : public PageFileSystem {
public:
    int exchange(const QString&, const QString&) override { return EINVAL; }
};

QString pagePath(const QString& folder, int n) {
    return QDir(folder).filePath(QString("Page%1.jpg").arg(n));
}

int contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toInt() : -1;
}

} // namespace

int main(int argc, char** argv) {
    int pages = 500, runs = 5;
    bool renames = false;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--renames") == 0)
            renames = true;
        else
            numbers.push_back(std::atoi(argv[i]));
    }
    if (!numbers.empty())
        pages = std::max(2, numbers[0] / 2 * 2);
    if (numbers.size() > 1)
        runs = std::max(1, numbers[1]);
    RenamesOnly renamesOnly;
    if (renames)
        setPageFileSystem(&renamesOnly);

    QTemporaryDir dir;
    const QString folder = dir.path();
    std::vector<int> order(static_cast<size_t>(pages)); // content of page t, t from 1
    for (int n = 1; n <= pages; ++n) {
        QFile f(pagePath(folder, n));
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray::number(n)) < 0)
            return 1;
        order[static_cast<size_t>(n) - 1] = n;
    }
    const auto check = [&](const char* what) {
        for (int t = 1; t <= pages; ++t)
            if (contentOf(pagePath(folder, t)) != order[static_cast<size_t>(t) - 1]) {
                std::fprintf(stderr, "%s: page %d holds the wrong picture\n", what, t);
                std::exit(1);
            }
    };
    const auto run = [&](const char* what, const std::function<void()>& work,
                         const std::function<void()>& expected) {
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer clock;
            clock.start();
            work();
            ms.push_back(clock.nsecsElapsed() / 1e6);
            expected();
            check(what);
        }
        std::sort(ms.begin(), ms.end());
        std::printf("%-10s %d pages: median %.1f ms, slowest %.1f ms (%d runs%s)\n", what, pages,
                    ms[ms.size() / 2], ms.back(), runs, renames ? ", renames only" : "");
    };
    run(
        "interleave", [&] { interleavePages(folder, pages); },
        [&] {
            std::vector<int> next;
            for (int i = 1; i <= pages / 2; ++i) {
                next.push_back(order[static_cast<size_t>(i) - 1]);
                next.push_back(order[static_cast<size_t>(pages - i)]);
            }
            order = next;
        });
    run(
        "reverse", [&] { reversePages(folder, pages); },
        [&] { std::reverse(order.begin(), order.end()); });
    setPageFileSystem(nullptr);
    return 0;
}
