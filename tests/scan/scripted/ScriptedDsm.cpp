/*
 * Routes each DSM_Entry call to a handler held in one file-level variable, which
 * ScriptedDsm_Install replaces; with no handler, every call returns TWRC_FAILURE.
 */
#include "scan/scripted/ScriptedDsm.h"

using namespace corvidane::twain;

namespace {
corvidane::test::DsmHandler handler;
}

extern "C" __attribute__((visibility("default"))) void
ScriptedDsm_Install(const corvidane::test::DsmHandler* h) {
    // The handler is copied, so the caller's object need not outlive the call.
    handler = h ? *h : corvidane::test::DsmHandler{};
}

extern "C" __attribute__((visibility("default"))) TW_UINT16
DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
          TW_MEMREF data) {
    return handler ? handler(origin, dest, dg, dat, msg, data) : TWRC_FAILURE;
}
