// Our Source Manager: answers the triplets of the session layer and drives
// SANE devices behind them. One application and one open source at a time.
//
// A batch: enabling the source (at once without its dialog, or on "Scan" in
// it) posts MSG_XFERREADY. Each MSG_GET reads one page into a packed DIB.
// MSG_ENDXFER reports pages still pending: none on a flatbed; on a feeder the
// next sheet is started there, and the count is "unknown" (0xFFFF) until SANE
// reports the feeder empty. A SANE error ends the batch: the next MSG_GET
// fails, and DAT_STATUSTEXT tells SANE's reason. A driver that crashes or
// hangs (its worker process is killed) ends the batch the same way, with
// "The scanner driver stopped unexpectedly".

#include "scan/ScanSettings.h"
#include "scan/TwainRecords.h"
#include "scan/bridge/DeviceDialog.h"
#include "scan/bridge/PageBlocks.h"
#include "scan/bridge/SaneDevice.h"
#include "scan/bridge/SaneSetup.h"
#include "scan/bridge/SourceDialog.h"
#include "scan/bridge/SourceStore.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <sane/saneopts.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

#define CORVIDANE_EXPORT extern "C" __attribute__((visibility("default")))

namespace corvidane::sane {
namespace {

using namespace twain;

constexpr TW_UINT16 kUnknownPending = 0xFFFF;

// Runs a call that may block on the device (paper feed, a slow read) on a
// worker thread while the caller's thread keeps handling window events, so
// the program repaints and the dialog's Cancel works.
template <typename F> auto runBlocking(F f) -> decltype(f()) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return f();
    std::optional<decltype(f())> result;
    std::exception_ptr error;
    QEventLoop loop;
    std::thread worker([&] {
        try {
            result.emplace(f());
        } catch (...) {
            error = std::current_exception();
        }
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    worker.join();
    if (error)
        std::rethrow_exception(error);
    return std::move(*result);
}

TW_UINT16 conditionOf(SANE_Status status) {
    switch (status) {
    case SANE_STATUS_JAMMED:
        return TWCC_PAPERJAM;
    case SANE_STATUS_COVER_OPEN:
        return TWCC_COVEROPEN;
    case SANE_STATUS_NO_DOCS:
        return TWCC_NOMEDIA;
    case SANE_STATUS_DEVICE_BUSY:
        return TWCC_BUSY;
    case SANE_STATUS_NO_MEM:
        return TWCC_LOWMEMORY;
    default:
        return TWCC_OPERATIONERROR;
    }
}

struct Status {
    TW_UINT16 condition = TWCC_SUCCESS;
    QString text;

    void set(TW_UINT16 c, const QString& t) {
        condition = c;
        text = t;
    }
    TW_UINT16 fail(TW_UINT16 c, const QString& t = {}) {
        set(c, t);
        return TWRC_FAILURE;
    }
    TW_UINT16 answer(TW_UINT16 dat, void* data) const {
        if (!data)
            return TWRC_FAILURE;
        if (dat == DAT_STATUS) {
            *static_cast<TW_STATUS*>(data) = TW_STATUS{condition, 0};
        } else {
            auto* out = static_cast<TW_STATUSTEXT*>(data);
            *out = TW_STATUSTEXT{};
            out->Status.ConditionCode = condition;
            const QByteArray utf8 = text.toUtf8().left(kStatusTextSize - 1);
            std::memcpy(out->Text, utf8.constData(), static_cast<size_t>(utf8.size()));
        }
        return TWRC_SUCCESS;
    }
};

struct Source {
    TW_IDENTITY identity{};
    TW_IDENTITY app{};
    std::unique_ptr<Device> device;
    int state = 4;
    bool showUi = false;
    QPointer<SourceDialog> dialog;
    std::deque<TW_UINT16> events;
    std::optional<TW_CALLBACK> callback;
    Status status;

    // The batch under way.
    bool feeder = false;
    int page = 0;              // sheets started in this batch
    bool frameStarted = false; // sane_start of the next page has succeeded
    std::optional<std::pair<SANE_Status, QString>> pendingFailure;
    bool lastCancelled = false;
    bool reading = false;
    std::atomic<bool> cancelPage{false};
};

struct Manager {
    bool open = false;
    TW_IDENTITY app{};
    std::unique_ptr<Source> source;
    Status status;
    ScanSettings session;    // settings for the sources opened next (corvidane-cli)
    QString preferredSource; // the program's feed option, "feeder" or "flatbed"
    TW_UINT32 nextId = 1;
    bool inCall = false;
};

Manager& M() {
    static Manager manager;
    return manager;
}

bool haveWindows() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void post(Source& s, TW_UINT16 message) {
    s.events.push_back(message);
    if (s.callback && s.callback->CallBackProc)
        s.callback->CallBackProc(&s.identity, &s.app, DG_CONTROL, DAT_NULL, message,
                                 s.callback->RefCon);
}

QString failureText(const Source& s, const QString& reason) {
    return QString("%1 (%2, page %3)").arg(reason, s.device->name()).arg(s.page);
}

// The batch is over: the device stops, the dialog can scan again, and a
// source without a dialog asks to be closed.
void endBatch(Source& s) {
    pageblocks::keepFreed(false);
    s.device->cancel();
    s.frameStarted = false;
    s.pendingFailure.reset();
    s.page = 0;
    s.state = 5;
    if (s.dialog) {
        s.dialog->setBusy(false);
        if (!s.device->alive()) // the dialog cannot scan again with this device
            s.dialog->showProblem(statusText(kDriverStopped));
    } else {
        post(s, MSG_CLOSEDSREQ);
    }
}

// Starts the next sheet: per-page options first, then sane_start.
std::pair<SANE_Status, QString> startPage(Source& s) {
    ++s.page;
    try {
        applyPageOptions(*s.device, M().session, s.page);
    } catch (const SaneError& e) {
        return {e.status(), e.text()};
    }
    if (s.cancelPage)
        return {SANE_STATUS_CANCELLED, statusText(SANE_STATUS_CANCELLED)};
    const SANE_Status status = runBlocking([&s] { return s.device->start(); });
    s.frameStarted = status == SANE_STATUS_GOOD;
    return {status, statusText(status)};
}

void beginBatch(Source& s) {
    if (s.state != 5)
        return;
    if (s.dialog) {
        rememberOptions(s.device->name(), currentDialogOptions(*s.device));
        s.dialog->setBusy(true, "Scanning...");
    }
    s.feeder = s.device->feederSelected();
    s.page = 0;
    s.frameStarted = false;
    s.pendingFailure.reset();
    s.lastCancelled = false;
    s.cancelPage = false;
    s.state = 6;
    pageblocks::keepFreed(true);
    post(s, MSG_XFERREADY);
}

void cancelRequested(Source& s) {
    if (s.reading || s.frameStarted || s.state >= 6) {
        // Stop the page being read; SANE answers the read with "cancelled".
        s.cancelPage = true;
        s.device->cancel();
        return;
    }
    post(s, MSG_CLOSEDSREQ);
}

TW_UINT16 transfer(Source& s, TW_HANDLE* out) {
    if (!out)
        return s.status.fail(TWCC_BADVALUE);
    *out = nullptr;
    const auto fail = [&s](SANE_Status status, const QString& reason) -> TW_UINT16 {
        if (status == SANE_STATUS_CANCELLED) {
            s.state = 7;
            s.lastCancelled = true;
            return TWRC_CANCEL;
        }
        s.status.set(conditionOf(status), failureText(s, reason));
        return TWRC_FAILURE; // the state stays 6 until the application resets
    };
    if (s.pendingFailure) {
        const auto [status, reason] = *s.pendingFailure;
        s.pendingFailure.reset();
        return fail(status, reason);
    }
    if (!s.frameStarted) {
        const auto [status, reason] = startPage(s);
        if (status != SANE_STATUS_GOOD)
            return fail(status, reason);
    }
    if (s.dialog)
        s.dialog->setBusy(true, QString("Scanning page %1...").arg(s.page));
    s.reading = true;
    PageResult page = runBlocking([&s] { return readPage(*s.device, s.cancelPage); });
    s.reading = false;
    s.frameStarted = false;
    if (page.status != SANE_STATUS_GOOD)
        return fail(page.status, page.error);
    *out = page.dib;
    s.state = 7;
    s.lastCancelled = false;
    return TWRC_XFERDONE;
}

TW_UINT16 endTransfer(Source& s, TW_PENDINGXFERS* pending) {
    bool more = false;
    if (!s.lastCancelled && s.feeder) {
        const auto [status, reason] = startPage(s);
        if (status == SANE_STATUS_GOOD)
            more = true;
        else if (status != SANE_STATUS_NO_DOCS && status != SANE_STATUS_CANCELLED) {
            s.pendingFailure = {status, reason}; // told at the next MSG_GET
            more = true;
        }
    }
    if (more) {
        s.state = 6;
        pending->Count = kUnknownPending;
    } else {
        endBatch(s);
        pending->Count = 0;
    }
    return TWRC_SUCCESS;
}

TW_UINT16 enable(Source& s, TW_USERINTERFACE* ui) {
    if (!ui)
        return s.status.fail(TWCC_BADVALUE);
    s.showUi = ui->ShowUI != TW_FALSE;
    if (!s.showUi) {
        s.state = 5;
        beginBatch(s);
        return TWRC_SUCCESS;
    }
    if (!haveWindows())
        return s.status.fail(TWCC_OPERATIONERROR,
                             "The scanner's dialog needs a window system; scan without it");
    const QString title = QString("Scan from %1").arg(QString::fromUtf8(s.identity.ProductName));
    s.dialog = new SourceDialog(*s.device, title, QApplication::activeWindow());
    QObject::connect(s.dialog, &SourceDialog::scanClicked, [&s] { beginBatch(s); });
    QObject::connect(s.dialog, &SourceDialog::cancelClicked, [&s] { cancelRequested(s); });
    s.dialog->show();
    s.dialog->raise();
    s.dialog->activateWindow();
    s.state = 5;
    return TWRC_SUCCESS;
}

void closeDialog(Source& s) {
    if (s.dialog) {
        s.dialog->hide();
        s.dialog->disconnect();
        s.dialog->deleteLater();
        s.dialog = nullptr;
    }
}

TW_UINT16 sourceCall(Source& s, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    if (dat == DAT_STATUS || dat == DAT_STATUSTEXT)
        return msg == MSG_GET ? s.status.answer(dat, data) : s.status.fail(TWCC_BADPROTOCOL);
    switch (dat) {
    case DAT_CALLBACK:
        if (msg != MSG_REGISTER_CALLBACK || !data)
            return s.status.fail(TWCC_BADPROTOCOL);
        s.callback = *static_cast<TW_CALLBACK*>(data);
        return TWRC_SUCCESS;
    case DAT_USERINTERFACE:
        if (msg == MSG_ENABLEDS) {
            if (s.state != 4)
                return s.status.fail(TWCC_SEQERROR);
            return enable(s, static_cast<TW_USERINTERFACE*>(data));
        }
        if (msg == MSG_DISABLEDS) {
            // Also before a posted transfer was taken up, but never mid-page.
            if (s.state < 5 || s.state > 6 || s.reading)
                return s.status.fail(TWCC_SEQERROR);
            closeDialog(s);
            s.device->cancel();
            s.events.clear();
            s.state = 4;
            return TWRC_SUCCESS;
        }
        break;
    case DAT_EVENT:
        if (msg == MSG_PROCESSEVENT && data) {
            auto* event = static_cast<TW_EVENT*>(data);
            if (s.state < 5 || s.events.empty()) {
                event->TWMessage = MSG_NULL;
                return TWRC_NOTDSEVENT;
            }
            event->TWMessage = s.events.front();
            s.events.pop_front();
            return TWRC_DSEVENT;
        }
        break;
    case DAT_IMAGENATIVEXFER:
        if (msg == MSG_GET) {
            if (s.state != 6)
                return s.status.fail(TWCC_SEQERROR);
            return transfer(s, static_cast<TW_HANDLE*>(data));
        }
        break;
    case DAT_PENDINGXFERS:
        if (!data)
            return s.status.fail(TWCC_BADVALUE);
        if (msg == MSG_ENDXFER && s.state == 7)
            return endTransfer(s, static_cast<TW_PENDINGXFERS*>(data));
        if (msg == MSG_RESET && s.state == 6) {
            endBatch(s);
            static_cast<TW_PENDINGXFERS*>(data)->Count = 0;
            return TWRC_SUCCESS;
        }
        return s.status.fail(TWCC_SEQERROR);
    default:
        break;
    }
    return s.status.fail(TWCC_BADPROTOCOL);
}

// --- the Source Manager's own triplets ----------------------------------------

constexpr const char* kNoScannerText = "No scanner was found";

// The device a source opens; none when SANE sees no scanner at all.
std::optional<QString> chooseDevice(const TW_IDENTITY& wanted) {
    Manager& m = M();
    if (!m.session.device.isEmpty())
        return m.session.device;
    const QString named = QString::fromUtf8(wanted.ProductName);
    const QString remembered = rememberedDefaultDevice();
    if (named.isEmpty() && !remembered.isEmpty())
        return remembered;
    const std::vector<DeviceInfo> devices = runBlocking(listDevices);
    for (const DeviceInfo& d : devices)
        if (!named.isEmpty() && (d.name == named || d.model == named))
            return d.name;
    if (!named.isEmpty())
        throw SaneError(SANE_STATUS_INVAL, "No scanner is called " + named);
    if (devices.empty())
        return std::nullopt;
    return devices.front().name;
}

// The dialog's settings a source starts with: those remembered for the
// device, with the feed the program asks for when the device offers a feeder
// and a flatbed and the session names no source. The user can still pick
// another in the source's dialog.
OptionValues startingOptions(const Device& device, OptionValues remembered) {
    const Manager& m = M();
    if (!m.session.source.isEmpty() || m.preferredSource.isEmpty())
        return remembered;
    const QString feed = feedChoice(device, m.preferredSource);
    if (feed.isEmpty())
        return remembered;
    remembered.removeIf([](const auto& value) { return value.first == SANE_NAME_SCAN_SOURCE; });
    // Set first: the feed may change the other options' ranges.
    remembered.prepend({SANE_NAME_SCAN_SOURCE, feed});
    return remembered;
}

void describe(TW_IDENTITY& id, TW_UINT32 number, const QString& device) {
    id = TW_IDENTITY{};
    id.Id = number;
    id.Version.MajorNum = 1;
    copyStr32(id.Version.Info, "SANE");
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 6;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copyStr32(id.Manufacturer, "SANE");
    copyStr32(id.ProductFamily, "SANE device");
    copyStr32(id.ProductName, device.toUtf8().constData());
}

TW_UINT16 openSource(TW_IDENTITY* id) {
    Manager& m = M();
    if (!id)
        return m.status.fail(TWCC_BADVALUE);
    if (m.source)
        return m.status.fail(TWCC_SEQERROR, "A source is open already");
    auto source = std::make_unique<Source>();
    try {
        const std::optional<QString> chosen = chooseDevice(*id);
        if (!chosen)
            return m.status.fail(TWCC_NOSCANNER, kNoScannerText);
        const QString& name = *chosen;
        // Opening a device can take seconds (a USB scanner waking up).
        source->device = runBlocking([&name] { return std::make_unique<Device>(name); });
        restoreOptions(*source->device, startingOptions(*source->device, rememberedOptions(name)));
        applySettings(*source->device, m.session);
        describe(*id, m.nextId++, name);
    } catch (const SaneError& e) {
        return m.status.fail(TWCC_NODS, e.text());
    }
    source->identity = *id;
    source->app = m.app;
    m.source = std::move(source);
    return TWRC_SUCCESS;
}

TW_UINT16 userSelect(TW_IDENTITY* id) {
    Manager& m = M();
    if (!id)
        return m.status.fail(TWCC_BADVALUE);
    if (!haveWindows())
        return m.status.fail(TWCC_OPERATIONERROR, "The source list needs a window system");
    std::vector<DeviceInfo> devices;
    try {
        devices = runBlocking(listDevices);
    } catch (const SaneError& e) {
        return m.status.fail(TWCC_OPERATIONERROR, e.text());
    }
    // Nothing to choose from: the application tells the user so.
    if (devices.empty())
        return m.status.fail(TWCC_NOSCANNER, kNoScannerText);
    DeviceDialog dialog(devices, rememberedDefaultDevice(), QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted || dialog.chosen().isEmpty())
        return TWRC_CANCEL;
    rememberDefaultDevice(dialog.chosen());
    describe(*id, 0, dialog.chosen());
    return TWRC_SUCCESS;
}

TW_UINT16 managerCall(TW_IDENTITY* origin, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    Manager& m = M();
    if (dat == DAT_STATUS || dat == DAT_STATUSTEXT)
        return msg == MSG_GET ? m.status.answer(dat, data) : m.status.fail(TWCC_BADPROTOCOL);
    if (dat == DAT_PARENT && msg == MSG_OPENDSM) {
        if (m.open)
            return m.status.fail(TWCC_SEQERROR);
        m.open = true;
        m.app = *origin;
        m.status.set(TWCC_SUCCESS, {});
        return TWRC_SUCCESS;
    }
    if (!m.open)
        return m.status.fail(TWCC_SEQERROR);
    if (dat == DAT_PARENT && msg == MSG_CLOSEDSM) {
        if (m.source)
            return m.status.fail(TWCC_SEQERROR, "A source is still open");
        m.open = false;
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY && msg == MSG_OPENDS)
        return openSource(static_cast<TW_IDENTITY*>(data));
    if (dat == DAT_IDENTITY && msg == MSG_CLOSEDS) {
        if (!m.source || !data || static_cast<TW_IDENTITY*>(data)->Id != m.source->identity.Id)
            return m.status.fail(TWCC_BADDEST);
        if (m.source->state != 4)
            return m.status.fail(TWCC_SEQERROR);
        closeDialog(*m.source);
        m.source.reset();
        pageblocks::keepFreed(false);
        return TWRC_SUCCESS;
    }
    if (dat == DAT_IDENTITY && msg == MSG_USERSELECT)
        return userSelect(static_cast<TW_IDENTITY*>(data));
    return m.status.fail(TWCC_BADPROTOCOL);
}

TW_UINT16 entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg,
                void* data) {
    Manager& m = M();
    if (!origin)
        return TWRC_FAILURE;
    if (dg != DG_CONTROL && dg != DG_IMAGE)
        return m.status.fail(TWCC_BADPROTOCOL);
    if (!dest)
        return managerCall(origin, dat, msg, data);
    if (!m.source || dest->Id != m.source->identity.Id)
        return m.status.fail(TWCC_BADDEST);
    return sourceCall(*m.source, dat, msg, data);
}

} // namespace
} // namespace corvidane::sane

