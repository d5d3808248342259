// A SANE backend for the tests of the scanner worker: a 40 x 50 mm colour
// scanner with a flatbed and a ten-sheet feeder whose devices fail on cue,
// part-way through the page named by the option "fault-page" (default 3):
//
//   faulty:good             never fails
//   faulty:crash            the driver crashes (SIGSEGV) mid-page
//   faulty:stall            the read waits for a cancel, which returns at once
//   faulty:stall-eof        the same, but a cancelled page's data just ends (EOF)
//                           where it stood, as drivers reading a pipe do
//   faulty:short-sheet      the page's data ends half-way (EOF), no cancel asked
//   faulty:hang-read        the read blocks for good and ignores cancels
//   faulty:hang-cancel      the read waits for a cancel that never returns
//   faulty:jam-hang-cancel  the feeder jams, then sane_cancel never returns
//   faulty:crash-open       the driver crashes when the device is opened
//
// Every byte of page N is the same value, 20 * N, so a test can tell which
// sheet a page file came from.

#include <sane/sane.h>
#include <sane/saneopts.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

// extern "C" with default visibility keeps the sane_faulty_* entry points unmangled and exported,
// so a loader looking them up by name finds them.
#define FAULTY_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

enum class Fault {
    None,
    Crash,
    Stall,
    StallEof,
    ShortSheet,
    HangRead,
    HangCancel,
    JamHangCancel,
    CrashOpen
};

struct Model {
    const char* name;
    Fault fault;
};
// Maps each device name to its fault; sane_faulty_open finds a device by comparing names against
// this table, and this order is the order get_devices reports.
const Model kModels[] = {
    {"good", Fault::None},
    {"crash", Fault::Crash},
    {"stall", Fault::Stall},
    {"hang-read", Fault::HangRead},
    {"hang-cancel", Fault::HangCancel},
    {"jam-hang-cancel", Fault::JamHangCancel},
    {"crash-open", Fault::CrashOpen},
    {"stall-eof", Fault::StallEof},
    {"short-sheet", Fault::ShortSheet},
};
constexpr int kModelCount = sizeof kModels / sizeof kModels[0];
constexpr int kSheets = 10;

// deviceRecords point into deviceNames' c_str() buffers, so deviceNames must stay unchanged while
// the list is in use; deviceList has one extra slot for its null terminator.
SANE_Device deviceRecords[kModelCount];
std::string deviceNames[kModelCount];
const SANE_Device* deviceList[kModelCount + 1];

enum Option { kCount, kSource, kMode, kResolution, kFaultPage, kOptionCount };

SANE_String_Const sources[] = {"Flatbed", "ADF", nullptr};
SANE_String_Const modes[] = {SANE_VALUE_SCAN_MODE_COLOR, nullptr};
const SANE_Range resolutions = {10, 600, 1};
const SANE_Range faultPages = {1, kSheets, 1};
SANE_Option_Descriptor descriptors[kOptionCount];

// One global state serves every handle, which is why only one device can be open at a time; sheet
// is never reset by open or close, so it counts starts across opens in one process, and cancelled
// is atomic because sane_cancel may arrive from another thread while a stalled read polls it.
struct State {
    Fault fault = Fault::None;
    bool open = false;
    char source[16] = "ADF";
    SANE_Word resolution = 50;
    SANE_Word faultPage = 3;
    int sheet = 0; // sheets started
    bool scanning = false;
    long sent = 0;
    std::atomic<bool> cancelled{false};
} state;

// pause() returns after a handled signal, so the loop keeps the caller blocked for good.
[[noreturn]] void hangForGood() {
    for (;;)
        pause();
}

// abort() ends the process if SIGSEGV is handled or ignored and raise() returns.
[[noreturn]] void crash() {
    std::raise(SIGSEGV);
    std::abort();
}

