/*
 * Drives a SANE device through a worker process: each request is a wire message sent with
 * worker->call, whose callback takes the status and reads the reply's fields. A worker that stops
 * becomes kDriverStopped, either thrown as SaneError or returned as a status. Option descriptors
 * are fetched once and cached until control() sets a value. readPage repeats, for each frame,
 * parameters, PageAssembly::beginFrame, sizing the shared buffer and reading until EOF, then
 * starts the next frame, and at the end finishes the DIB with the device's resolution.
 */
#include "scan/bridge/SaneDevice.h"

#include "scan/bridge/PageAssembly.h"
#include "scan/bridge/SaneWorker.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace corvidane::sane {

namespace {

using wire::Kind;
using wire::Reader;
using wire::Writer;

// The largest page we hand over: DIB sizes are 32-bit, images have int sizes.
constexpr std::int64_t kMaxPageBytes = std::numeric_limits<std::int32_t>::max() - 4096;
// The shared buffer holds whole rows of about this many bytes: each read is
// a round trip to the worker, and the buffer is resident on both sides.
constexpr std::int64_t kBufferBytes = 4 << 20;

// The shared buffer for frames of these parameters (bytes_per_line > 0).
std::size_t bufferBytesFor(const SANE_Parameters& p) {
    const std::int64_t bpl = p.bytes_per_line;
    // Example: 10200 bytes per line gives 4194304 / 10200 = 411 rows; a frame of 300 lines cuts
    // that to 300, so 3,060,000 bytes, still capped at wire::kMaxBuffer. A line wider than
    // kBufferBytes still gets one row.
    std::int64_t rows = std::max<std::int64_t>(1, kBufferBytes / bpl);
    if (p.lines > 0)
        rows = std::min<std::int64_t>(rows, p.lines);
    return static_cast<std::size_t>(std::min<std::int64_t>(rows * bpl, wire::kMaxBuffer));
}

// The worker's int is cast unchecked; statusText words any value outside its table as an unknown
// code.
SANE_Status saneStatus(int status) {
    return static_cast<SANE_Status>(status);
}

// With no context the text is the driver-stopped words alone, else "context: words".
SaneError stopped(const QString& context = {}) {
    const QString text = QString::fromUtf8(kDriverStoppedText);
    return SaneError(kDriverStopped, context.isEmpty() ? text : context + ": " + text);
}

// What the worker says of one option; anything out of SANE's ranges is a
// protocol error, which ends the worker.
OptionDescriptor readDescriptor(Reader& in) {
    // Fields are read in the order the worker writes them, so no read may be skipped or reordered.
    OptionDescriptor d;
    d.name = in.string();
    d.title = in.string();
    // The description must still be consumed so the fields after it are read in place.
    in.string(); // the description, which the dialogs do not show
    const std::int32_t type = in.i32();
    const std::int32_t unit = in.i32();
    d.size = in.i32();
    d.cap = in.i32();
    const std::int32_t constraint = in.i32();
    // Type, unit and size are checked here; the constraint is checked by the switch below, whose
    // default rejects unknown kinds.
    if (type < SANE_TYPE_BOOL || type > SANE_TYPE_GROUP || unit < SANE_UNIT_NONE ||
        unit > SANE_UNIT_MICROSECOND || d.size < 0 || d.size > wire::kMaxValueSize)
        throw wire::ProtocolError("an option out of range");
    d.type = static_cast<SANE_Value_Type>(type);
    d.unit = static_cast<SANE_Unit>(unit);
    switch (constraint) {
    case SANE_CONSTRAINT_NONE:
        break;
    case SANE_CONSTRAINT_RANGE:
        d.min = in.i32();
        d.max = in.i32();
        d.quant = in.i32();
        break;
    case SANE_CONSTRAINT_WORD_LIST:
        for (std::uint32_t i = 0, n = in.count(65536, 4); i < n; ++i)
            d.words.push_back(in.i32());
        break;
    case SANE_CONSTRAINT_STRING_LIST:
        for (std::uint32_t i = 0, n = in.count(4096, 4); i < n; ++i)
            d.strings.push_back(in.string());
        break;
    default:
        throw wire::ProtocolError("an unknown kind of option constraint");
    }
    // Set only after the switch accepted the constraint, so the cast never holds a kind the switch
    // did not know.
    d.constraintType = static_cast<SANE_Constraint_Type>(constraint);
    return d;
}

} // namespace

