// BMP reader under the fuzzer: any bytes either decode or are refused with vlr::Error; what
// decodes survives our own writer unchanged.
#include "imaging/bmp.h"
#include "base/error.h"

#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    constexpr uint64_t kLimit = uint64_t(1) << 22;
    vlr::BmpImage img;
    try {
        img = vlr::decode_bmp(std::span<const uint8_t>(data, size), "fuzz", kLimit);
    } catch (const vlr::Error&) {
        return 0;
    }
    const std::vector<uint8_t> again = vlr::encode_bmp(img.rgb, img.alpha ? &*img.alpha : nullptr);
    const vlr::BmpImage back = vlr::decode_bmp(again, "again", kLimit);
    if (!(back.rgb == img.rgb) || back.alpha.has_value() != img.alpha.has_value() ||
        (img.alpha && !(*back.alpha == *img.alpha)))
        std::abort();
    return 0;
}