SANE_Parameters parameters() {
    SANE_Parameters p{};
    p.format = SANE_FRAME_RGB;
    p.last_frame = SANE_TRUE;
    p.depth = 8;
    p.pixels_per_line = static_cast<SANE_Int>(40 * state.resolution / 25.4);
    p.lines = static_cast<SANE_Int>(50 * state.resolution / 25.4);
    p.bytes_per_line = p.pixels_per_line * 3;
    return p;
}

// Fields not set here, such as unit on most options, keep the zero of the global array; option 0
// carries an empty name as the SANE option-count entry does.
void describe() {
    SANE_Option_Descriptor& count = descriptors[kCount];
    count.name = "";
    count.title = SANE_TITLE_NUM_OPTIONS;
    count.desc = SANE_DESC_NUM_OPTIONS;
    count.type = SANE_TYPE_INT;
    count.size = sizeof(SANE_Word);
    count.cap = SANE_CAP_SOFT_DETECT;

    SANE_Option_Descriptor& source = descriptors[kSource];
    source.name = SANE_NAME_SCAN_SOURCE;
    source.title = SANE_TITLE_SCAN_SOURCE;
    source.desc = SANE_DESC_SCAN_SOURCE;
    source.type = SANE_TYPE_STRING;
    source.size = sizeof state.source;
    source.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    source.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    source.constraint.string_list = sources;

    SANE_Option_Descriptor& mode = descriptors[kMode];
    mode.name = SANE_NAME_SCAN_MODE;
    mode.title = SANE_TITLE_SCAN_MODE;
    mode.desc = SANE_DESC_SCAN_MODE;
    mode.type = SANE_TYPE_STRING;
    mode.size = 16;
    mode.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    mode.constraint_type = SANE_CONSTRAINT_STRING_LIST;
    mode.constraint.string_list = modes;

    SANE_Option_Descriptor& resolution = descriptors[kResolution];
    resolution.name = SANE_NAME_SCAN_RESOLUTION;
    resolution.title = SANE_TITLE_SCAN_RESOLUTION;
    resolution.desc = SANE_DESC_SCAN_RESOLUTION;
    resolution.type = SANE_TYPE_INT;
    resolution.unit = SANE_UNIT_DPI;
    resolution.size = sizeof(SANE_Word);
    resolution.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    resolution.constraint_type = SANE_CONSTRAINT_RANGE;
    resolution.constraint.range = &resolutions;

    SANE_Option_Descriptor& fault = descriptors[kFaultPage];
    fault.name = "fault-page";
    fault.title = "Fault page";
    fault.desc = "The sheet on which the device fails";
    fault.type = SANE_TYPE_INT;
    fault.size = sizeof(SANE_Word);
    fault.cap = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
    fault.constraint_type = SANE_CONSTRAINT_RANGE;
    fault.constraint.range = &faultPages;
}

} // namespace

// Must run before get_devices: until it fills deviceList, the zero-initialised list's first entry
// is null and reads as no devices.
FAULTY_EXPORT SANE_Status sane_faulty_init(SANE_Int* version, SANE_Auth_Callback) {
    if (version)
        *version = SANE_VERSION_CODE(1, 0, 0);
    for (int i = 0; i < kModelCount; ++i) {
        deviceNames[i] = kModels[i].name;
        deviceRecords[i] = {deviceNames[i].c_str(), "Corvidane", "faulty test scanner",
                            "virtual device"};
        deviceList[i] = &deviceRecords[i];
    }
    deviceList[kModelCount] = nullptr;
    describe();
    return SANE_STATUS_GOOD;
}

FAULTY_EXPORT void sane_faulty_exit() {}

FAULTY_EXPORT SANE_Status sane_faulty_get_devices(const SANE_Device*** list, SANE_Bool) {
    *list = deviceList;
    return SANE_STATUS_GOOD;
}