QString statusText(SANE_Status status) {
    // Indexed by SANE_Status value, so the order must follow SANE's codes 0 to 11.
    static const char* const texts[] = {
        "Success",
        "Operation not supported",
        "Operation was canceled",
        "Device busy",
        "Invalid argument",
        "End of file reached",
        "Document feeder jammed",
        "Document feeder out of documents",
        "Scanner cover is open",
        "Error during device I/O",
        "Out of memory",
        "Access to resource has been denied",
    };
    // kDriverStopped is 15, past the table's 12 entries, so without this check it would read as
    // "Unknown SANE status code 15".
    if (status == kDriverStopped)
        return QString::fromUtf8(kDriverStoppedText);
    // A negative status becomes a huge size_t and falls through to the unknown-code text.
    const auto i = static_cast<std::size_t>(status);
    if (i < std::size(texts))
        return QString::fromUtf8(texts[i]);
    return QString("Unknown SANE status code %1").arg(static_cast<int>(status));
}

std::vector<DeviceInfo> listDevices() {
    std::vector<DeviceInfo> devices;
    try {
        // A worker started only for listing; it is dropped when listDevices returns.
        const std::unique_ptr<Worker> worker = Worker::start();
        Writer request(Kind::ListDevices);
        int status = SANE_STATUS_GOOD;
        worker->call(request, workerBounds().list, [&](int s, Reader& in) {
            status = s;
            if (s != SANE_STATUS_GOOD)
                return;
            // Devices are read only on a good status, since the reply carries them only then.
            for (std::uint32_t i = 0, n = in.count(wire::kMaxDevices, 16); i < n; ++i) {
                DeviceInfo d;
                d.name = QString::fromStdString(in.string());
                d.vendor = QString::fromStdString(in.string());
                d.model = QString::fromStdString(in.string());
                d.type = QString::fromStdString(in.string());
                devices.push_back(d);
            }
        });
        // The status is checked after the call returns, because the callback cannot throw a
        // SaneError through call.
        if (status != SANE_STATUS_GOOD)
            throw SaneError(saneStatus(status),
                            "Unable to list the scanners: " + statusText(saneStatus(status)));
    } catch (const WorkerStopped& e) {
        throw SaneError(kDriverStopped,
                        "Unable to list the scanners: " + QString::fromUtf8(e.what()));
    }
    return devices;
}

const QStringList& feederWords() {
    static const QStringList words{"adf", "feeder", "automatic document", "duplex"};
    return words;
}

// Substring match, so "ADF Duplex" matches through "adf" and "Flatbed" matches no word.
bool isFeederSource(const QString& value) {
    return std::any_of(feederWords().begin(), feederWords().end(), [&](const QString& word) {
        return value.contains(word, Qt::CaseInsensitive);
    });
}

// --- Device -----------------------------------------------------------------

Device::Device(const QString& name) : name_(name) {
    // Every failure throws, so a Device exists only once its worker has opened the device.
    const QString context = QString("Unable to open the scanner %1").arg(name);
    int status = SANE_STATUS_GOOD;
    try {
        worker_ = Worker::start();
        Writer request(Kind::Open);
        request.string(name.toStdString());
        worker_->call(request, workerBounds().open, [&status](int s, Reader&) { status = s; });
    } catch (const WorkerStopped& e) {
        throw SaneError(kDriverStopped, context + ": " + QString::fromUtf8(e.what()));
    }
    // The worker answered but the driver refused to open; its status is kept in the error.
    if (status != SANE_STATUS_GOOD)
        throw SaneError(saneStatus(status), context + ": " + statusText(saneStatus(status)));
}

Device::~Device() = default; // the worker cancels, closes the device and ends

bool Device::alive() const {
    return worker_ && worker_->alive();
}

