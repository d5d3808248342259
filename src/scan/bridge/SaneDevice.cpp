#include "scan/bridge/SaneDevice.h"

#include "scan/Dib.h"

#include <sane/saneopts.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

namespace corvidane::sane {

namespace {

QString statusText(SANE_Status status) {
    return QString::fromUtf8(sane_strstatus(status));
}

// The largest page we hand over: DIB sizes are 32-bit, images have int sizes.
constexpr std::int64_t kMaxPageBytes = std::numeric_limits<std::int32_t>::max() - 4096;

} // namespace

void ensureInitialised() {
    static std::once_flag once;
    static SANE_Status status = SANE_STATUS_GOOD;
    std::call_once(once, [] {
        SANE_Int version = 0;
        status = sane_init(&version, nullptr);
        if (status == SANE_STATUS_GOOD)
            std::atexit([] { sane_exit(); });
    });
    if (status != SANE_STATUS_GOOD)
        throw SaneError(status, "Unable to start SANE: " + statusText(status));
}

std::vector<DeviceInfo> listDevices() {
    ensureInitialised();
    const SANE_Device** list = nullptr;
    const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
    if (status != SANE_STATUS_GOOD)
        throw SaneError(status, "Unable to list the scanners: " + statusText(status));
    std::vector<DeviceInfo> devices;
    for (int i = 0; list && list[i]; ++i)
        devices.push_back({QString::fromUtf8(list[i]->name), QString::fromUtf8(list[i]->vendor),
                           QString::fromUtf8(list[i]->model), QString::fromUtf8(list[i]->type)});
    return devices;
}

bool isFeederSource(const QString& value) {
    const QString v = value.toLower();
    return v.contains("adf") || v.contains("feeder") || v.contains("automatic document") ||
           v.contains("duplex");
}

// --- Device -----------------------------------------------------------------

Device::Device(const QString& name) : name_(name) {
    ensureInitialised();
    const SANE_Status status = sane_open(name.toUtf8().constData(), &handle_);
    if (status != SANE_STATUS_GOOD) {
        handle_ = nullptr;
        throw SaneError(status,
                        QString("Unable to open the scanner %1: %2").arg(name, statusText(status)));
    }
}

Device::~Device() {
    if (handle_) {
        sane_cancel(handle_);
        sane_close(handle_);
    }
}

int Device::index(const char* option) const {
    for (int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
        if (!d)
            return -1;
        if (d->name && std::strcmp(d->name, option) == 0)
            return i;
    }
}

const SANE_Option_Descriptor* Device::descriptor(const char* option) const {
    const int i = index(option);
    if (i < 0)
        return nullptr;
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
    return d && SANE_OPTION_IS_ACTIVE(d->cap) ? d : nullptr;
}

bool Device::has(const char* option) const {
    return descriptor(option) != nullptr;
}

bool Device::settable(const char* option) const {
    const SANE_Option_Descriptor* d = descriptor(option);
    return d && SANE_OPTION_IS_SETTABLE(d->cap);
}

int Device::control(int i, SANE_Action action, void* value) {
    SANE_Int info = 0;
    const SANE_Status status = sane_control_option(handle_, i, action, value, &info);
    if (status != SANE_STATUS_GOOD) {
        const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle_, i);
        const QString title = d && d->title ? QString::fromUtf8(d->title) : QString::number(i);
        throw SaneError(status, QString("The scanner %1 refused the setting \"%2\": %3")
                                    .arg(name_, title, statusText(status)));
    }
    return info;
}

std::optional<QString> Device::string(const char* option) const {
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d || d->type != SANE_TYPE_STRING || d->size <= 0)
        return std::nullopt;
    std::vector<char> buffer(static_cast<size_t>(d->size) + 1, '\0');
    SANE_Int info = 0;
    if (sane_control_option(handle_, index(option), SANE_ACTION_GET_VALUE, buffer.data(), &info) !=
        SANE_STATUS_GOOD)
        return std::nullopt;
    return QString::fromUtf8(buffer.data());
}

