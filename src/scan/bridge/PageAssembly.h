#pragma once

// Puts the frames of one scanned page together into a packed DIB as their
// bytes arrive: 24-bit colour, 8-bit grey with a grey table, or 1-bit line
// art with a 2-entry table, top-down. The DIB is sized once from the frame's
// parameters (grown only for a page of unknown length), in the block the
// page before left (PageBlocks.h) when there is one, and each row of SANE's
// data is turned into its row of the DIB at once (FrameRows.h), so the pixels
// are written once.

#include "scan/TwainRecords.h"
#include "scan/bridge/FrameRows.h"

#include <QString>
#include <sane/sane.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace corvidane::sane {

class PageAssembly {
public:
    PageAssembly() = default;
    ~PageAssembly();
    PageAssembly(const PageAssembly&) = delete;
    PageAssembly& operator=(const PageAssembly&) = delete;

    // The next frame begins (up to three: one per colour). False, with
    // `error` set, when the page cannot be shown so.
    bool beginFrame(const SANE_Parameters& p, QString& error);
    // The frame's next bytes; a row cut between two calls is kept until it
    // is whole. False, with `error` set, when memory runs out.
    bool add(const unsigned char* data, std::size_t size, QString& error);
    // The DIB, recording `dpi`, which passes to the caller; nullptr with
    // `error` set when the frames make no page.
    twain::TW_HANDLE finish(double dpi, QString& error);

    // Bytes of the frame begun last, -1 when its length is not known.
    std::int64_t frameBytes() const { return frameBytes_; }

private:
    bool reserveRows(std::int64_t rows, QString& error);
    bool takeRow(const unsigned char* row, QString& error);

    twain::TW_HANDLE block_ = nullptr;
    std::int64_t capacityRows_ = 0; // rows the block has room for
    std::int64_t rows_ = -1;        // the page's rows: the fewest of its frames'
    std::int64_t pixelsAt_ = 0;
    std::int64_t stride_ = 0;
    std::int64_t rowBytes_ = 0; // of a row's pixels, without its padding
    std::int64_t width_ = 0;
    std::int64_t bpl_ = 0;
    int depth_ = 0;
    bool threePass_ = false;
    int colours_ = 0; // of a three-pass page: bit n set once DIB byte n is sent
    int frames_ = 0;
    // The frame under way; none when its rows are not shown.
    std::optional<FrameRows> converter_;
    std::int64_t frameRow_ = 0;
    std::int64_t frameLines_ = -1;
    std::int64_t frameBytes_ = -1;
    std::vector<unsigned char> partial_; // a row cut between two reads
};

} // namespace corvidane::sane
