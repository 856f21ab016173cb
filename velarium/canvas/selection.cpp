/*
 * Renders the selection view into the document's shown image; each pixel comes from its clean
 * pixel and selection byte. selection_grey and selection_tint are the exact integer rules, and
 * draw_selection_view_reference applies them pixel by pixel. draw_selection_view looks the same
 * bytes up in precomputed tables and spreads the rows over worker threads. Both return at once
 * unless shown, clean and selection all have the surface size, and both clip the rectangle to the
 * surface first.
 */
#include "velarium/canvas/selection.h"

#include "imaging/numbers.h"
#include "imaging/parallel.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace vlr {

namespace {

// The fast path indexes rows by raw pointer, so every image must match the surface before any row
// is touched.
bool images_fit(const Document& doc) {
    const int w = doc.surface_width, h = doc.surface_height;
    return doc.shown.width() == w && doc.shown.height() == h && doc.clean.width() == w && doc.clean.height() == h &&
           doc.selection.width() == w && doc.selection.height() == h;
}

// A rectangle wholly off the surface comes out with x1 > x2 or y1 > y2, so the loops below run
// zero times.
SurfaceRect clip(const Document& doc, SurfaceRect r) {
    r.x1 = std::max(r.x1, 0);
    r.y1 = std::max(r.y1, 0);
    r.x2 = std::min(r.x2, doc.surface_width - 1);
    r.y2 = std::min(r.y2, doc.surface_height - 1);
    return r;
}

// Grey levels by parts: 299 R + 587 G + 114 B without multiplications per pixel.
struct GreyTable {
    std::array<uint32_t, 256> r{}, g{}, b{};
    // The largest sum is 1000 x 255 = 255000, so 256001 entries cover every index.
    std::array<uint8_t, 256001> level{};  // (sum) -> rounded level
    GreyTable() {
        for (uint32_t i = 0; i < 256; ++i) r[i] = 299 * i, g[i] = 587 * i, b[i] = 114 * i;
        // Built with the same div_round_even as selection_grey, so the table path gives identical
        // bytes.
        for (uint32_t n = 0; n < level.size(); ++n) level[n] = uint8_t(div_round_even(n, 1000));
    }
};

const GreyTable& grey_table() {
    static const GreyTable t;
    return t;
}

// The tinted channel for every (s, c) with one tint value: 64 KiB per channel.
struct TintTable {
    // Indexed by s x 256 + c, so one row holds every clean value for one selection byte.
    std::array<uint8_t, 256 * 256> v;
    explicit TintTable(uint8_t t) {
        for (uint32_t s = 0; s < 256; ++s)
            for (uint32_t c = 0; c < 256; ++c) v[s * 256 + c] = selection_tint(uint8_t(s), t, uint8_t(c));
    }
};

// Tables are built once per tint value and kept for the run.
const TintTable& tint_table(uint8_t t) {
    static std::mutex lock;
    // Tables are never freed, so returned references stay valid for the rest of the run; the mutex
    // guards the lazy construction.
    static std::array<std::unique_ptr<TintTable>, 256> tables;
    std::lock_guard<std::mutex> hold(lock);
    if (!tables[t]) tables[t] = std::make_unique<TintTable>(t);
    return *tables[t];
}

} // namespace

// The sum peaks at 255000, which gives 255, so the cast never truncates.
uint8_t selection_grey(Rgb c) { return uint8_t(div_round_even(299u * c.r + 587u * c.g + 114u * c.b, 1000)); }

uint8_t selection_tint(uint8_t s, uint8_t t, uint8_t c) {
    // s = 0 returns c unchanged; s = 255 averages t and c. For example t = 255, c = 0 gives 127.5,
    // which rounds half to even to 128.
    return uint8_t(div_round_even(uint32_t(s) * t + uint32_t(510 - s) * c, 510));
}

void draw_selection_view_reference(Document& doc, const SurfaceRect& whole) {
    if (!images_fit(doc)) return;
    const SurfaceRect r = clip(doc, whole);
    for (int y = r.y1; y <= r.y2; ++y)
        for (int x = r.x1; x <= r.x2; ++x) {
            const Rgb c = std::as_const(doc.clean)(x, y);
            const uint8_t s = std::as_const(doc.selection)(x, y);
            Rgb& out = doc.shown(x, y);
            if (doc.selection_view == 1) {
                const uint8_t g = selection_grey(c);
                out = Rgb{g, g, s};
            } else if (doc.selection_view == 2) {
                out = Rgb{selection_tint(s, doc.selection_tint_r, c.r), selection_tint(s, doc.selection_tint_g, c.g),
                          selection_tint(s, doc.selection_tint_b, c.b)};
            } else {
                out = c;
            }
        }
}

void draw_selection_view(Document& doc, const SurfaceRect& whole) {
    if (!images_fit(doc)) return;
    const SurfaceRect r = clip(doc, whole);
    if (r.empty()) return;
    const int cols = r.width();
    const Document& cdoc = doc;
    doc.shown.detach();  // the rows below are written from worker threads
    // Rows go to worker threads; `pixel` turns a clean pixel and its selection byte into the shown one.
    auto by_rows = [&](const auto& pixel) {
        parallel_rows(r.height(), [&](int first, int end) {
            for (int row = first; row < end; ++row) {
                const int y = r.y1 + row;
                // Reads go through the const view while each worker writes only its own rows of
                // shown.
                const Rgb* c = cdoc.clean.row(y) + r.x1;
                const uint8_t* s = cdoc.selection.row(y) + r.x1;
                Rgb* out = doc.shown.row(y) + r.x1;
                for (int i = 0; i < cols; ++i) out[i] = pixel(c[i], s[i]);
            }
        }, 16);
    };
    if (doc.selection_view == 1) {
        const GreyTable& t = grey_table();
        by_rows([&t](Rgb c, uint8_t s) {
            const uint8_t g = t.level[t.r[c.r] + t.g[c.g] + t.b[c.b]];
            return Rgb{g, g, s};
        });
    } else if (doc.selection_view == 2) {
        const TintTable &tr = tint_table(doc.selection_tint_r), &tg = tint_table(doc.selection_tint_g),
                        &tb = tint_table(doc.selection_tint_b);
        by_rows([&](Rgb c, uint8_t s) {
            // k selects the table row for this selection byte; adding the channel value picks the
            // entry.
            const size_t k = size_t(s) * 256;
            return Rgb{tr.v[k + c.r], tg.v[k + c.g], tb.v[k + c.b]};
        });
    } else {
        // No per-pixel rule applies, so whole row slices are copied on the calling thread.
        for (int y = r.y1; y <= r.y2; ++y)
            std::memcpy(doc.shown.row(y) + r.x1, cdoc.clean.row(y) + r.x1, size_t(cols) * sizeof(Rgb));
    }
}

void draw_selection_view(Document& doc) {
    draw_selection_view(doc, SurfaceRect{0, 0, doc.surface_width - 1, doc.surface_height - 1});
}

} // namespace vlr
