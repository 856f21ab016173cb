// The one picture loader under the fuzzer: any bytes either decode or are refused with vlr::Error.
// The pixel limit is kept small so Qt's readers cannot spend the run allocating.
#include "base/error.h"
#include "imaging/picture.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vlr::set_max_picture_pixels(uint64_t(1) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const vlr::Picture p = vlr::decode_picture(std::span<const uint8_t>(data, size), "fuzz");
        if (p.rgb.width() < 1 || p.rgb.height() < 1 || uint64_t(p.rgb.width()) * uint64_t(p.rgb.height()) > (1u << 20))
            std::abort();
        if (p.opacity && (p.opacity->width() != p.rgb.width() || p.opacity->height() != p.rgb.height())) std::abort();
    } catch (const vlr::Error&) {
    }
    return 0;
}
