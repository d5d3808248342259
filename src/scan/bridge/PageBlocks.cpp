/*
 * Keeps at most one freed page block in a process-wide slot guarded by a mutex, so the next take()
 * can reuse it instead of touching fresh memory. Each block take() allocates gets release as its
 * release hook, which parks the block in the slot while keeping is on and the slot is empty, and
 * frees it otherwise. keepFreed turns keeping on for a batch and off at its end, freeing whatever
 * is parked.
 */
#include "scan/bridge/PageBlocks.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace corvidane::sane::pageblocks {

namespace {

using twain::memory::BlockHeader;

struct Keeper {
    std::mutex mutex;
    bool keeping = false;
    BlockHeader* kept = nullptr; // not a block while kept: its magic is cleared
};

Keeper& keeper() {
    static Keeper k;
    return k;
}

void discard(BlockHeader* block) {
    if (!block)
        return;
    block->magic = 0;
    std::free(block);
}

void release(void* handle) {
    auto* block = static_cast<BlockHeader*>(handle);
    Keeper& k = keeper();
    const std::lock_guard lock(k.mutex);
    if (k.keeping && !k.kept) {
        block->magic = 0; // a handle used after it was freed no longer reads as a block
        k.kept = block;
    } else {
        discard(block);
    }
}

} // namespace

twain::TW_HANDLE take(std::size_t size) {
    Keeper& k = keeper();
    BlockHeader* block = nullptr;
    {
        const std::lock_guard lock(k.mutex);
        block = std::exchange(k.kept, nullptr);
    }
    // A parked block too small for the request is freed and a new one allocated; a reused block
    // keeps its capacity while its size becomes the request.
    if (block && block->capacity >= size) {
        block->magic = twain::memory::kMagic;
        block->size = size;
        return block;
    }
    discard(block);
    twain::TW_HANDLE handle = twain::memory::allocBlock(size);
    if (handle)
        static_cast<BlockHeader*>(handle)->release = &release;
    return handle;
}

void keepFreed(bool keep) {
    Keeper& k = keeper();
    const std::lock_guard lock(k.mutex);
    k.keeping = keep;
    if (!keep)
        discard(std::exchange(k.kept, nullptr));
}

} // namespace corvidane::sane::pageblocks
