// libFuzzer target: any bytes as the text of a project file. Reading either succeeds or throws
// vlr::Error; what was read is written again, and reading that text back must give the same text.
// The pixel limit is kept small, as a loader would meet it before allocating layer maps.
#include "base/error.h"
#include "imaging/picture.h"
#include "velarium/document/project_file.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vlr::set_max_picture_pixels(uint64_t(1) << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> warnings;
    vlr::Document doc;
    try {
        doc = vlr::parse_project_text(text, "fuzz.vlr", &warnings);
    } catch (const vlr::Error&) {
        return 0;
    }
    if (warnings.size() > 2) std::abort();
    if (!(doc.view_scale > 0) || doc.surface_width < 0 || doc.surface_height < 0) std::abort();
    for (const vlr::layer& l : doc.layers) {
        if (l.width < 1 || l.height < 1 || uint64_t(l.width) * uint64_t(l.height) > (uint64_t(1) << 20)) std::abort();
        for (int c = 0; c < 3; ++c)
            if (l.equation(c).error()) std::abort();
    }

    // Written and read again, the text is stable.
    const std::string first = vlr::project_text(doc);
    std::string second;
    try {
        second = vlr::project_text(vlr::parse_project_text(first, "again.vlr"));
    } catch (const vlr::Error&) {
        std::abort();
    }
    if (first != second) std::abort();
    return 0;
}
