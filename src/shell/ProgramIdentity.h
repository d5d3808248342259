#pragma once

namespace corvidane {

// The program's name and version as the application knows them. No display
// name is set: Qt would append it to every window title, and each title is
// to be exactly its window's caption.
void setProgramIdentity();

} // namespace corvidane