// The cache is filled only after a complete, good reply; after a failure it stays empty and the
// next call asks the worker again.
const std::vector<OptionDescriptor>& Device::descriptors() const {
    if (descriptors_)
        return *descriptors_;
    // Filled locally so a reply cut short by an exception leaves no partial cache.
    std::vector<OptionDescriptor> all;
    try {
        Writer request(Kind::Descriptors);
        int status = SANE_STATUS_GOOD;
        worker_->call(request, workerBounds().option, [&](int s, Reader& in) {
            status = s;
            if (s == SANE_STATUS_GOOD)
                for (std::uint32_t i = 0, n = in.count(wire::kMaxOptions, 32); i < n; ++i)
                    all.push_back(readDescriptor(in));
        });
        if (status != SANE_STATUS_GOOD)
            throw SaneError(saneStatus(status), statusText(saneStatus(status)));
    } catch (const WorkerStopped&) {
        throw stopped();
    }
    descriptors_ = std::move(all);
    return *descriptors_;
}

int Device::index(const char* option) const {
    const std::vector<OptionDescriptor>& all = descriptors();
    // Starts at 1: SANE's option 0 holds the option count and has no name worth matching; -1 means
    // not found.
    for (std::size_t i = 1; i < all.size(); ++i)
        if (all[i].name == option)
            return static_cast<int>(i);
    return -1;
}

const OptionDescriptor* Device::find(const char* option) const {
    const int i = index(option);
    if (i < 0)
        return nullptr;
    const OptionDescriptor& d = (*descriptors_)[static_cast<std::size_t>(i)];
    // An option that exists but is inactive reads as absent.
    return SANE_OPTION_IS_ACTIVE(d.cap) ? &d : nullptr;
}

std::optional<OptionDescriptor> Device::descriptor(const char* option) const {
    try {
        // Returns a copy, because control() resets descriptors_ and any pointer into it would
        // dangle; a SaneError from a stopped driver becomes nullopt.
        if (const OptionDescriptor* d = find(option))
            return *d;
    } catch (const SaneError&) {
        // A driver that stopped describes nothing.
    }
    return std::nullopt;
}

bool Device::has(const char* option) const {
    return descriptor(option).has_value();
}

bool Device::settable(const char* option) const {
    const std::optional<OptionDescriptor> d = descriptor(option);
    return d && SANE_OPTION_IS_SETTABLE(d->cap);
}

// Bytes are read in the callback whatever the status; they are returned only when the status is
// good.
std::vector<unsigned char> Device::value(int i) const {
    std::vector<unsigned char> bytes;
    int status = SANE_STATUS_GOOD;
    try {
        Writer request(Kind::GetValue);
        request.i32(i);
        worker_->call(request, workerBounds().option, [&](int s, Reader& in) {
            status = s;
            bytes = in.bytes(static_cast<std::uint32_t>(wire::kMaxValueSize));
        });
    } catch (const WorkerStopped&) {
        throw stopped();
    }
    if (status != SANE_STATUS_GOOD)
        throw SaneError(saneStatus(status), statusText(saneStatus(status)));
    return bytes;
}

int Device::control(int i, const std::vector<unsigned char>* value) {
    const std::vector<OptionDescriptor>& all = descriptors();
    // The option's title names it in error messages; option 0 and an index out of range fall back
    // to the number.
    const QString title = i > 0 && static_cast<std::size_t>(i) < all.size()
                              ? QString::fromStdString(all[static_cast<std::size_t>(i)].title)
                              : QString::number(i);
    int status = SANE_STATUS_GOOD;
    int info = 0;
    try {
        Writer request(Kind::SetValue);
        // Message layout: index, a flag for whether a value follows, its byte count, then its
        // bytes; a button sends no value, with flag and count 0.
        request.i32(i).u8(value ? 1 : 0);
        request.u32(value ? static_cast<std::uint32_t>(value->size()) : 0);
        if (value)
            request.bytes(value->data(), value->size());
        // Setting an option may change others: they are described again.
        descriptors_.reset();
        // The reply carries SANE's info flags, returned to the caller so it can reload options or
        // parameters.
        worker_->call(request, workerBounds().option, [&](int s, Reader& in) {
            status = s;
            info = in.i32();
        });
    } catch (const WorkerStopped&) {
        throw stopped(QString("The scanner %1 refused the setting \"%2\"").arg(name_, title));
    }
    if (status != SANE_STATUS_GOOD)
        throw SaneError(saneStatus(status), QString("The scanner %1 refused the setting \"%2\": %3")
                                                .arg(name_, title, statusText(saneStatus(status))));
    return info;
}

