#include "tidewarp/core/map_load.h"

#include "tidewarp/core/render.h"

#include <algorithm>
#include <vector>

namespace tidewarp {

void apply_map_data(Model& m, const vlr::MapFileData& data, bool extrapolate, bool render) {
    if (!m.has_picture() || m.map.width() != m.W || m.map.height() != m.H) return;
    const PositionMap& stored = data.positions;
    const int wf = stored.width(), hf = stored.height();
    if (wf < 1 || hf < 1) return;

    // Stored pairs inside the open picture replace the map's.
    const int w = std::min(wf, m.W), h = std::min(hf, m.H);
    for (int y = 0; y < h; ++y) std::copy(stored.row(y), stored.row(y) + w, m.map.row(y));

    if (extrapolate) {
        // Every (xi, yi) lies inside both the stored area and the picture, and pixels inside the
        // stored area map to themselves, so each takes the file's pair (xi, yi) plus its offset.
        std::vector<int> xi(size_t(m.W));
        // (The clamps only guard the reads; the forms already give 0 .. bound.)
        auto index = [&](int64_t a, int bound) { return int(std::clamp<int64_t>(extrapolate_index(m.extrapolation, a, bound), 0, bound)); };
        for (int x = 0; x < m.W; ++x) xi[size_t(x)] = index(x, wf - 1);
        for (int y = 0; y < m.H; ++y) {
            const int yi = index(y, hf - 1);
            const SourcePos* src = stored.row(yi);
            SourcePos* out = m.map.row(y);
            for (int x = 0; x < m.W; ++x) {
                const int i = xi[size_t(x)];
                // sx(x, y) = sx(xi, yi) - xi + x, sy(x, y) = sy(xi, yi) - yi + y
                out[x] = SourcePos{src[i].x - static_cast<long double>(i) + static_cast<long double>(x),
                                   src[i].y - static_cast<long double>(yi) + static_cast<long double>(y)};
            }
        }
    }
    if (render) render_all(m);
}

bool load_map(Model& m, const std::string& path, const std::function<bool(const std::string& question)>& ask) {
    const vlr::MapFileData data = vlr::load_map_file(path);
    if (!data.tags_ok() && !ask(vlr::kMapDifferentTypeQuestion)) return false;
    const bool extrapolate = ask(vlr::kMapExtrapolateQuestion);
    apply_map_data(m, data, extrapolate);
    return true;
}

} // namespace tidewarp