std::optional<double> Device::number(const char* option) const {
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d || d->size < static_cast<SANE_Int>(sizeof(SANE_Word)) ||
        (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL))
        return std::nullopt;
    std::vector<SANE_Word> words(static_cast<size_t>(d->size) / sizeof(SANE_Word));
    SANE_Int info = 0;
    if (sane_control_option(handle_, index(option), SANE_ACTION_GET_VALUE, words.data(), &info) !=
        SANE_STATUS_GOOD)
        return std::nullopt;
    return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(words[0]) : static_cast<double>(words[0]);
}

QStringList Device::stringChoices(const char* option) const {
    const SANE_Option_Descriptor* d = descriptor(option);
    QStringList choices;
    if (d && d->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const* s = d->constraint.string_list; s && *s; ++s)
            choices << QString::fromUtf8(*s);
    return choices;
}

Device::NumberChoices Device::numberChoices(const char* option) const {
    NumberChoices c;
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d)
        return c;
    const auto value = [d](SANE_Word w) {
        return d->type == SANE_TYPE_FIXED ? SANE_UNFIX(w) : static_cast<double>(w);
    };
    if (d->constraint_type == SANE_CONSTRAINT_RANGE && d->constraint.range) {
        c.isRange = true;
        c.min = value(d->constraint.range->min);
        c.max = value(d->constraint.range->max);
        c.quant = value(d->constraint.range->quant);
    } else if (d->constraint_type == SANE_CONSTRAINT_WORD_LIST && d->constraint.word_list) {
        for (SANE_Int i = 1; i <= d->constraint.word_list[0]; ++i)
            c.values.push_back(value(d->constraint.word_list[i]));
    }
    return c;
}

int Device::setString(const char* option, const QString& value) {
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d || d->type != SANE_TYPE_STRING)
        throw SaneError(SANE_STATUS_UNSUPPORTED,
                        QString("The scanner %1 has no setting \"%2\"").arg(name_, option));
    const QByteArray utf8 = value.toUtf8();
    std::vector<char> buffer(std::max<size_t>(static_cast<size_t>(d->size), utf8.size() + 1), '\0');
    std::copy(utf8.begin(), utf8.end(), buffer.begin());
    return control(index(option), SANE_ACTION_SET_VALUE, buffer.data());
}

int Device::setNumber(const char* option, double value) {
    const SANE_Option_Descriptor* d = descriptor(option);
    if (!d || (d->type != SANE_TYPE_INT && d->type != SANE_TYPE_FIXED && d->type != SANE_TYPE_BOOL))
        throw SaneError(SANE_STATUS_UNSUPPORTED,
                        QString("The scanner %1 has no setting \"%2\"").arg(name_, option));
    const size_t count = std::max<size_t>(1, static_cast<size_t>(d->size) / sizeof(SANE_Word));
    SANE_Word word = 0;
    if (d->type == SANE_TYPE_FIXED)
        word = SANE_FIX(value);
    else if (d->type == SANE_TYPE_BOOL)
        word = value != 0 ? SANE_TRUE : SANE_FALSE;
    else
        word = static_cast<SANE_Word>(std::lround(value));
    std::vector<SANE_Word> words(count, word);
    return control(index(option), SANE_ACTION_SET_VALUE, words.data());
}

