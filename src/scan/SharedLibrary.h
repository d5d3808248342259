#pragma once

// A shared library opened with the dynamic linker for as long as the object
// lives. Libraries stay mapped after they are closed (RTLD_NODELETE): the
// Source Manager bridge keeps SANE initialised for the whole process.

#include <QString>

namespace corvidane {

class SharedLibrary {
public:
    SharedLibrary() = default;
    explicit SharedLibrary(const QString& path);
    ~SharedLibrary();
    SharedLibrary(SharedLibrary&& other) noexcept;
    SharedLibrary& operator=(SharedLibrary&& other) noexcept;
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    bool isOpen() const { return handle_ != nullptr; }
    // The address of an exported symbol, or nullptr.
    void* symbol(const char* name) const;
    // The dynamic linker's words when opening failed.
    const QString& error() const { return error_; }
    void close();

private:
    void* handle_ = nullptr;
    QString error_;
};

} // namespace corvidane