using namespace corvidane;
using namespace corvidane::twain;

CORVIDANE_EXPORT TW_UINT16 DSM_Entry(TW_IDENTITY* origin, TW_IDENTITY* dest, TW_UINT32 dg,
                                     TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    sane::Manager& m = sane::M();
    // Status questions may come at any time; anything else while a call is
    // under way (the source lets window events run while it scans) is refused.
    const bool statusQuestion = dat == DAT_STATUS || dat == DAT_STATUSTEXT;
    if (m.inCall && !statusQuestion)
        return TWRC_FAILURE;
    const bool outer = !m.inCall;
    m.inCall = true;
    TW_UINT16 rc = TWRC_FAILURE;
    try {
        rc = sane::entry(origin, dest, dg, dat, msg, data);
    } catch (const std::exception& e) {
        m.status.set(TWCC_BUMMER, QString::fromLocal8Bit(e.what()));
    }
    if (outer)
        m.inCall = false;
    return rc;
}

CORVIDANE_EXPORT char* CorvidaneSM_ListDevices(char* error, std::size_t errorSize) {
    try {
        QByteArray text;
        for (const sane::DeviceInfo& d : sane::listDevices())
            text += QStringList{d.name, d.vendor, d.model, d.type}.join('\t').toUtf8() + '\n';
        char* out = static_cast<char*>(std::malloc(static_cast<size_t>(text.size()) + 1));
        if (out)
            std::memcpy(out, text.constData(), static_cast<size_t>(text.size()) + 1);
        return out;
    } catch (const std::exception& e) {
        if (error && errorSize > 0) {
            std::strncpy(error, e.what(), errorSize - 1);
            error[errorSize - 1] = '\0';
        }
        return nullptr;
    }
}

CORVIDANE_EXPORT void CorvidaneSM_FreeText(char* text) {
    std::free(text);
}

CORVIDANE_EXPORT void CorvidaneSM_SetScanSettings(const char* text) {
    sane::M().session = ScanSettings::fromText(QString::fromUtf8(text ? text : ""));
}

CORVIDANE_EXPORT void CorvidaneSM_SetPreferredSource(const char* source) {
    sane::M().preferredSource = QString::fromUtf8(source ? source : "");
}

CORVIDANE_EXPORT void CorvidaneSM_SetHomeFolder(const char* folder) {
    sane::setStoreFolder(QString::fromUtf8(folder ? folder : ""));
}
