/*
 * Owns one dynamic-linker handle: the constructor opens it and keeps the linker's message on
 * failure, a move passes the handle on and leaves the source empty, and close or the destructor
 * releases it once.
 */
#include "scan/SharedLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace corvidane {

SharedLibrary::SharedLibrary(const QString& path) {
    // RTLD_NOW resolves every symbol at once, so a broken library fails here rather than at a
    // later call.
    handle_ = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle_) {
        const char* why = dlerror();
        error_ = why ? QString::fromLocal8Bit(why) : QString("cannot open ") + path;
    }
}

SharedLibrary::~SharedLibrary() {
    close();
}

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), error_(std::move(other.error_)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, nullptr);
        error_ = std::move(other.error_);
    }
    return *this;
}

void* SharedLibrary::symbol(const char* name) const {
    return handle_ ? dlsym(handle_, name) : nullptr;
}

void SharedLibrary::close() {
    if (handle_)
        dlclose(std::exchange(handle_, nullptr));
}

} // namespace corvidane