std::optional<QString> Device::string(const char* option) const {
    try {
        const OptionDescriptor* d = find(option);
        if (!d || d->type != SANE_TYPE_STRING || d->size <= 0)
            return std::nullopt;
        const std::vector<unsigned char> bytes = value(index(option));
        // The string ends at the first NUL; with none the whole buffer is taken.
        const auto end = std::find(bytes.begin(), bytes.end(), '\0');
        return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()),
                                 static_cast<qsizetype>(end - bytes.begin()));
    } catch (const SaneError&) {
        return std::nullopt;
    }
}

std::optional<double> Device::number(const char* option) const {
    try {
        const OptionDescriptor* d = find(option);
        if (!d || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)) ||
            (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL))
            return std::nullopt;
        const SANE_Value_Type type = d->type;
        const std::vector<unsigned char> bytes = value(index(option));
        if (bytes.size() < sizeof(SANE_Word))
            return std::nullopt;
        SANE_Word word = 0;
        std::memcpy(&word, bytes.data(), sizeof word);
        // Only the first word is read, so an array option yields its first element; a fixed word
        // of 19660800 (300 × 65536) reads as 300.0.
        return type == SANE_TYPE_FIXED ? SANE_UNFIX(word) : static_cast<double>(word);
    } catch (const SaneError&) {
        return std::nullopt;
    }
}

QStringList Device::stringChoices(const char* option) const {
    const std::optional<OptionDescriptor> d = descriptor(option);
    QStringList choices;
    // Empty when the option is missing, inactive, or not constrained to a string list.
    if (d && d->constraintType == SANE_CONSTRAINT_STRING_LIST)
        for (const std::string& s : d->strings)
            choices << QString::fromStdString(s);
    return choices;
}

Device::NumberChoices Device::numberChoices(const char* option) const {
    NumberChoices c;
    const std::optional<OptionDescriptor> d = descriptor(option);
    if (!d)
        return c;
    const auto value = [&d](SANE_Word w) {
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
    };
    // Fixed-point bounds are converted like values, so a range of 50.0 to 600.0 stays in real
    // units.
    if (d->constraintType == SANE_CONSTRAINT_RANGE) {
        c.isRange = true;
        c.min = value(d->min);
        c.max = value(d->max);
        c.quant = value(d->quant);
    } else if (d->constraintType == SANE_CONSTRAINT_WORD_LIST) {
        for (SANE_Word w : d->words)
            c.values.push_back(value(w));
    }
    return c;
}

int Device::setString(const char* option, const QString& value) {
    const OptionDescriptor* d = find(option);
    if (!d || d->type != SANE_TYPE_STRING)
        throw SaneError(SANE_STATUS_UNSUPPORTED,
                        QString("The scanner %1 has no setting \"%2\"").arg(name_, option));
    const QByteArray utf8 = value.toUtf8();
    // At least the option's size and NUL-padded: a 32-byte option set to "Flatbed" sends 7 bytes
    // and 25 NULs; a longer text makes the buffer its length plus one.
    std::vector<unsigned char> buffer(
        std::max<size_t>(static_cast<size_t>(d->size), utf8.size() + 1), '\0');
    std::copy(utf8.begin(), utf8.end(), buffer.begin());
    return control(index(option), &buffer);
}

int Device::setNumber(const char* option, double value) {
    const OptionDescriptor* d = find(option);
    if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL))
        throw SaneError(SANE_STATUS_UNSUPPORTED,
                        QString("The scanner %1 has no setting \"%2\"").arg(name_, option));
    // An array option gets the same value in every word: size 12 gives 3 words; a size below one
    // word still sends one.
    const size_t count = std::max<size_t>(1, static_cast<size_t>(d->size) / sizeof(SANE_Word));
    SANE_Word word = 0;
    if (d->type == SANE_TYPE_FIXED)
        word = SANE_FIX(value);
    else if (d->type == SANE_TYPE_BOOL)
        word = value != 0 ? SANE_TRUE : SANE_FALSE;
    else
        word = static_cast<SANE_Word>(std::lround(value));
    std::vector<unsigned char> buffer(count * sizeof(SANE_Word));
    for (size_t i = 0; i < count; ++i)
        std::memcpy(buffer.data() + i * sizeof word, &word, sizeof word);
    return control(index(option), &buffer);
}