FAULTY_EXPORT SANE_Status sane_faulty_open(SANE_String_Const name, SANE_Handle* handle) {
    for (const Model& m : kModels) {
        if (std::strcmp(name, m.name) != 0)
            continue;
        // crash-open crashes before the busy check, so it fails even while another device is open.
        if (m.fault == Fault::CrashOpen)
            crash();
        // A second open while one is open is refused, since all handles share one state.
        if (state.open)
            return SANE_STATUS_DEVICE_BUSY;
        state.fault = m.fault;
        state.open = true;
        *handle = &state;
        return SANE_STATUS_GOOD;
    }
    return SANE_STATUS_INVAL;
}

FAULTY_EXPORT void sane_faulty_close(SANE_Handle) {
    state.open = false;
}

FAULTY_EXPORT const SANE_Option_Descriptor* sane_faulty_get_option_descriptor(SANE_Handle,
                                                                              SANE_Int option) {
    // An index outside the five options gives nullptr.
    return option >= 0 && option < kOptionCount ? &descriptors[option] : nullptr;
}

FAULTY_EXPORT SANE_Status sane_faulty_control_option(SANE_Handle, SANE_Int option,
                                                     SANE_Action action, void* value,
                                                     SANE_Int* info) {
    if (info)
        *info = 0;
    // Options cannot be read or set during a scan, which keeps parameters fixed for the page being
    // read.
    if (option < 0 || option >= kOptionCount || !value)
        return SANE_STATUS_INVAL;
    if (state.scanning)
        return SANE_STATUS_DEVICE_BUSY;
    // The same buffer is read as a word or as text, depending on the option's type in its
    // descriptor.
    auto* word = static_cast<SANE_Word*>(value);
    auto* text = static_cast<char*>(value);
    if (action == SANE_ACTION_GET_VALUE) {
        switch (option) {
        case kCount:
            *word = kOptionCount;
            break;
        case kSource:
            // The caller's buffer is expected to hold the descriptor's size, 16 bytes, which
            // state.source fits.
            std::strcpy(text, state.source);
            break;
        case kMode:
            std::strcpy(text, SANE_VALUE_SCAN_MODE_COLOR);
            break;
        case kResolution:
            *word = state.resolution;
            break;
        case kFaultPage:
            *word = state.faultPage;
            break;
        }
        return SANE_STATUS_GOOD;
    }
    // Any action other than get or set, such as automatic setting, is refused.
    if (action != SANE_ACTION_SET_VALUE)
        return SANE_STATUS_UNSUPPORTED;
    switch (option) {
    case kSource:
        if (std::strcmp(text, "Flatbed") != 0 && std::strcmp(text, "ADF") != 0)
            return SANE_STATUS_INVAL;
        std::strcpy(state.source, text);
        break;
    case kMode:
        if (std::strcmp(text, SANE_VALUE_SCAN_MODE_COLOR) != 0)
            return SANE_STATUS_INVAL;
        break;
    case kResolution:
        // Parameters depend on the resolution, so a change reports SANE_INFO_RELOAD_PARAMS.
        if (*word < resolutions.min || *word > resolutions.max)
            return SANE_STATUS_INVAL;
        state.resolution = *word;
        if (info)
            *info = SANE_INFO_RELOAD_PARAMS;
        break;
    case kFaultPage:
        if (*word < faultPages.min || *word > faultPages.max)
            return SANE_STATUS_INVAL;
        state.faultPage = *word;
        break;
    // The option count is read-only, so setting it is invalid.
    default:
        return SANE_STATUS_INVAL;
    }
    return SANE_STATUS_GOOD;
}

FAULTY_EXPORT SANE_Status sane_faulty_get_parameters(SANE_Handle, SANE_Parameters* p) {
    *p = parameters();
    return SANE_STATUS_GOOD;
}

// Only the feeder runs out, after ten starts; the flatbed starts without limit, and each start
// still advances sheet, so it also counts flatbed pages toward the fault page.
FAULTY_EXPORT SANE_Status sane_faulty_start(SANE_Handle) {
    const bool feeder = std::strcmp(state.source, "ADF") == 0;
    if (feeder && state.sheet >= kSheets)
        return SANE_STATUS_NO_DOCS;
    ++state.sheet;
    state.scanning = true;
    state.sent = 0;
    state.cancelled = false;
    return SANE_STATUS_GOOD;
}

