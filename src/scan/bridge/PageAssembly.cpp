/*
 * Builds one page as a DIB inside a twain memory block. beginFrame checks each SANE frame's
 * parameters and, on the first frame, writes the info header and colour table. add cuts the byte
 * stream into rows of bytes_per_line, and takeRow converts each row into its place. finish trims
 * the block, fills in height, size and resolution, and hands the block over. A three-pass page
 * lays its colour frames over the same rows and keeps as many rows as its shortest frame.
 */
#include "scan/bridge/PageAssembly.h"

#include "scan/Dib.h"
#include "scan/bridge/FrameRows.h"
#include "scan/bridge/PageBlocks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace corvidane::sane {

namespace {

// The largest page we hand over: DIB sizes are 32-bit, images have int sizes.
constexpr std::int64_t kMaxPageBytes = std::numeric_limits<std::int32_t>::max() - 4096;
// Room a page of unknown length starts with; it doubles as rows arrive.
constexpr std::int64_t kFirstGuessBytes = 4 << 20;

} // namespace

PageAssembly::~PageAssembly() {
    twain::memory::freeBlock(block_);
}

bool PageAssembly::reserveRows(std::int64_t rows, QString& error) {
    if (rows <= capacityRows_)
        return true;
    // Tests whether pixelsAt_ + stride_ * rows exceeds kMaxPageBytes by dividing, so the product
    // is never formed when it would overflow.
    if (stride_ > (kMaxPageBytes - pixelsAt_) / rows) {
        error = "The page is too large to be transferred";
        return false;
    }
    const auto size = static_cast<std::size_t>(pixelsAt_ + stride_ * rows);
    // The first reservation takes a fresh block; later ones resize it, keeping the header and the
    // rows already written.
    if (block_ ? !twain::memory::resizeBlock(block_, size) : !(block_ = pageblocks::take(size))) {
        error = "There is not enough memory for the scanned page";
        return false;
    }
    capacityRows_ = rows;
    return true;
}

bool PageAssembly::beginFrame(const SANE_Parameters& p, QString& error) {
    if (frames_ > 0) {
        // A later frame starts, so the rows the previous frame delivered cap the page's height.
        rows_ = rows_ < 0 ? frameRow_ : std::min(rows_, frameRow_);
        if (p.bytes_per_line != bpl_ || p.pixels_per_line != width_) {
            error = "The colour frames of the page differ in size";
            return false;
        }
    } else {
        depth_ = p.depth;
        if (depth_ != 1 && depth_ != 8 && depth_ != 16) {
            error =
                QString("The scanner sent %1 bits per sample, which cannot be shown").arg(depth_);
            return false;
        }
        const bool gray = p.format == SANE_FRAME_GRAY;
        const bool interleaved = p.format == SANE_FRAME_RGB;
        threePass_ = !gray && !interleaved;
        width_ = p.pixels_per_line;
        bpl_ = p.bytes_per_line;
        const int channels = interleaved ? 3 : 1;
        // Each row must hold all its samples: width 100 in RGB at depth 8 needs at least 300 bytes
        // per line.
        if (width_ <= 0 || bpl_ <= 0 || bpl_ * 8 < width_ * channels * depth_) {
            error = "The scanner sent an empty page";
            return false;
        }
        const int bitCount = dibBitCount(p.format, depth_);
        const std::vector<dib::RgbQuad> table = dibColourTable(bitCount);
        const auto tableEntries = static_cast<std::int64_t>(table.size());
        stride_ = dib::rowStride(width_, bitCount);
        // The row's bytes without padding: width 10 takes 2 bytes at 1 bit and 30 at 24 bits.
        rowBytes_ = (width_ * bitCount + 7) / 8;
        // Pixels follow the 40-byte info header and 4 bytes per table entry: offset 48 for line
        // art, 1064 for grey and 40 for colour.
        pixelsAt_ = 40 + tableEntries * 4;
        if (stride_ > kMaxPageBytes - pixelsAt_) {
            error = "The page is too large to be transferred";
            return false;
        }
        const std::int64_t rows =
            p.lines > 0 ? p.lines : std::max<std::int64_t>(1, kFirstGuessBytes / stride_);
        if (!reserveRows(rows, error))
            return false;
        unsigned char* block = twain::memory::lockBlock(block_);
        // Height, image size and resolution stay zero here; finish writes them once the row count
        // is known.
        dib::InfoHeader h{};
        h.biSize = 40;
        h.biWidth = static_cast<std::int32_t>(width_);
        h.biPlanes = 1;
        h.biBitCount = static_cast<std::uint16_t>(bitCount);
        h.biCompression = dib::BI_RGB;
        h.biClrUsed = static_cast<std::uint32_t>(tableEntries);
        std::memcpy(block, &h, sizeof h);
        if (!table.empty()) // a colour page has none
            std::memcpy(block + 40, table.data(), table.size() * sizeof(dib::RgbQuad));
    }
    ++frames_;
    frameRow_ = 0;
    frameLines_ = p.lines > 0 ? p.lines : -1;
    frameBytes_ = p.lines > 0 ? std::int64_t{p.lines} * bpl_ : -1;
    partial_.clear();
    partial_.reserve(static_cast<std::size_t>(bpl_));
    // A page of one frame uses only its first; a three-pass page one frame
    // of each colour, in any order.
    const int channel = dibChannel(p.format);
    // For example, with frames red, green, red, blue, each colour is converted once; the second
    // red frame gets no converter, so its rows are counted but not written.
    const bool used = frames_ == 1 || (threePass_ && channel >= 0 && !(colours_ & (1 << channel)));
    if (threePass_ && used)
        colours_ |= 1 << channel;
    converter_.reset();
    if (used)
        converter_.emplace(p.format, depth_);
    return true;
}

