#include "imaging/map.h"

#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace vlr::detail {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
} // namespace

void* allocate_elements(size_t bytes, size_t align) {
    if (bytes < kLargeBlockBytes) return ::operator new(bytes, std::align_val_t(align));
    void* p = ::operator new(bytes, std::align_val_t(std::max(align, kHugePage)));
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Advice only: where the kernel has no huge pages to give, the block works with small ones.
    ::madvise(p, bytes, MADV_HUGEPAGE);
#endif
    return p;
}

void release_elements(void* p, size_t bytes, size_t align) noexcept {
    ::operator delete(p, std::align_val_t(bytes < kLargeBlockBytes ? align : std::max(align, kHugePage)));
}

} // namespace vlr::detail
