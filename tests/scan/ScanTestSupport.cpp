/*
 * Test helpers for the scan code. SaneTestEnvironment points SANE at the test backend and gives
 * each test its own XDG configuration folder, restoring the previous value when it is destroyed.
 * useSaneBridge selects the SANE bridge library and passes it scan settings. makeDib builds a
 * packed DIB in a memory block. ScriptedDsm installs a handler in the scripted Source Manager
 * library, so that each TWAIN call is answered by play() from a ScriptedSource, which logs the
 * call and replays its queued events and pages.
 */
#include "ScanTestSupport.h"

#include "project/Workspace.h"
#include "scan/Dib.h"
#include "scan/MultiTWAIN.h"
#include "scan/SharedLibrary.h"
#include "scan/SourceManagerBridge.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cstring>

namespace corvidane::test {

using namespace twain;

SaneTestEnvironment::SaneTestEnvironment() {
    // SANE reads its configuration once per process, when it starts; every
    // test of this program sets the same folder.
    qputenv("SANE_CONFIG_DIR", QByteArray(CORVIDANE_TEST_DATA) + "/scan/sane");
    // Saved so the destructor can put the caller's value back. config_ is already constructed as a
    // member here, so its path exists.
    previousConfig_ = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
}

SaneTestEnvironment::~SaneTestEnvironment() {
    qputenv("XDG_CONFIG_HOME", previousConfig_);
    TWAIN_SetSourceManagerPath({});
}

QString SaneTestEnvironment::storeFile() const {
    return QDir(programFolder()).filePath(kSourceStoreFileName);
}

QString SaneTestEnvironment::configFolder() const {
    return config_.path();
}

void useSaneBridge(ScanSettings settings) {
    TWAIN_SetSourceManagerPath(CORVIDANE_SANE_DSM_PATH);
    // The test device keeps its simulated read status from one open to the next.
    settings.options.prepend({"read-return-value", "Default", 0});
    setSourceScanSettings(settings);
}

TW_HANDLE makeDib(int width, int height, int bits, const std::vector<QRgb>& table,
                  const std::function<unsigned(int, int)>& pixel, bool topDown) {
    const auto stride = static_cast<std::size_t>(dib::rowStride(width, bits));
    const std::size_t tableBytes = table.size() * 4;
    // The 40-byte info header, then 4 bytes per palette entry, then the rows. For example, a
    // 2-colour table at 1 bit with a stride of 4 and a height of 3 needs 40 + 8 + 12 = 60 bytes.
    const std::size_t size = 40 + tableBytes + stride * static_cast<std::size_t>(height);
    TW_HANDLE handle = memory::allocBlock(size);
    unsigned char* block = memory::lockBlock(handle);
    dib::InfoHeader h{};
    h.biSize = 40;
    h.biWidth = width;
    // A negative height marks a top-down DIB. Otherwise rows are stored bottom-up, which is why
    // the row pointer below maps y to height - 1 - y.
    h.biHeight = topDown ? -height : height;
    h.biPlanes = 1;
    h.biBitCount = static_cast<std::uint16_t>(bits);
    h.biCompression = dib::BI_RGB;
    h.biClrUsed = static_cast<std::uint32_t>(table.size());
    std::memcpy(block, &h, sizeof h);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const dib::RgbQuad q{static_cast<std::uint8_t>(qBlue(table[i])),
                             static_cast<std::uint8_t>(qGreen(table[i])),
                             static_cast<std::uint8_t>(qRed(table[i])), 0};
        std::memcpy(block + 40 + i * 4, &q, 4);
    }
    unsigned char* pixels = block + 40 + tableBytes;
    for (int y = 0; y < height; ++y) {
        unsigned char* row =
            pixels + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
        for (int x = 0; x < width; ++x) {
            const unsigned v = pixel(x, y);
            // Sub-byte depths OR bits into the row with the leftmost pixel in the high bits. At 1
            // bit, x = 10 sets bit 5 of byte 1. At 4 bits, even x fills the high nibble.
            switch (bits) {
            case 1:
                row[x / 8] |= static_cast<unsigned char>((v & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= static_cast<unsigned char>((v & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = static_cast<unsigned char>(v);
                break;
            // Any other depth is written as blue, green and red bytes. At 32 bits, the fourth byte
            // of each pixel is left as it is.
            default: {
                unsigned char* p = row + x * (bits / 8);
                p[0] = static_cast<unsigned char>(qBlue(v));
                p[1] = static_cast<unsigned char>(qGreen(v));
                p[2] = static_cast<unsigned char>(qRed(v));
            }
            }
        }
    }
    return handle;
}

QString callName(TW_UINT16 dat, TW_UINT16 msg) {
    // Each value is padded to four hex digits, so dat 4 and msg 0x301 give "0004/0301".
    return QString("%1/%2").arg(dat, 4, 16, QChar('0')).arg(msg, 4, 16, QChar('0'));
}

namespace {

TW_UINT16 play(ScriptedSource& s, TW_IDENTITY* dest, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    s.calls << callName(dat, msg);
    // Status text is answered before the identity check, so it works whatever the destination. An
    // empty failureText means the text is not offered.
    if (dat == DAT_STATUSTEXT) {
        if (s.failureText.isEmpty())
            return TWRC_FAILURE;
        auto* out = static_cast<TW_STATUSTEXT*>(data);
        *out = TW_STATUSTEXT{};
        // The record was zeroed just above and at most kStatusTextSize - 1 bytes are copied, so
        // the text always ends in a zero.
        std::strncpy(out->Text, s.failureText.toUtf8().constData(), kStatusTextSize - 1);
        return TWRC_SUCCESS;
    }
    // Calls to another source's Id fail. A null destination, meaning a call to the manager itself,
    // passes.
    if (dest && dest->Id != static_cast<TW_UINT32>(s.sourceIdentityId))
        return TWRC_FAILURE;
    switch (dat) {
    case DAT_PARENT:
        return TWRC_SUCCESS;
    case DAT_IDENTITY:
        if (msg == MSG_OPENDS) {
            if (!s.openSucceeds)
                return TWRC_FAILURE;
            static_cast<TW_IDENTITY*>(data)->Id = static_cast<TW_UINT32>(s.sourceIdentityId);
            return TWRC_SUCCESS;
        }
        if (msg == MSG_USERSELECT)
            return s.userSelects ? TWRC_SUCCESS : TWRC_CANCEL;
        return TWRC_SUCCESS;
    case DAT_USERINTERFACE:
        if (msg == MSG_ENABLEDS) {
            s.lastUi = *static_cast<TW_USERINTERFACE*>(data);
            return s.enableRc;
        }
        return TWRC_SUCCESS;
    case DAT_EVENT: {
        if (s.onProcessEvent)
            s.onProcessEvent();
        auto* event = static_cast<TW_EVENT*>(data);
        // Cleared first, so that a NOTDSEVENT answer carries no stale message.
        event->TWMessage = MSG_NULL;
        if (s.events.empty())
            return TWRC_NOTDSEVENT;
        event->TWMessage = s.events.front();
        s.events.pop_front();
        return TWRC_DSEVENT;
    }
    case DAT_IMAGENATIVEXFER: {
        if (s.onTransfer)
            s.onTransfer();
        if (s.pages.empty())
            return TWRC_FAILURE;
        const ScriptedSource::Page page = s.pages.front();
        s.pages.pop_front();
        if (page.rc == TWRC_XFERDONE)
            *static_cast<TW_HANDLE*>(data) = page.dib;
        return page.rc;
    }
    case DAT_PENDINGXFERS: {
        auto* pending = static_cast<TW_PENDINGXFERS*>(data);
        // MSG_RESET frees every queued page's block and empties the queue, so Count reports 0.
        // Other messages report how many pages remain.
        if (msg == MSG_RESET) {
            for (const auto& p : s.pages)
                memory::freeBlock(p.dib);
            s.pages.clear();
        }
        pending->Count = static_cast<TW_UINT16>(s.pages.size());
        return TWRC_SUCCESS;
    }
    default:
        return TWRC_FAILURE; // no call-backs: the layer asks on its own
    }
}

const SharedLibrary& scriptedLibrary() {
    // The function-local static loads the library once per process, on first use.
    static const SharedLibrary library(CORVIDANE_SCRIPTED_DSM_PATH);
    return library;
}

void install(const DsmHandler* handler) {
    auto f =
        reinterpret_cast<InstallDsmHandler>(scriptedLibrary().symbol(kInstallDsmHandlerSymbol));
    // On a missing symbol, ASSERT_NE returns from install, so f is never called as null.
    ASSERT_NE(f, nullptr) << qPrintable(scriptedLibrary().error());
    f(handler);
}

} // namespace

ScriptedDsm::ScriptedDsm(ScriptedSource& source) {
    // The handler keeps a reference to source, so the source must outlive this object.
    handler_ = [&source](TW_IDENTITY*, TW_IDENTITY* dest, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg,
                         TW_MEMREF data) { return play(source, dest, dat, msg, data); };
    install(&handler_);
    TWAIN_SetSourceManagerPath(CORVIDANE_SCRIPTED_DSM_PATH);
}

ScriptedDsm::~ScriptedDsm() {
    install(nullptr);
    TWAIN_SetSourceManagerPath({});
}

} // namespace corvidane::test