int Device::setFromText(const QString& option, const QString& value) {
    const QByteArray name = option.toUtf8();
    const SANE_Option_Descriptor* d = descriptor(name.constData());
    if (!d)
        throw SaneError(SANE_STATUS_UNSUPPORTED,
                        QString("The scanner %1 has no active setting \"%2\"").arg(name_, option));
    switch (d->type) {
    case SANE_TYPE_STRING:
        return setString(name.constData(), value);
    case SANE_TYPE_BOOL: {
        const QString v = value.trimmed().toLower();
        if (v == "yes" || v == "true" || v == "1" || v == "on")
            return setNumber(name.constData(), 1);
        if (v == "no" || v == "false" || v == "0" || v == "off")
            return setNumber(name.constData(), 0);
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
        return control(index(name.constData()), SANE_ACTION_SET_VALUE, nullptr);
    default:
        break;
    }
    throw SaneError(
        SANE_STATUS_INVAL,
        QString("\"%1\" is not a value for the setting \"%2\" of %3").arg(value, option, name_));
}

double Device::resolution() const {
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
    return sane_start(handle_);
}

SANE_Status Device::parameters(SANE_Parameters& p) const {
    return sane_get_parameters(handle_, &p);
}

SANE_Status Device::read(unsigned char* buffer, int max, int& length) {
    SANE_Int n = 0;
    const SANE_Status status = sane_read(handle_, buffer, max, &n);
    length = n;
    return status;
}

void Device::cancel() {
    sane_cancel(handle_);
}

// --- reading a page -----------------------------------------------------------

PageResult readPage(Device& device, const std::atomic<bool>& cancelled) {
    PageResult result;
    const auto fail = [&result](SANE_Status status, const QString& text) {
        result.status = status;
        result.error = text;
        return result;
    };
    std::vector<Frame> frames;
    std::int64_t total = 0;
    std::vector<unsigned char> chunk(64 * 1024);
    for (;;) {
        Frame frame{};
        SANE_Status status = device.parameters(frame.parameters);
        if (status != SANE_STATUS_GOOD)
            return fail(status, statusText(status));
        const SANE_Parameters& p = frame.parameters;
        if (p.lines > 0 && p.bytes_per_line > 0 &&
            std::int64_t{p.lines} * p.bytes_per_line <= kMaxPageBytes)
            frame.bytes.reserve(static_cast<size_t>(std::int64_t{p.lines} * p.bytes_per_line));
        bool cancelSent = false;
        for (;;) {
            if (cancelled && !cancelSent) {
                device.cancel();
                cancelSent = true;
            }
            int length = 0;
            status = device.read(chunk.data(), static_cast<int>(chunk.size()), length);
            if (status == SANE_STATUS_EOF)
                break;
            if (status != SANE_STATUS_GOOD)
                return fail(status, statusText(status));
            if (cancelSent) // a device that reads on after a cancel
                return fail(SANE_STATUS_CANCELLED, statusText(SANE_STATUS_CANCELLED));
            total += length;
            if (total > kMaxPageBytes)
                return fail(SANE_STATUS_NO_MEM, "The page is too large to be transferred");
            frame.bytes.insert(frame.bytes.end(), chunk.data(), chunk.data() + length);
        }
        const bool last = frame.parameters.last_frame;
        frames.push_back(std::move(frame));
        if (last)
            break;
        if (frames.size() >= 3)
            return fail(SANE_STATUS_INVAL, "The scanner sent more frames than a page has");
        status = device.start();
        if (status != SANE_STATUS_GOOD)
            return fail(status, statusText(status));
    }
    QString error;
    result.dib = buildDib(frames, device.resolution(), error);
    if (!result.dib)
        return fail(SANE_STATUS_NO_MEM, error);
    return result;
}

namespace {

// One sample of a row as 0..255. `i` counts samples from the row's start.
inline int sample(const unsigned char* row, std::int64_t i, int depth) {
    switch (depth) {
    case 1:
        return ((row[i >> 3] >> (7 - (i & 7))) & 1) ? 255 : 0;
    case 16: {
        std::uint16_t v = 0;
        std::memcpy(&v, row + i * 2, 2); // SANE sends 16-bit samples in host order
        return v >> 8;
    }
    default:
        return row[i];
    }
}

} // namespace

twain::TW_HANDLE buildDib(const std::vector<Frame>& frames, double dpi, QString& error) {
    if (frames.empty()) {
        error = "The scanner sent no image";
        return nullptr;
    }
    const SANE_Parameters& p = frames.front().parameters;
    const int depth = p.depth;
    if (depth != 1 && depth != 8 && depth != 16) {
        error = QString("The scanner sent %1 bits per sample, which cannot be shown").arg(depth);
        return nullptr;
    }
    const bool gray = p.format == SANE_FRAME_GRAY;
    const bool interleaved = p.format == SANE_FRAME_RGB;
    const bool threePass = !gray && !interleaved;
    if (threePass && frames.size() != 3) {
        error = "The scanner sent an incomplete colour page";
        return nullptr;
    }
    const std::int64_t width = p.pixels_per_line;
    const std::int64_t bpl = p.bytes_per_line;
    std::int64_t rows = std::numeric_limits<std::int64_t>::max();
    for (const Frame& f : frames) {
        if (f.parameters.bytes_per_line != bpl || f.parameters.pixels_per_line != width) {
            error = "The colour frames of the page differ in size";
            return nullptr;
        }
        const std::int64_t available =
            bpl > 0 ? static_cast<std::int64_t>(f.bytes.size()) / bpl : 0;
        rows = std::min(rows, f.parameters.lines > 0
                                  ? std::min<std::int64_t>(f.parameters.lines, available)
                                  : available);
    }
    const int channels = interleaved ? 3 : 1;
    if (width <= 0 || rows <= 0 || bpl * 8 < width * channels * depth) {
        error = "The scanner sent an empty page";
        return nullptr;
    }

    const bool lineArt = gray && depth == 1;
    const int bitCount = lineArt ? 1 : gray ? 8 : 24;
    const std::int64_t tableEntries = lineArt ? 2 : gray ? 256 : 0;
    const std::int64_t stride = dib::rowStride(width, bitCount);
    const std::int64_t pixelsAt = 40 + tableEntries * 4;
    if (stride > (kMaxPageBytes - pixelsAt) / rows) {
        error = "The page is too large to be transferred";
        return nullptr;
    }
    const std::int64_t size = pixelsAt + stride * rows;
    twain::TW_HANDLE handle = twain::memory::allocBlock(static_cast<size_t>(size));
    if (!handle) {
        error = "There is not enough memory for the scanned page";
        return nullptr;
    }
    unsigned char* block = twain::memory::lockBlock(handle);
    dib::InfoHeader h{};
    h.biSize = 40;
    h.biWidth = static_cast<std::int32_t>(width);
    h.biHeight = static_cast<std::int32_t>(rows); // bottom-up
    h.biPlanes = 1;
    h.biBitCount = static_cast<std::uint16_t>(bitCount);
    h.biCompression = dib::BI_RGB;
    h.biSizeImage = static_cast<std::uint32_t>(stride * rows);
    const auto perMetre = static_cast<std::int32_t>(std::lround(dpi / dib::kMetresPerInch));
    h.biXPelsPerMeter = h.biYPelsPerMeter = perMetre;
    h.biClrUsed = static_cast<std::uint32_t>(tableEntries);
    std::memcpy(block, &h, sizeof h);
    for (std::int64_t i = 0; i < tableEntries; ++i) {
        // Line art: SANE's 1 bits are black, so entry 0 is white and entry 1 black.
        const auto v = static_cast<std::uint8_t>(lineArt ? (i == 0 ? 255 : 0) : i);
        const dib::RgbQuad q{v, v, v, 0};
        std::memcpy(block + 40 + i * 4, &q, sizeof q);
    }

    unsigned char* pixels = block + pixelsAt;
    for (std::int64_t y = 0; y < rows; ++y) {
        unsigned char* out = pixels + (rows - 1 - y) * stride;
        if (lineArt) {
            const unsigned char* in = frames[0].bytes.data() + y * bpl;
            const std::int64_t fullBytes = width / 8;
            std::memcpy(out, in, static_cast<size_t>(fullBytes));
            if (width % 8) // keep the padding bits of the last byte clear
                out[fullBytes] =
                    static_cast<unsigned char>(in[fullBytes] & (0xFF00 >> (width % 8)));
        } else if (gray) {
            const unsigned char* in = frames[0].bytes.data() + y * bpl;
            if (depth == 8)
                std::memcpy(out, in, static_cast<size_t>(width));
            else
                for (std::int64_t x = 0; x < width; ++x)
                    out[x] = static_cast<unsigned char>(sample(in, x, depth));
        } else if (interleaved) {
            const unsigned char* in = frames[0].bytes.data() + y * bpl;
            for (std::int64_t x = 0; x < width; ++x, out += 3) {
                out[0] = static_cast<unsigned char>(sample(in, x * 3 + 2, depth));
                out[1] = static_cast<unsigned char>(sample(in, x * 3 + 1, depth));
                out[2] = static_cast<unsigned char>(sample(in, x * 3, depth));
            }
        } else {
            // Three frames, one per colour, in the order the scanner sent them.
            for (const Frame& f : frames) {
                const int offset = f.parameters.format == SANE_FRAME_RED     ? 2
                                   : f.parameters.format == SANE_FRAME_GREEN ? 1
                                                                             : 0;
                const unsigned char* in = f.bytes.data() + y * bpl;
                for (std::int64_t x = 0; x < width; ++x)
                    out[x * 3 + offset] = static_cast<unsigned char>(sample(in, x, depth));
            }
        }
    }
    return handle;
}

} // namespace corvidane::sane
