#pragma once

#include "scan/ScanSettings.h"
#include "scan/TwainRecords.h"
#include "scripted/ScriptedDsm.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <vector>

namespace corvidane::test {

// SANE sees only the test backend (tests/data/scan/sane), and the user's
// configuration folder is one of the test's own.
class SaneTestEnvironment {
public:
    SaneTestEnvironment();
    ~SaneTestEnvironment();
    // Where our Source Manager keeps what it remembers: the program's folder.
    QString storeFile() const;
    // The user's configuration folder (XDG_CONFIG_HOME) for the test.
    QString configFolder() const;

private:
    QTemporaryDir config_;
    QByteArray previousConfig_;
};

// Points the session layer at our SANE bridge and hands it `settings` for the
// next scans (plus a reset of the test device's simulated read status).
void useSaneBridge(ScanSettings settings = {});

// A packed DIB in a memory block, as a source delivers it. `pixel(x, y)`
// gives the value of a pixel: a palette index for 1, 4 and 8 bits, else an
// RGB value.
twain::TW_HANDLE makeDib(int width, int height, int bits, const std::vector<QRgb>& table,
                         const std::function<unsigned(int x, int y)>& pixel, bool topDown = false);

// A source behind the scripted Source Manager: it opens (or refuses), takes
// the enable with the configured return code, posts its events and delivers
// its pages one MSG_GET at a time.
struct ScriptedSource {
    struct Page {
        twain::TW_UINT16 rc = twain::TWRC_XFERDONE; // XFERDONE, CANCEL or FAILURE
        twain::TW_HANDLE dib = nullptr;
    };
    bool openSucceeds = true;
    bool userSelects = true;
    twain::TW_UINT16 enableRc = twain::TWRC_SUCCESS;
    std::deque<twain::TW_UINT16> events; // returned by MSG_PROCESSEVENT, one each
    std::deque<Page> pages;
    QString failureText; // DAT_STATUSTEXT after a failure; empty: not offered
    std::function<void()> onProcessEvent;
    std::function<void()> onTransfer; // at each MSG_GET, before it is answered

    // Every call as "DAT/MSG" in hex, e.g. "0004/0301" for MSG_OPENDSM.
    QStringList calls;
    twain::TW_USERINTERFACE lastUi{};
    int sourceIdentityId = 7;
};

// Installs the scripted Source Manager with `source` for the test's lifetime.
class ScriptedDsm {
public:
    explicit ScriptedDsm(ScriptedSource& source);
    ~ScriptedDsm();

private:
    DsmHandler handler_;
};

QString callName(twain::TW_UINT16 dat, twain::TW_UINT16 msg);

} // namespace corvidane::test