FAULTY_EXPORT SANE_Status sane_faulty_read(SANE_Handle, SANE_Byte* data, SANE_Int max,
                                           SANE_Int* length) {
    *length = 0;
    // A cancel seen before the page ends stops the scan; stall-eof reports EOF instead of
    // CANCELLED, like a driver whose data stream just ends.
    if (state.cancelled) {
        state.scanning = false;
        return state.fault == Fault::StallEof ? SANE_STATUS_EOF : SANE_STATUS_CANCELLED;
    }
    if (!state.scanning)
        return SANE_STATUS_INVAL;
    const SANE_Parameters p = parameters();
    const long total = static_cast<long>(p.bytes_per_line) * p.lines;
    // Once the whole frame is sent, EOF ends the page and clears scanning so options can be set
    // again.
    if (state.sent >= total) {
        state.scanning = false;
        return SANE_STATUS_EOF;
    }
    // Reads are cut at the half-page mark, so the read that starts at total/2 on the fault page is
    // the one that fails.
    if (state.sheet == state.faultPage && state.sent >= total / 2) {
        switch (state.fault) {
        case Fault::Crash:
            crash();
        // Polls the cancel flag every 10 ms; only a sane_cancel from another thread can end this
        // wait.
        case Fault::Stall: // a slow sheet, as a well-behaved driver waits for it
            while (!state.cancelled)
                usleep(10000);
            state.scanning = false;
            return SANE_STATUS_CANCELLED;
        case Fault::StallEof:
            while (!state.cancelled)
                usleep(10000);
            state.scanning = false;
            return SANE_STATUS_EOF;
        case Fault::ShortSheet:
            state.scanning = false;
            return SANE_STATUS_EOF;
        // Both block here for good; hang-cancel differs only in that sane_cancel also blocks.
        case Fault::HangRead:
        case Fault::HangCancel: // waits for a cancel, which never returns
            hangForGood();
        // The jam is reported at once; the hang comes when the caller then cancels.
        case Fault::JamHangCancel:
            state.scanning = false;
            return SANE_STATUS_JAMMED;
        // good and crash-open send the page in full.
        default:
            break;
        }
    }
    // Half a page at most per read, so that a fault falls mid-page.
    long n = std::min<long>({static_cast<long>(max), total - state.sent, total / 2 + 1});
    // Keeps the first half from crossing the half-page mark.
    if (state.sent < total / 2)
        n = std::min<long>(n, total / 2 - state.sent);
    // Every byte of sheet N is 20 * N, so sheet 3 fills with 60 and sheet 10 with 200, still
    // within a byte.
    std::memset(data, 20 * state.sheet, static_cast<size_t>(n));
    state.sent += n;
    *length = static_cast<SANE_Int>(n);
    return SANE_STATUS_GOOD;
}

// hang-cancel and jam-hang-cancel never return from here; for the others the flag makes the next
// read report the cancel.
FAULTY_EXPORT void sane_faulty_cancel(SANE_Handle) {
    if (state.fault == Fault::HangCancel || state.fault == Fault::JamHangCancel)
        hangForGood();
    state.cancelled = true;
    state.scanning = false;
}

// Only blocking reads are offered.
FAULTY_EXPORT SANE_Status sane_faulty_set_io_mode(SANE_Handle, SANE_Bool nonBlocking) {
    return nonBlocking ? SANE_STATUS_UNSUPPORTED : SANE_STATUS_GOOD;
}

// No descriptor is offered for select, so callers must read in blocking mode.
FAULTY_EXPORT SANE_Status sane_faulty_get_select_fd(SANE_Handle, SANE_Int*) {
    return SANE_STATUS_UNSUPPORTED;
}