bool PageAssembly::takeRow(const unsigned char* row, QString& error) {
    if (frameRow_ >= capacityRows_) {
        // Only the first frame of a page of unknown length makes room; rows
        // beyond a frame's announced length, or beyond the first frame's in
        // a later one, would be cut off anyway.
        if (frames_ != 1 || frameLines_ > 0)
            return true;
        // Doubling keeps the number of resizes logarithmic in the page's length.
        if (!reserveRows(capacityRows_ * 2, error))
            return false;
    }
    unsigned char* out = twain::memory::lockBlock(block_) + pixelsAt_ + frameRow_ * stride_;
    if (converter_)
        converter_->convert(row, out, width_);
    if (frames_ == 1) // a block kept from the page before holds its bytes
        std::memset(out + rowBytes_, 0, static_cast<std::size_t>(stride_ - rowBytes_));
    ++frameRow_;
    return true;
}

bool PageAssembly::add(const unsigned char* data, std::size_t size, QString& error) {
    const auto bpl = static_cast<std::size_t>(bpl_);
    if (!partial_.empty()) {
        // A row left incomplete by the last call is completed first: with 300 bytes per line and
        // 150 bytes held, a call with 200 bytes adds 150, takes the row and keeps the last 50.
        const std::size_t part = std::min(bpl - partial_.size(), size);
        partial_.insert(partial_.end(), data, data + part);
        data += part;
        size -= part;
        if (partial_.size() < bpl)
            return true;
        if (!takeRow(partial_.data(), error))
            return false;
        partial_.clear();
    }
    for (; size >= bpl; data += bpl, size -= bpl)
        if (!takeRow(data, error))
            return false;
    partial_.assign(data, data + size);
    return true;
}

twain::TW_HANDLE PageAssembly::finish(double dpi, QString& error) {
    if (frames_ == 0) {
        error = "The scanner sent no image";
        return nullptr;
    }
    // The last frame's rows count too, as each earlier frame's rows did in beginFrame.
    rows_ = rows_ < 0 ? frameRow_ : std::min(rows_, frameRow_);
    if (threePass_ && colours_ != 0b111) {
        error = "The scanner sent an incomplete colour page";
        return nullptr;
    }
    if (rows_ <= 0) {
        error = "The scanner sent an empty page";
        return nullptr;
    }
    // A page that ended early gives back the room it did not fill.
    if (rows_ < capacityRows_ &&
        twain::memory::resizeBlock(block_, static_cast<std::size_t>(pixelsAt_ + stride_ * rows_)))
        capacityRows_ = rows_;
    unsigned char* block = twain::memory::lockBlock(block_);
    dib::InfoHeader h{};
    std::memcpy(&h, block, sizeof h);
    h.biHeight = -static_cast<std::int32_t>(rows_); // top-down: rows as they came
    h.biSizeImage = static_cast<std::uint32_t>(stride_ * rows_);
    // With 0.0254 metres to the inch, 300 dpi becomes 11811 pixels per metre.
    const auto perMetre = static_cast<std::int32_t>(std::lround(dpi / dib::kMetresPerInch));
    h.biXPelsPerMeter = h.biYPelsPerMeter = perMetre;
    std::memcpy(block, &h, sizeof h);
    // The caller owns the block from here; block_ is left null, so the destructor does not free
    // it.
    return std::exchange(block_, nullptr);
}

} // namespace corvidane::sane
