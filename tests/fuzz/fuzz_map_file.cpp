// libFuzzer target: any bytes as a map file. Decoding either succeeds or throws vlr::Error; a decoded
// map is written again, and decoding that gives the same size and the same positions bit for bit
// (every decoded value fits the format exactly).
#include "exchange/map_file.h"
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
    vlr::MapFileData map;
    try {
        map = vlr::decode_map_file(std::span<const uint8_t>(data, size), "fuzz.dat");
    } catch (const vlr::Error&) {
        return 0;
    }
    if (map.width < 1 || map.height < 1 || map.positions.width() != map.width || map.positions.height() != map.height ||
        size != 24 + 12 * size_t(map.width) * size_t(map.height))
        std::abort();
    (void)map.tags_ok();
    const std::vector<uint8_t> again = vlr::encode_map_file(map.positions);
    const vlr::MapFileData back = vlr::decode_map_file(again, "again.dat");
    if (!back.tags_ok() || back.width != map.width || back.height != map.height || !(back.positions == map.positions))
        std::abort();
    return 0;
}
