#pragma once

#include <QString>
#include <stdexcept>
#include <string>

namespace corvidane {

// The one error type of the program's commands. Its text is the message shown
// in the application's error box (or printed by corvidane-cli), so it is
// written for the user, e.g. "Cannot create file " + path.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text) : std::runtime_error(text.toStdString()) {}
    explicit Error(const std::string& text) : std::runtime_error(text) {}
    explicit Error(const char* text) : std::runtime_error(text) {}

    QString text() const { return QString::fromStdString(what()); }
};

} // namespace corvidane
