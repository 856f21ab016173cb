// libFuzzer target: any bytes as a brush file. Decoding either succeeds or throws vlr::Error; a decoded
// grid has the size the file's length holds, and writing it again (as a profile of 0..255) and decoding
// that gives the same grid.
#include "velarium/canvas/brush_file.h"
#include "base/error.h"
#include "imaging/picture.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vlr::set_max_picture_pixels(uint64_t(1) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vlr::OpacityMap grid;
    try {
        grid = vlr::decode_brush_file(std::span<const uint8_t>(data, size), "fuzz.dat");
    } catch (const vlr::Error&) {
        return 0;
    }
    if (grid.width() < 1 || grid.height() < 1 || size != 24 + 6 * size_t(grid.width()) * size_t(grid.height()))
        std::abort();
    vlr::Map<float> profile(grid.width(), grid.height());
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) profile(x, y) = grid(x, y);
    const std::vector<uint8_t> again = vlr::encode_brush_file(profile);
    if (!(vlr::decode_brush_file(again, "again.dat") == grid)) std::abort();
    return 0;
}
