#include "imaging/map.h"

#include <mutex>
#include <new>
#include <vector>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vlr::detail {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;

// Large blocks just released, kept for a map of the same size that follows soon (an effect that writes
// new maps of a layer, a preview run again, a history snapshot): taking one back costs no page faults
// and no zeroing by the kernel. A large request that none matches first gives every kept block back,
// so the memory held never passes what the program held at its last large request.
constexpr size_t kKeptBlocks = 4;
constexpr size_t kKeptBytes = size_t(256) << 20;

struct Kept {
    void* p;
    size_t bytes, align;
};

struct KeptBlocks {
    std::mutex lock;
    std::vector<Kept> blocks;  // oldest first; room for one more than kept, taken at the start
    size_t bytes = 0;
    KeptBlocks() { blocks.reserve(kKeptBlocks + 1); }
};

KeptBlocks& kept() {
    static KeptBlocks* k = new KeptBlocks;  // never destroyed: releases may run during exit
    return *k;
}

void free_large(void* p, size_t align) { ::operator delete(p, std::align_val_t(std::max(align, kHugePage))); }

} // namespace

void* allocate_elements(size_t bytes, size_t align) {
    if (bytes < kLargeBlockBytes) return ::operator new(bytes, std::align_val_t(align));
    {
        KeptBlocks& k = kept();
        Kept drop[kKeptBlocks + 1];
        size_t dropped = 0;
        {
            std::lock_guard<std::mutex> hold(k.lock);
            for (size_t i = k.blocks.size(); i-- > 0;)
                if (k.blocks[i].bytes == bytes && k.blocks[i].align == align) {
                    void* p = k.blocks[i].p;
                    k.bytes -= bytes;
                    k.blocks.erase(k.blocks.begin() + std::ptrdiff_t(i));
                    return p;
                }
            for (const Kept& b : k.blocks) drop[dropped++] = b;
            k.blocks.clear();
            k.bytes = 0;
        }
        for (size_t i = 0; i < dropped; ++i) free_large(drop[i].p, drop[i].align);
    }
    void* p = ::operator new(bytes, std::align_val_t(std::max(align, kHugePage)));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: where the kernel has no huge pages to give, the block works with small ones.
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void release_elements(void* p, size_t bytes, size_t align) noexcept {
    if (bytes < kLargeBlockBytes) {
        ::operator delete(p, std::align_val_t(align));
        return;
    }
    if (bytes > kKeptBytes) {
        free_large(p, align);
        return;
    }
    // Nothing below allocates: the kept list never grows past the room it took at the start.
    Kept drop[kKeptBlocks + 1];
    size_t dropped = 0;
    {
        KeptBlocks& k = kept();
        std::lock_guard<std::mutex> hold(k.lock);
        k.blocks.push_back(Kept{p, bytes, align});
        k.bytes += bytes;
        while (k.blocks.size() > kKeptBlocks || k.bytes > kKeptBytes) {
            drop[dropped++] = k.blocks.front();
            k.bytes -= k.blocks.front().bytes;
            k.blocks.erase(k.blocks.begin());
        }
    }
    for (size_t i = 0; i < dropped; ++i) free_large(drop[i].p, drop[i].align);
}

} // namespace vlr::detail
