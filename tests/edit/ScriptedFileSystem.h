#pragma once

#include "edit/PageOrder.h"

#include <cerrno>
#include <functional>

namespace corvidane::test {

// Installs itself for its lifetime; counts the operations and can fail one,
// report that the file system has no exchange, and check the folder after
// every step that succeeded.
class ScriptedFileSystem : public PageFileSystem {
public:
    ScriptedFileSystem() { setPageFileSystem(this); }
    ~ScriptedFileSystem() override { setPageFileSystem(nullptr); }

    int exchange(const QString& a, const QString& b) override {
        if (!canExchange)
            return EINVAL;
        return step([&] { return PageFileSystem::exchange(a, b); });
    }
    int rename(const QString& from, const QString& to) override {
        return step([&] { return PageFileSystem::rename(from, to); });
    }
    int remove(const QString& path) override {
        return step([&] { return PageFileSystem::remove(path); });
    }

    bool canExchange = true;
    int failAt = 0;   // the operation (counted from 1) that fails with EIO; 0: none
    int failFrom = 0; // every operation from this one on fails; 0: none
    int operations = 0;
    std::function<void()> afterStep;

private:
    int step(const std::function<int()>& op) {
        ++operations;
        if (operations == failAt || (failFrom > 0 && operations >= failFrom))
            return EIO;
        const int result = op();
        if (result == 0 && afterStep)
            afterStep();
        return result;
    }
};

} // namespace corvidane::test
