#pragma once

// A Source Manager for the session layer's tests: the library exports
// DSM_Entry and hands every call to the handler a test installs.

#include "scan/TwainRecords.h"

#include <functional>

namespace corvidane::test {

using DsmHandler = std::function<twain::TW_UINT16(
    twain::TW_IDENTITY* origin, twain::TW_IDENTITY* dest, twain::TW_UINT32 dg, twain::TW_UINT16 dat,
    twain::TW_UINT16 msg, twain::TW_MEMREF data)>;

// Exported by the library: installs the handler (nullptr: every call fails).
using InstallDsmHandler = void (*)(const DsmHandler* handler);
inline constexpr const char* kInstallDsmHandlerSymbol = "ScriptedDsm_Install";

} // namespace corvidane::test
