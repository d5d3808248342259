#pragma once

// The memory block of a batch's page, kept for the next page once the
// application frees it: memory the process touches for the first time costs
// more (the system maps and clears it page by page) than turning SANE's rows
// into the page, so a batch reuses one page's memory from sheet to sheet.
// Any thread may free a block; the bridge takes them on its own.

#include "scan/TwainRecords.h"

#include <cstddef>

namespace corvidane::sane::pageblocks {

// A block of `size` bytes for a page: the one kept when it has room (its
// bytes as the last page left them), else a new zeroed one; nullptr when
// memory is short. Freed with memory::freeBlock, as every block.
twain::TW_HANDLE take(std::size_t size);

// While a batch runs, the block of a page the application frees is kept,
// one at a time; when it ends, the kept one is freed, and so is every block
// freed later.
void keepFreed(bool keep);

} // namespace corvidane::sane::pageblocks