int Device::setFromText(const QString& option, const QString& value) {
    const QByteArray name = option.toUtf8();
    const OptionDescriptor* found = find(name.constData());
    if (!found)
        throw SaneError(SANE_STATUS_UNSUPPORTED,
                        QString("The scanner %1 has no active setting \"%2\"").arg(name_, option));
    // A string value is not checked against its list here; the driver decides whether it accepts
    // it.
    switch (found->type) {
    case SANE_TYPE_STRING:
        return setString(name.constData(), value);
    case SANE_TYPE_BOOL: {
        const QString v = value.trimmed().toLower();
        if (v == "yes" || v == "true" || v == "1" || v == "on")
            return setNumber(name.constData(), 1);
        if (v == "no" || v == "false" || v == "0" || v == "off")
            return setNumber(name.constData(), 0);
        // An unrecognised word for a boolean, or text that is not a number, falls to the
        // invalid-value error below.
        break;
    }
    case SANE_TYPE_INT:
    case SANE_TYPE_FIXED: {
        bool ok = false;
        const double number = value.trimmed().toDouble(&ok);
        if (ok)
            return setNumber(name.constData(), number);
        break;
    }
    case SANE_TYPE_BUTTON:
        // A button is pressed by sending it with no value.
        return control(index(name.constData()), nullptr);
    default:
        break;
    }
    throw SaneError(
        SANE_STATUS_INVAL,
        QString("\"%1\" is not a value for the setting \"%2\" of %3").arg(value, option, name_));
}

double Device::resolution() const {
    // The common resolution comes first; a device with only a horizontal one answers that, and 0
    // when neither is active.
    if (auto r = number(SANE_NAME_SCAN_RESOLUTION))
        return *r;
    if (auto r = number(SANE_NAME_SCAN_X_RESOLUTION))
        return *r;
    return 0;
}

bool Device::feederSelected() const {
    const std::optional<QString> source = string(SANE_NAME_SCAN_SOURCE);
    return source && isFeederSource(*source);
}

SANE_Status Device::start() {
    int status = SANE_STATUS_GOOD;
    try {
        Writer request(Kind::Start);
        worker_->call(request, workerBounds().start, [&status](int s, Reader&) { status = s; });
    } catch (const WorkerStopped&) {
        // A stopped worker is returned as a status here, not thrown, so scanning code handles it
        // like any other failure.
        return kDriverStopped;
    }
    return saneStatus(status);
}

SANE_Status Device::parameters(SANE_Parameters& p) const {
    int status = SANE_STATUS_GOOD;
    try {
        Writer request(Kind::Parameters);
        worker_->call(request, workerBounds().option, [&](int s, Reader& in) {
            status = s;
            const std::int32_t format = in.i32();
            // The fields are read whatever the status, as the worker sends them; the frame kind is
            // checked once all are read.
            p.last_frame = in.i32() != 0 ? SANE_TRUE : SANE_FALSE;
            p.bytes_per_line = in.i32();
            p.pixels_per_line = in.i32();
            p.lines = in.i32();
            p.depth = in.i32();
            if (format < SANE_FRAME_GRAY || format > SANE_FRAME_BLUE)
                throw wire::ProtocolError("an unknown kind of frame");
            p.format = static_cast<SANE_Frame>(format);
        });
    } catch (const WorkerStopped&) {
        return kDriverStopped;
    }
    return saneStatus(status);
}

SANE_Status Device::prepareBuffer(std::size_t size) {
    // The buffer only grows: a smaller request reuses the mapping there.
    if (buffer_.size() >= size)
        return SANE_STATUS_GOOD;
    buffer_ = wire::Mapping(); // the old one goes first: both need not fit at once
    int status = SANE_STATUS_GOOD;
    try {
        buffer_ =
            worker_->shareBuffer(static_cast<std::uint32_t>(size), status, workerBounds().option);
    } catch (const WorkerStopped&) {
        return kDriverStopped;
    }
    return saneStatus(status);
}

