#pragma once

// SANE devices as the Source Manager bridge sees them: each open device is
// run by a corvidane-sane-worker process of its own (SaneWorker.h), and
// Device asks it for options, parameters and image data. The reading of one
// page into a packed DIB happens here. Nothing here leaves the bridge
// library, and the bridge uses only SANE's types, never libsane itself.

#include "scan/TwainRecords.h"
#include "scan/worker/SharedBuffer.h"

#include <QString>
#include <QStringList>
#include <sane/sane.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace corvidane::sane {

class Worker;

// The status of a device whose driver crashed or hung (its worker is gone):
// the largest value SANE_Status can hold, which SANE does not use.
inline constexpr SANE_Status kDriverStopped = static_cast<SANE_Status>(15);

// SANE's words for a status, and ours for kDriverStopped.
QString statusText(SANE_Status status);

// A SANE call that failed: the status and SANE's words for it.
class SaneError : public std::runtime_error {
public:
    SaneError(SANE_Status status, const QString& text)
        : std::runtime_error(text.toStdString()), status_(status) {}
    SANE_Status status() const { return status_; }
    QString text() const { return QString::fromStdString(what()); }

private:
    SANE_Status status_;
};

struct DeviceInfo {
    QString name;
    QString vendor;
    QString model;
    QString type;
};
std::vector<DeviceInfo> listDevices();

// An option as the driver describes it.
struct OptionDescriptor {
    std::string name;
    std::string title;
    SANE_Value_Type type = SANE_TYPE_BOOL;
    SANE_Unit unit = SANE_UNIT_NONE;
    SANE_Int size = 0;
    SANE_Int cap = 0;
    SANE_Constraint_Type constraintType = SANE_CONSTRAINT_NONE;
    std::vector<std::string> strings;      // SANE_CONSTRAINT_STRING_LIST
    std::vector<SANE_Word> words;          // SANE_CONSTRAINT_WORD_LIST
    SANE_Word min = 0, max = 0, quant = 0; // SANE_CONSTRAINT_RANGE
};

// Words in the name of a document feeder's source ("ADF", "Automatic
// Document Feeder", "ADF Duplex", ...), in any letter case.
const QStringList& feederWords();
// Is a source value a document feeder?
bool isFeederSource(const QString& value);

// An open SANE device. Closing cancels what is running. When the driver
// crashes or hangs, its worker is killed: from then on the getters tell
// nothing, the setters throw and start/read answer kDriverStopped.
class Device {
public:
    explicit Device(const QString& name);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const QString& name() const { return name_; }

    // Options by their SANE names; an option that is missing or inactive
    // reads as absent.
    bool has(const char* option) const;
    bool settable(const char* option) const;
    std::optional<OptionDescriptor> descriptor(const char* option) const;
    std::optional<QString> string(const char* option) const;
    std::optional<double> number(const char* option) const;
    QStringList stringChoices(const char* option) const;
    // The allowed numbers: a range (min, max, quant) or a list.
    struct NumberChoices {
        bool isRange = false;
        double min = 0, max = 0, quant = 0;
        std::vector<double> values;
    };
    NumberChoices numberChoices(const char* option) const;

    // Each returns SANE's info flags (SANE_INFO_RELOAD_OPTIONS, ...) and
    // throws SaneError when the device refuses the value.
    int setString(const char* option, const QString& value);
    int setNumber(const char* option, double value);
    // Sets an option given as text, whatever its type ("yes"/"no" for
    // booleans, a number, or a word of its list).
    int setFromText(const QString& option, const QString& value);

    // The resolution in dots per inch, 0 when the device does not tell.
    double resolution() const;
    // Whether the current source is a document feeder.
    bool feederSelected() const;

    // Scanning: start the next page, read it, cancel. cancel() may be called
    // from another thread while a read runs, and never blocks.
    SANE_Status start();
    SANE_Status parameters(SANE_Parameters& p) const;
    // The buffer the worker shares for image data holds at least `size`
    // bytes: the one there is, or a new one. Kept from page to page.
    SANE_Status prepareBuffer(std::size_t size);
    // Reads up to `wanted` bytes (at most the buffer's size), which `data`
    // then points to, in the shared buffer; 0 at the end of a frame drops
    // what the driver still sends and answers the status that ends it.
    SANE_Status read(std::size_t wanted, const unsigned char*& data, int& length);
    void cancel();

    // False once the driver stopped unexpectedly.
    bool alive() const;

private:
    const std::vector<OptionDescriptor>& descriptors() const; // throws SaneError
    int index(const char* option) const;                      // throws SaneError
    const OptionDescriptor* find(const char* option) const;   // active only; throws
    std::vector<unsigned char> value(int index) const;        // throws SaneError
    int control(int index, const std::vector<unsigned char>* value);

    QString name_;
    std::unique_ptr<Worker> worker_;
    mutable std::optional<std::vector<OptionDescriptor>> descriptors_;
    wire::Mapping buffer_; // the worker's shared buffer, mapped for reading
};

// The result of reading one page.
struct PageResult {
    SANE_Status status = SANE_STATUS_GOOD; // GOOD: `dib` holds the page
    twain::TW_HANDLE dib = nullptr;
    QString error; // SANE's words when status is not GOOD
};

// Reads the page whose first frame was started: every frame up to the last
// one, assembled as it arrives into a packed DIB (PageAssembly.h). `cancelled` is checked
// between reads: a page cancelled before its data ended answers
// SANE_STATUS_CANCELLED, however much of it arrived, while a page the driver
// ends early on its own is kept as far as it came.
PageResult readPage(Device& device, const std::atomic<bool>& cancelled);

} // namespace corvidane::sane
