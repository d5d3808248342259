#pragma once

#include <QObject>
#include <QPushButton>
#include <QString>

#include <stdexcept>

namespace corvidane::test {

// The window's control called `name` (its widgets are not public): throws
// when there is none of that type, so a renamed control fails the test
// instead of crashing it.
template <typename T> T* control(const QObject& window, const char* name) {
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::logic_error(std::string("no control ") + name);
    return found;
}

inline QPushButton* button(const QObject& window, const char* name) {
    return control<QPushButton>(window, name);
}

} // namespace corvidane::test
