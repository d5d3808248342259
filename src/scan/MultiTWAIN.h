#pragma once

// MultiTWAIN: the session layer between the program and a Source Manager.
// It loads the Source Manager, opens the default source, enables it, collects
// one batch of images by native transfer and closes everything again; the
// images arrive as packed DIBs in memory blocks that the caller frees.
//
// All state is held once per process and there is one connection at a time.

#include "scan/TwainRecords.h"

#include <QString>

#include <memory>
#include <type_traits>

class QImage;

namespace corvidane {

using twain::TW_HANDLE;

// The number of images one acquire can hold.
inline constexpr int kBatchCapacity = 999;

// 1 nothing loaded, 2 Source Manager loaded, 3 Source Manager open, 4 source
// open, 5 source enabled, 6 transfer ready, 7 transferring.
int TwainState();

// Fills the application's identity (Id 0, protocol 1.6, groups control and
// image). Texts longer than 33 bytes are cut.
void TWAIN_SetAppIdentity(twain::TW_UINT16 major, twain::TW_UINT16 minor, twain::TW_UINT16 language,
                          twain::TW_UINT16 country, const QString& versionInfo,
                          const QString& manufacturer, const QString& productFamily,
                          const QString& productName);
// The identity as it stands (for tests and diagnostics).
const twain::TW_IDENTITY& TWAIN_AppIdentity();

// Whether the next enable asks the source to work without its own dialog.
void TWAIN_SetSourceUiHidden(bool hidden);

// Shows the Source Manager's source-selection dialog; 1 when the user chose a
// source (it becomes the default), else 0. When the Source Manager finds no
// scanner at all, the box of kNoScanner shows instead of the dialog.
int TWAIN_SelectImageSource();
// How the last selection ended: TWRC_SUCCESS (a source was chosen),
// TWRC_CANCEL (the user cancelled it) or TWRC_FAILURE.
twain::TW_UINT16 TWAIN_SelectionResult();
// The last acquire or selection found no scanner at all; its box said so.
bool TWAIN_NoScannerFound();
// The last acquire ended because the source's own dialog asked to be closed:
// the user's Cancel there (or Escape, or its close box).
bool TWAIN_SourceClosedByUser();

// Runs one complete acquire from the default source and fills the batch list.
// Returns the last image, or none when the batch's last transfer did not
// complete; TWAIN_BatchCount tells how many images were stored either way.
TW_HANDLE TWAIN_AcquireBatch();
int TWAIN_BatchCount();
// Slot `index` (0-based) of the batch list; none at or past the count.
TW_HANDLE TWAIN_BatchImage(int index);

// Takes the images of an acquire one at a time, as each transfer completes,
// so that a batch need not wait in memory until the feeder is empty. All
// calls come on the thread that runs the acquire.
class TWAIN_ImageReceiver {
public:
    enum class Next {
        Transfer, // go on with the next pending image
        Wait,     // not yet: the layer keeps the source waiting, its events
                  // running, until TWAIN_ContinueTransfers is called
        Stop,     // drop the pending images and end the batch
    };
    virtual ~TWAIN_ImageReceiver() = default;
    // A transfer completed; `dib` belongs to the receiver from now on.
    virtual void imageTransferred(TW_HANDLE dib) = 0;
    // Asked before every transfer of the batch.
    virtual Next nextTransfer() = 0;
    // Asked once the batch is over: the acquire ends, and the source is
    // closed, only when the receiver has finished with what it was given.
    // TWAIN_ContinueTransfers tells the layer that this may have changed.
    virtual bool busy() const { return false; }
};

// TWAIN_AcquireBatch with each image handed to `receiver` instead of the
// batch list, which stays empty; TWAIN_BatchCount counts the images handed
// over. True when the batch's last transfer completed (when TWAIN_AcquireBatch
// would return an image).
bool TWAIN_AcquireEach(TWAIN_ImageReceiver& receiver);
// A receiver that answered Wait, or was busy, may be ready now: the layer asks
// it again. Called on the thread that runs the acquire.
void TWAIN_ContinueTransfers();
// How the last transfer of the last acquire ended: TWRC_XFERDONE, TWRC_CANCEL,
// another code for a failed transfer, or TWRC_SUCCESS when there was none.
twain::TW_UINT16 TWAIN_LastTransferResult();
// The source's reason for the failed transfer that ended the last batch;
// empty when the batch did not end on a failure or the source gave no reason.
QString TWAIN_TransferFailure();

// Frees an image's memory block; does nothing for none.
void TWAIN_FreeDib(TW_HANDLE dib);

// A scanned image (a packed DIB in its memory block) with one owner, who
// frees it by letting it go.
struct DibDeleter {
    void operator()(TW_HANDLE dib) const noexcept { TWAIN_FreeDib(dib); }
};
using ScannedImage = std::unique_ptr<std::remove_pointer_t<TW_HANDLE>, DibDeleter>;

// Takes slot `index` (0-based) out of the batch list: the image passes to the
// returned owner and the slot becomes none. None at or past the count, or
// when the slot was taken already.
ScannedImage TWAIN_TakeBatchImage(int index);

// Renders a packed DIB (1, 4, 8, 24 or 32 bits per pixel, uncompressed) into
// `picture`, which becomes an RGB image of exactly the DIB's size. Throws
// corvidane::Error for a block that does not hold a complete DIB.
void TWAIN_DibToPicture(TW_HANDLE dib, QImage& picture);

// Shows the layer's fixed error box with the Source Manager's words for its
// last failure; the box of kNoScanner when that failure is no scanner at all.
void TWAIN_ReportLastError();

// The steps an acquire and a selection are made of; each returns whether the
// state it aims at was reached.
bool TWAIN_LoadDsm();
bool TWAIN_OpenDsm(TW_HANDLE window);
bool TWAIN_OpenDs();
bool TWAIN_EnableDs(TW_HANDLE window);
bool TWAIN_DisableDs();
bool TWAIN_CloseDs();
bool TWAIN_CloseDsm(TW_HANDLE window);
bool TWAIN_UnloadDsm();

// The Source Manager library: by default the bridge beside the program.
QString TWAIN_SourceManagerPath();
// Another library to load instead; an empty path returns to the default.
void TWAIN_SetSourceManagerPath(const QString& path);

// The box, caption and text, for a Source Manager that finds no scanner at all.
inline constexpr const char* kNoScannerCaption = "No Scanner";
inline constexpr const char* kNoScanner =
    "No scanner was found. Check that it is switched on and connected, and that its SANE "
    "driver is installed (scanimage -L lists the scanners SANE sees).";

// File name of our Source Manager bridge.
inline constexpr const char* kSourceManagerFileName = "libcorvidane-sane-dsm.so";

} // namespace corvidane
