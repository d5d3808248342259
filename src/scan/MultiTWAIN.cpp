#include "scan/MultiTWAIN.h"

#include "platform/Error.h"
#include "platform/Prompter.h"
#include "project/InstallLayout.h"
#include "project/Workspace.h"
#include "scan/Dib.h"
#include "scan/SharedLibrary.h"
#include "scan/SourceManagerBridge.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTimer>

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace corvidane {

using namespace twain;

namespace {

const char* const kLoadFailed = "Unable to load Source Manager (TWAIN_32.DLL)";
const char* const kOpenFailed = "Unable to open Source Manager (TWAIN_32.DLL)";
const char* const kLastError = "TWAIN_ReportLastError: an error occurred";
const char* const kTwainErrorCaption = "TWAIN Error";

// How often the source is asked for events when it cannot call us back.
constexpr int kPollIntervalMs = 50;

struct Layer {
    int state = 1;
    SharedLibrary library;
    DSMENTRYPROC entry = nullptr;
    QString libraryPath; // empty: the default
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    TW_HANDLE parent = nullptr;
    TW_USERINTERFACE ui{};
    TW_PENDINGXFERS pending{};
    TW_UINT16 rc = TWRC_SUCCESS;
    bool lastCallToSource = false;
    bool hideUi = false;

    std::array<TW_HANDLE, kBatchCapacity> batch{};
    int count = 0;
    TW_HANDLE last = nullptr;
    int discarded = 0; // images past the list's capacity, freed at once

    TWAIN_ImageReceiver* receiver = nullptr; // takes the images of the acquire under way
    bool lastDone = false;                   // the batch's last transfer so far completed
    bool waiting = false;                    // state 6 held until the receiver is ready
    TW_UINT16 lastTransferRc = TWRC_SUCCESS;
    QString transferFailure;
    bool closedByUser = false;            // the source's dialog asked to be closed
    bool noScanner = false;               // the Source Manager found no scanner at all
    TW_UINT16 selectionRc = TWRC_FAILURE; // how the last selection ended

    bool busy = false; // an acquire or a selection is running
    bool callbackRegistered = false;
    int callDepth = 0;         // calls into the Source Manager under way
    bool pollDeferred = false; // the source signalled during such a call
    QPointer<QEventLoop> pump;
};

Layer& L() {
    static Layer layer;
    return layer;
}

// Receives the source's call-backs on the user-interface thread.
QObject& notifier() {
    static QObject object;
    return object;
}

void warn(const QString& name, const QString& text, const QString& detail = {}) {
    prompter().ask(Box{name, BoxIcon::Warning, kTwainErrorCaption, text, detail, {Answer::Ok}});
}

void pollSource();

void requestPoll() {
    QMetaObject::invokeMethod(
        &notifier(), [] { pollSource(); }, Qt::QueuedConnection);
}

// One call into the Source Manager. A source that signals while the call runs
// (it may let window events run while it scans) is asked again afterwards.
TW_UINT16 callEntry(TW_IDENTITY* dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    Layer& l = L();
    if (!l.entry)
        return TWRC_FAILURE;
    ++l.callDepth;
    const TW_UINT16 rc = l.entry(&l.app, dest, dg, dat, msg, data);
    if (--l.callDepth == 0 && l.pollDeferred) {
        l.pollDeferred = false;
        requestPoll();
    }
    return rc;
}

bool TWAIN_CallDsm(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    Layer& l = L();
    l.lastCallToSource = false;
    l.rc = l.entry ? callEntry(nullptr, dg, dat, msg, data) : TWRC_FAILURE;
    return l.rc == TWRC_SUCCESS;
}

bool TWAIN_CallDs(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    Layer& l = L();
    l.lastCallToSource = true;
    l.rc = l.entry ? callEntry(&l.source, dg, dat, msg, data) : TWRC_FAILURE;
    return l.rc == TWRC_SUCCESS;
}

// The Source Manager's or the source's own words about its last failure;
// empty when it has none. Leaves the last return code alone.
QString statusText(bool fromSource, TW_UINT16* condition = nullptr) {
    TW_STATUSTEXT status{};
    if (callEntry(fromSource ? &L().source : nullptr, DG_CONTROL, DAT_STATUSTEXT, MSG_GET,
                  &status) != TWRC_SUCCESS)
        return {};
    status.Text[kStatusTextSize - 1] = '\0';
    if (condition)
        *condition = status.Status.ConditionCode;
    return QString::fromUtf8(status.Text).trimmed();
}

// The no-scanner box: a failure that means there is no scanner at all is told
// in the user's words, instead of the Source Manager's.
void tellNoScanner() {
    L().noScanner = true;
    prompter().ask(
        Box{"NoScanner", BoxIcon::Warning, kNoScannerCaption, kNoScanner, {}, {Answer::Ok}});
}

TW_UINT16 sourceCallback(TW_IDENTITY*, TW_IDENTITY*, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
    requestPoll(); // any thread: the poll runs on the notifier's thread
    return TWRC_SUCCESS;
}

void registerCallback() {
    TW_CALLBACK callback{&sourceCallback, nullptr, MSG_NULL};
    L().callbackRegistered = callEntry(&L().source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK,
                                       &callback) == TWRC_SUCCESS;
}

// The source is to be asked for events: it is enabled and no batch has been
// completed yet, or the next transfer waits for the receiver.
bool pumping() {
    const Layer& l = L();
    return l.state >= 5 && (!l.lastDone || l.waiting);
}

bool receiverBusy() {
    return L().receiver && L().receiver->busy();
}

void TWAIN_TransferAll();

bool TWAIN_FilterMessage(void* message);

void pollSource() {
    Layer& l = L();
    if (!l.pump)
        return;
    if (l.callDepth > 0) {
        l.pollDeferred = true;
        return;
    }
    if (l.waiting) {
        // The transfers go on once the receiver is ready; the source is not
        // asked for events meanwhile.
        if (l.state == 6)
            TWAIN_TransferAll();
        else
            l.waiting = false;
    } else if (pumping()) {
        TWAIN_FilterMessage(nullptr);
    }
    // Once the batch is over, the acquire still waits for the receiver to
    // finish with its images before the source is closed.
    if (!pumping() && !receiverBusy() && l.pump)
        l.pump->quit();
}

void TWAIN_PumpEvents() {
    Layer& l = L();
    if (!QCoreApplication::instance())
        return;
    QEventLoop loop;
    l.pump = &loop;
    QTimer poll;
    if (!l.callbackRegistered) {
        poll.setInterval(kPollIntervalMs);
        QObject::connect(&poll, &QTimer::timeout, &notifier(), [] { pollSource(); });
        poll.start();
    }
    requestPoll(); // the source may have posted its event already
    // Ends when the batch is stored, the source is disabled, or the
    // application is quitting (which ends every event loop).
    loop.exec();
    l.pump = nullptr;
}

// The batch list as a receiver: each image goes into the next slot.
void storeImage(TW_HANDLE handle) {
    ScannedImage image(handle);
    Layer& l = L();
    if (l.count < kBatchCapacity) {
        // From here the caller of the acquire owns it.
        l.last = l.batch[static_cast<size_t>(l.count++)] = image.release();
    } else {
        // The list is full: the image is freed (as `image` goes), never
        // written past the end.
        ++l.discarded;
    }
}

class BatchList final : public TWAIN_ImageReceiver {
public:
    void imageTransferred(TW_HANDLE dib) override { storeImage(dib); }
    // Once the list is full, the rest of the batch is not scanned.
    Next nextTransfer() override { return L().discarded > 0 ? Next::Stop : Next::Transfer; }
};

// Another receiver, with the images it was handed counted for TWAIN_BatchCount.
class Counting final : public TWAIN_ImageReceiver {
public:
    explicit Counting(TWAIN_ImageReceiver& inner) : inner_(inner) {}
    void imageTransferred(TW_HANDLE dib) override {
        ++L().count;
        inner_.imageTransferred(dib);
    }
    Next nextTransfer() override { return inner_.nextTransfer(); }
    bool busy() const override { return inner_.busy(); }

private:
    TWAIN_ImageReceiver& inner_;
};

void reportTransferFailure() {
    const QString reason = statusText(true);
    L().transferFailure = reason;
    if (!reason.isEmpty())
        warn("TransferFailed", "The scan stopped: " + reason);
}

// The pending transfers are dropped and the batch ends.
void resetPending() {
    Layer& l = L();
    if (TWAIN_CallDs(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &l.pending))
        l.state = 5;
}

void TWAIN_TransferAll() {
    Layer& l = L();
    l.waiting = false;
    while (l.state == 6) {
        const TWAIN_ImageReceiver::Next next = l.receiver->nextTransfer();
        if (next == TWAIN_ImageReceiver::Next::Wait) {
            l.waiting = true;
            return;
        }
        if (next == TWAIN_ImageReceiver::Next::Stop) {
            resetPending();
            break;
        }
        TW_HANDLE handle = nullptr;
        TWAIN_CallDs(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
        const TW_UINT16 rc = l.rc;
        l.lastTransferRc = rc;
        l.lastDone = rc == TWRC_XFERDONE;
        if (rc != TWRC_XFERDONE)
            l.last = nullptr;
        if (rc == TWRC_XFERDONE) {
            l.state = 7;
            l.receiver->imageTransferred(handle);
        } else if (rc == TWRC_CANCEL) {
            l.state = 7;
        }
        if (l.state == 7 && TWAIN_CallDs(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &l.pending))
            l.state = l.pending.Count != 0 ? 6 : 5;
        if (rc != TWRC_XFERDONE && rc != TWRC_CANCEL) {
            // A failed transfer: the pending ones are dropped and the batch ends.
            resetPending();
            reportTransferFailure();
            break;
        }
    }
}

bool TWAIN_FilterMessage(void* message) {
    Layer& l = L();
    if (l.state < 5)
        return false;
    TW_EVENT event{message, MSG_NULL};
    TWAIN_CallDs(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
    const bool sourceEvent = l.rc == TWRC_DSEVENT;
    if (event.TWMessage == MSG_XFERREADY) {
        l.state = 6;
        TWAIN_TransferAll();
    } else if (event.TWMessage == MSG_CLOSEDSREQ) {
        // With its dialog shown, a source asks to be closed when the user
        // cancels there; without, it asks once its batch is over.
        l.closedByUser = l.ui.ShowUI != TW_FALSE;
        TWAIN_DisableDs();
    }
    return sourceEvent;
}

QString defaultLibraryPath() {
    // Installed, our Source Manager lives in the program's private library
    // folder; in the build folder beside the program.
    QString folder = installLayout().libraryFolder;
    if (folder.isEmpty())
        folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                              : QDir::currentPath();
    return QDir(folder).filePath(kSourceManagerFileName);
}

void reportOverflow() {
    Layer& l = L();
    if (l.discarded == 0)
        return;
    warn("BatchFull", QString("The scanner delivered more than %1 pages in one batch. The first "
                              "%1 pages were kept; the rest of the batch was not kept.")
                          .arg(kBatchCapacity));
}

struct BusyScope {
    BusyScope() { L().busy = true; }
    ~BusyScope() { L().busy = false; }
};

} // namespace

int TwainState() {
    return L().state;
}

void TWAIN_SetAppIdentity(TW_UINT16 major, TW_UINT16 minor, TW_UINT16 language, TW_UINT16 country,
                          const QString& versionInfo, const QString& manufacturer,
                          const QString& productFamily, const QString& productName) {
    TW_IDENTITY& id = L().app;
    id = TW_IDENTITY{};
    id.Id = 0;
    id.Version.MajorNum = major;
    id.Version.MinorNum = minor;
    id.Version.Language = language;
    id.Version.Country = country;
    copyStr32(id.Version.Info, versionInfo.toUtf8().constData());
    id.ProtocolMajor = 1;
    id.ProtocolMinor = 6;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    copyStr32(id.Manufacturer, manufacturer.toUtf8().constData());
    copyStr32(id.ProductFamily, productFamily.toUtf8().constData());
    copyStr32(id.ProductName, productName.toUtf8().constData());
}

const TW_IDENTITY& TWAIN_AppIdentity() {
    return L().app;
}

void TWAIN_SetSourceUiHidden(bool hidden) {
    L().hideUi = hidden;
}

QString TWAIN_SourceManagerPath() {
    return L().libraryPath.isEmpty() ? defaultLibraryPath() : L().libraryPath;
}

void TWAIN_SetSourceManagerPath(const QString& path) {
    L().libraryPath = path;
}

bool TWAIN_LoadDsm() {
    Layer& l = L();
    if (l.state >= 2)
        return true;
    const QString path = TWAIN_SourceManagerPath();
    if (!QFileInfo(path).isFile())
        return false;
    // The library stays mapped after it is released: SANE is initialised
    // once per process and must not be torn down under its own feet.
    SharedLibrary library(path);
    auto entry = reinterpret_cast<DSMENTRYPROC>(library.symbol("DSM_Entry"));
    if (!entry)
        return false; // released again when `library` goes
    // Our bridge keeps what it remembers in the program's folder, which
    // corvidane-cli's --home may have moved; other Source Managers keep
    // their own.
    using SetHome = void (*)(const char* folder);
    if (auto setHome = reinterpret_cast<SetHome>(library.symbol(kSetHomeFolderSymbol)))
        setHome(programFolder().toUtf8().constData());
    l.library = std::move(library);
    l.entry = entry;
    l.state = 2;
    return true;
}

bool TWAIN_OpenDsm(TW_HANDLE window) {
    Layer& l = L();
    l.parent = window;
    TWAIN_LoadDsm();
    if (l.state == 2 && TWAIN_CallDsm(DG_CONTROL, DAT_PARENT, MSG_OPENDSM, &l.parent))
        l.state = 3;
    return l.state >= 3;
}

bool TWAIN_OpenDs() {
    Layer& l = L();
    if (l.state == 3) {
        l.source.Id = 0;
        copyStr32(l.source.ProductName, "");
        if (TWAIN_CallDsm(DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &l.source)) {
            l.state = 4;
            registerCallback();
        }
    }
    return l.state == 4;
}

bool TWAIN_EnableDs(TW_HANDLE window) {
    Layer& l = L();
    if (l.state == 4) {
        l.ui.ShowUI = l.hideUi ? TW_FALSE : TW_TRUE;
        l.ui.ModalUI = TW_FALSE;
        l.ui.hParent = window;
        TWAIN_CallDs(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &l.ui);
        if (l.rc != TWRC_FAILURE)
            l.state = 5;
    }
    return l.state == 5;
}

bool TWAIN_DisableDs() {
    Layer& l = L();
    if (l.state == 5 && TWAIN_CallDs(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &l.ui))
        l.state = 4;
    return l.state <= 4;
}

bool TWAIN_CloseDs() {
    Layer& l = L();
    l.rc = TWRC_SUCCESS;
    if (l.state == 5)
        TWAIN_DisableDs();
    if (l.state == 4 && TWAIN_CallDsm(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &l.source)) {
        l.state = 3;
        l.callbackRegistered = false;
    }
    return l.state <= 3;
}

bool TWAIN_CloseDsm(TW_HANDLE window) {
    Layer& l = L();
    l.rc = TWRC_SUCCESS;
    if (!TWAIN_CloseDs())
        return false;
    TW_HANDLE copy = window;
    if (l.state == 3 && TWAIN_CallDsm(DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, &copy))
        l.state = 2;
    return l.state <= 2;
}

bool TWAIN_UnloadDsm() {
    Layer& l = L();
    if (l.state == 2) {
        l.entry = nullptr;
        l.library.close();
        l.state = 1;
    }
    return l.state == 1;
}

void TWAIN_ReportLastError() {
    Layer& l = L();
    TW_UINT16 condition = TWCC_SUCCESS;
    const QString detail = l.entry ? statusText(l.lastCallToSource, &condition) : QString();
    if (condition == TWCC_NOSCANNER)
        tellNoScanner();
    else
        warn("TwainError", kLastError, detail);
}

namespace {

// One acquire with `receiver` taking the images; false when another one runs.
bool runAcquire(TWAIN_ImageReceiver& receiver) {
    Layer& l = L();
    if (l.busy)
        return false; // one connection at a time: the running acquire keeps its list
    BusyScope busy;
    l.last = nullptr;
    l.batch.fill(nullptr);
    l.count = 0;
    l.discarded = 0;
    l.receiver = &receiver;
    l.lastDone = false;
    l.waiting = false;
    l.lastTransferRc = TWRC_SUCCESS;
    l.transferFailure.clear();
    l.closedByUser = false;
    l.noScanner = false;
    // Our Source Manager calls back when its source has an event and its
    // dialogs find their own parent, so no proxy window is needed here.
    TW_HANDLE proxy = nullptr;
    if (!TWAIN_LoadDsm()) {
        warn("TwainError", kLoadFailed);
    } else if (!TWAIN_OpenDsm(proxy)) {
        warn("TwainError", kOpenFailed);
    } else if (!TWAIN_OpenDs() || !TWAIN_EnableDs(proxy)) {
        TWAIN_ReportLastError();
    } else {
        TWAIN_PumpEvents();
    }
    TWAIN_DisableDs();
    TWAIN_CloseDs();
    TWAIN_CloseDsm(proxy);
    TWAIN_UnloadDsm();
    l.receiver = nullptr;
    l.waiting = false;
    return true;
}

} // namespace

TW_HANDLE TWAIN_AcquireBatch() {
    BatchList list;
    if (!runAcquire(list))
        return nullptr;
    reportOverflow();
    return L().last;
}

bool TWAIN_AcquireEach(TWAIN_ImageReceiver& receiver) {
    Counting counting(receiver);
    return runAcquire(counting) && L().lastDone;
}

void TWAIN_ContinueTransfers() {
    if (L().pump)
        requestPoll();
}

TW_UINT16 TWAIN_LastTransferResult() {
    return L().lastTransferRc;
}

QString TWAIN_TransferFailure() {
    return L().transferFailure;
}

TW_UINT16 TWAIN_SelectionResult() {
    return L().selectionRc;
}

bool TWAIN_NoScannerFound() {
    return L().noScanner;
}

bool TWAIN_SourceClosedByUser() {
    return L().closedByUser;
}

int TWAIN_BatchCount() {
    return L().count;
}

TW_HANDLE TWAIN_BatchImage(int index) {
    if (index < 0 || index >= kBatchCapacity || index >= L().count)
        return nullptr;
    return L().batch[static_cast<size_t>(index)];
}

ScannedImage TWAIN_TakeBatchImage(int index) {
    if (index < 0 || index >= kBatchCapacity || index >= L().count)
        return nullptr;
    return ScannedImage(std::exchange(L().batch[static_cast<size_t>(index)], nullptr));
}

void TWAIN_FreeDib(TW_HANDLE dib) {
    memory::freeBlock(dib);
}

int TWAIN_SelectImageSource() {
    Layer& l = L();
    if (l.busy)
        return 0;
    BusyScope busy;
    l.selectionRc = TWRC_FAILURE;
    l.noScanner = false;
    if (!TWAIN_LoadDsm()) {
        warn("TwainError", kLoadFailed);
        return 0;
    }
    int result = 0;
    if (!TWAIN_OpenDsm(nullptr)) {
        warn("TwainError", kOpenFailed);
    } else {
        TW_IDENTITY chosen{};
        result = TWAIN_CallDsm(DG_CONTROL, DAT_IDENTITY, MSG_USERSELECT, &chosen) ? 1 : 0;
        l.selectionRc = l.rc;
        if (l.rc == TWRC_FAILURE) {
            TW_UINT16 condition = TWCC_SUCCESS;
            statusText(false, &condition);
            if (condition == TWCC_NOSCANNER)
                tellNoScanner();
        }
        TWAIN_CloseDsm(nullptr);
    }
    TWAIN_UnloadDsm();
    return result;
}

void TWAIN_DibToPicture(TW_HANDLE handle, QImage& picture) {
    const unsigned char* block = memory::lockBlock(handle);
    dib::Layout l;
    if (const char* why =
            dib::readLayout(block, static_cast<std::int64_t>(memory::blockSize(handle)), l))
        throw Error(QString("The scanned image cannot be read: %1.").arg(QLatin1String(why)));
    const dib::InfoHeader& h = l.header;
    const int bits = h.biBitCount;
    const std::int64_t width = l.width, height = l.height, entries = l.tableEntries;
    const std::int64_t stride = l.stride, pixelsAt = l.pixelsAt;
    const bool bottomUp = l.bottomUp;

    std::vector<QRgb> table(bits <= 8 ? (std::size_t{1} << bits) : 0, qRgb(0, 0, 0));
    for (std::int64_t i = 0; i < entries && i < static_cast<std::int64_t>(table.size()); ++i) {
        dib::RgbQuad q{};
        std::memcpy(&q, block + h.biSize + i * 4, sizeof q);
        table[static_cast<std::size_t>(i)] = qRgb(q.red, q.green, q.blue);
    }

    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        throw Error("The scanned image is too large to be shown.");
    const unsigned char* pixels = block + pixelsAt;
    for (std::int64_t y = 0; y < height; ++y) {
        const unsigned char* row = pixels + (bottomUp ? height - 1 - y : y) * stride;
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
        switch (bits) {
        case 1:
            for (std::int64_t x = 0; x < width; ++x)
                out[x] = table[(row[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (std::int64_t x = 0; x < width; ++x)
                out[x] = table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
            break;
        case 8:
            for (std::int64_t x = 0; x < width; ++x)
                out[x] = table[row[x]];
            break;
        case 24:
            for (std::int64_t x = 0; x < width; ++x, row += 3)
                out[x] = qRgb(row[2], row[1], row[0]);
            break;
        default: // 32
            for (std::int64_t x = 0; x < width; ++x, row += 4)
                out[x] = qRgb(row[2], row[1], row[0]);
            break;
        }
    }
    picture = std::move(image);
}

} // namespace corvidane