SANE_Status Device::read(std::size_t wanted, const unsigned char*& data, int& length) {
    length = 0;
    // data points at the buffer even on failure, with length 0, so callers never read through a
    // null pointer.
    data = buffer_.data();
    if (wanted > buffer_.size()) // prepareBuffer comes first
        return SANE_STATUS_INVAL;
    int status = SANE_STATUS_GOOD;
    try {
        length = static_cast<int>(worker_->readShared(
            buffer_, 0, static_cast<std::uint32_t>(wanted), status, workerBounds().read));
    } catch (const WorkerStopped&) {
        length = 0;
        return kDriverStopped;
    }
    return saneStatus(status);
}

void Device::cancel() {
    if (worker_)
        worker_->cancel();
}

// --- reading a page -----------------------------------------------------------

PageResult readPage(Device& device, const std::atomic<bool>& cancelled) {
    PageResult result;
    // Records the status and words and returns a copy of the result, so every failure path is one
    // return.
    const auto fail = [&result](SANE_Status status, const QString& text) {
        result.status = status;
        result.error = text;
        return result;
    };
    PageAssembly page;
    QString error;
    // total counts the whole page across frames for the size limit; got counts only the current
    // frame.
    std::int64_t total = 0;
    for (int frame = 1;; ++frame) {
        SANE_Parameters p{};
        SANE_Status status = device.parameters(p);
        if (status != SANE_STATUS_GOOD)
            return fail(status, statusText(status));
        if (!page.beginFrame(p, error))
            return fail(SANE_STATUS_NO_MEM, error);
        const std::size_t room = bufferBytesFor(p);
        status = device.prepareBuffer(room);
        if (status != SANE_STATUS_GOOD)
            return fail(status, statusText(status));
        // Never more than the frame's parameters announce: at its end a read
        // of nothing waits for the end of its data.
        const std::int64_t frameBytes = page.frameBytes();
        std::int64_t got = 0;
        bool cancelSent = false;
        for (;;) {
            // The cancel is sent once; reads go on so the worker can report how the device ended
            // the frame.
            if (cancelled && !cancelSent) {
                device.cancel();
                cancelSent = true;
            }
            // Example: room 3,060,000, a frame of 3,060,000 bytes and 3,000,000 received asks for
            // 60,000; once all is received it asks for 0.
            const std::size_t wanted =
                frameBytes < 0 ? room
                               : static_cast<std::size_t>(std::min<std::int64_t>(
                                     static_cast<std::int64_t>(room), frameBytes - got));
            const unsigned char* data = nullptr;
            int length = 0;
            status = device.read(wanted, data, length);
            // A driver may end the page early on its own (a short sheet) and
            // the page is kept; after the user's cancel the end of the data
            // is only where the cancel cut the page.
            if (status == SANE_STATUS_EOF && cancelled)
                return fail(SANE_STATUS_CANCELLED, statusText(SANE_STATUS_CANCELLED));
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                return fail(status, statusText(status));
            // Any data after the cancel was sent means the page is not whole, so it is dropped as
            // cancelled.
            if (cancelSent) // a device that reads on after a cancel
                return fail(SANE_STATUS_CANCELLED, statusText(SANE_STATUS_CANCELLED));
            total += length;
            got += length;
            // Checked before the bytes are added, so a page past the limit never grows the DIB
            // further.
            if (total > kMaxPageBytes)
                return fail(SANE_STATUS_NO_MEM, "The page is too large to be transferred");
            if (!page.add(data, static_cast<std::size_t>(length), error))
                return fail(SANE_STATUS_NO_MEM, error);
        }
        // The last frame ends the page; otherwise the next frame must be started.
        if (p.last_frame)
            break;
        // A page has one frame, or three for separate red, green and blue; a third frame not
        // marked last is refused.
        if (frame >= 3)
            return fail(SANE_STATUS_INVAL, "The scanner sent more frames than a page has");
        // Each further frame of a three-pass page needs its own start before its parameters are
        // read.
        status = device.start();
        if (status != SANE_STATUS_GOOD)
            return fail(status, statusText(status));
    }
    // The resolution is read after the scan, from the options as they stand; 0 when the device
    // does not tell.
    result.dib = page.finish(device.resolution(), error);
    if (!result.dib)
        return fail(SANE_STATUS_NO_MEM, error);
    return result;
}

} // namespace corvidane::sane
