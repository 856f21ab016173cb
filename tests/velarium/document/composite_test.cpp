/*
 * Checks the compositor that draws a document's layers over its background into its shown and
 * clean maps: composite_all redraws the whole surface and composite redraws a rectangle. Each
 * redraw can take the Fast, Variable or Full routine and can run threaded, on one thread, or as
 * the reference loop. random_document builds seeded multi-layer documents so the paths can be
 * compared pixel for pixel, along with the state the shared random generator ends in. Further
 * tests cover worked pixel values, rectangle clamping, seeded Dissolve, equation errors, two
 * documents drawn on two threads, progress reports and cancellation, unknown modes, and the single
 * layer that can stand in for the composite.
 */
#include "velarium/document/composite.h"

#include "expr/parser.h"
#include "base/random.h"
#include "velarium/document/blend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vlr {
namespace {

// WorkedExamples indexes this array in order, and its expected colours are listed as Fast,
// Variable, Full.
constexpr CompositeRoutine kRoutines[] = {CompositeRoutine::Fast, CompositeRoutine::Variable, CompositeRoutine::Full};

// A document of w x h with a white background and no layers.
Document surface(int w, int h) {
    Document doc;
    doc.surface_width = w;
    doc.surface_height = h;
    return doc;
}

// The opacity byte fills the whole opacity map, while the layer-wide opacity factors stay as
// make_white_layer sets them.
layer solid(int w, int h, Rgb colour, uint8_t opacity_byte, BlendMode mode = BlendMode::Normal) {
    layer l = make_white_layer("L", w, h, 1);
    l.bitmap.fill(colour);
    l.opacity_map.fill(opacity_byte);
    l.blend_mode = mode;
    return l;
}

TEST(Composite, WorkedExamples) {
    struct Case {
        const char* what;
        float opacity, fr, fg, fb;
        uint8_t byte;
        Rgb layer_colour;
        Rgb fast, variable, full;
    };
    // Each row reads the pixel at (1, 1) over white. Half black at opacity 0.5 gives 128 from 255
    // * 0.5 = 127.5. With an opacity byte of 0, only Fast still gives 128, while Variable and Full
    // show the background. A red factor of 1 with green and blue factors of 0 lets black darken
    // only red.
    const Case cases[] = {
        {"opaque white", 1, 1, 1, 1, 255, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}},
        {"half black, byte 0", 0.5f, 1, 1, 1, 0, {0, 0, 0}, {128, 128, 128}, {255, 255, 255}, {255, 255, 255}},
        {"half black, byte 255", 0.5f, 1, 1, 1, 255, {0, 0, 0}, {128, 128, 128}, {128, 128, 128}, {128, 128, 128}},
        {"red factor only", 1, 1, 0, 0, 255, {0, 0, 0}, {0, 255, 255}, {0, 255, 255}, {0, 255, 255}},
    };
    for (const Case& c : cases) {
        Document doc = surface(4, 3);
        // The layer is two columns wide on a four-column surface, so columns 2 and 3 show the
        // background.
        layer l = solid(2, 3, c.layer_colour, c.byte);
        l.opacity = c.opacity;
        l.opacity_r = c.fr;
        l.opacity_g = c.fg;
        l.opacity_b = c.fb;
        doc.layers.push_back(std::move(l));
        const Rgb expected[] = {c.fast, c.variable, c.full};
        for (int k = 0; k < 3; ++k)
            for (bool reference : {false, true}) {
                // The default path and the reference loop must give the same pixel for every
                // routine.
                composite_all(doc, kRoutines[k], 7, {.reference = reference});
                EXPECT_EQ(doc.shown(1, 1), expected[k]) << c.what << " routine " << k;
                // columns 2..3 are covered by no layer: the background
                EXPECT_EQ(doc.shown(3, 2), (Rgb{255, 255, 255})) << c.what;
                // After a whole redraw, clean holds the same pixels as shown.
                EXPECT_EQ(doc.clean, doc.shown);
            }
    }
}

TEST(Composite, RectangleClamping) {
    struct Case {
        int w, h, x1, y1, x2, y2;
        SurfaceRect expected;
    };
    // Read from the cases: a single pixel grows to two by two, moving back inward at the last
    // column or row. An inverted rectangle becomes two by two from its first corner. A negative x1
    // gives the whole surface in these cases. A side of length one cannot grow.
    const Case cases[] = {
        {20, 20, 5, 5, 5, 5, {5, 5, 6, 6}},
        {20, 20, -1, 7, 3, 3, {0, 0, 19, 19}},
        {20, 10, -5, -5, 100, 100, {0, 0, 19, 9}},
        {20, 10, 19, 9, 19, 9, {18, 8, 19, 9}},
        {20, 10, 8, 3, 2, 1, {8, 3, 9, 4}},
        {1, 1, 0, 0, 0, 0, {0, 0, 0, 0}},
        {1, 5, 3, 2, 3, 2, {0, 2, 0, 3}},
        {7, 1, -1, 0, 0, 0, {0, 0, 6, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(clamp_refresh_rect(c.w, c.h, c.x1, c.y1, c.x2, c.y2), c.expected) << c.w << "x" << c.h << " " << c.x1;
    // A surface of width 0 has no pixel to redraw, so the rectangle is empty.
    EXPECT_TRUE(clamp_refresh_rect(0, 5, -1, 0, 0, 0).empty());
}

TEST(Composite, OnePixelSurfaces) {
    // These surfaces are one pixel wide, one pixel high, or both. An opaque black layer must cover
    // every pixel under every routine.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{1, 4}, std::pair{5, 1}}) {
        Document doc = surface(w, h);
        doc.layers.push_back(solid(w, h, {0, 0, 0}, 255));
        for (CompositeRoutine r : kRoutines) {
            composite_all(doc, r);
            EXPECT_EQ(doc.shown, RgbMap(w, h, Rgb{0, 0, 0})) << w << "x" << h;
        }
    }
}

TEST(Composite, LayerPlacementAndOffset) {
    Document doc = surface(6, 2);
    layer l = solid(4, 2, {0, 0, 0}, 255);
    for (int x = 0; x < 4; ++x) l.bitmap(x, 0) = {uint8_t(x), 0, 0};
    l.x = -2;  // columns 2 and 3 land on surface columns 0 and 1
    doc.layers.push_back(std::move(l));
    composite_all(doc);
    EXPECT_EQ(doc.shown(0, 0), (Rgb{2, 0, 0}));
    EXPECT_EQ(doc.shown(1, 0), (Rgb{3, 0, 0}));
    EXPECT_EQ(doc.shown(2, 0), (Rgb{255, 255, 255}));
    doc.surface_offset_x = 3;  // now columns 0..3 land on 1..4
    composite_all(doc);
    EXPECT_EQ(doc.shown(0, 0), (Rgb{255, 255, 255}));
    EXPECT_EQ(doc.shown(1, 0), (Rgb{0, 0, 0}));
    EXPECT_EQ(doc.shown(4, 0), (Rgb{3, 0, 0}));
    EXPECT_EQ(doc.shown(5, 0), (Rgb{255, 255, 255}));
}

// A document with many layers of every mode, random sizes, positions, weights and pixels.
Document random_document(uint32_t seed, bool with_user_defined, int width = 37, int height = 29) {
    // Seeding the shared generator means two calls with the same seed build equal documents and
    // leave the generator in the same state before any drawing.
    random::seed(seed);
    Document doc = surface(width, height);
    doc.surface_offset_x = 3;
    doc.surface_offset_y = -2;
    doc.background_r = 12;
    doc.background_g = 200;
    doc.background_b = 99;
    const int count = 12;
    for (int i = 0; i < count; ++i) {
        // Adding 1 keeps every size at least 1, and the added margins let layers be larger than
        // the surface.
        const int w = 1 + int(random::next_int(uint32_t(width + 8))), h = 1 + int(random::next_int(uint32_t(height + 6)));
        layer l = make_white_layer("L" + std::to_string(i), w, h, uint32_t(i));
        // The offsets of -15 and -10 let layers start to the left of and above the surface.
        l.x = int(random::next_int(uint32_t(width + 13))) - 15;
        l.y = int(random::next_int(uint32_t(height + 11))) - 10;
        l.blend_mode = BlendMode(random::next_int(kBlendModeCount + 2));  // some outside the list
        // Documents that must hold no equations turn those layers into Dissolve.
        if (!with_user_defined && l.blend_mode == BlendMode::UserDefined) l.blend_mode = BlendMode::Dissolve;
        // 0.3333 * 255 = 84.99 is not a whole byte, so the factors reach rounding edges as well as
        // 0 and 1.
        const float choices[] = {1.0f, 0.5f, 0.8f, 0.3333f, 0.0f};
        l.opacity = choices[random::next_int(5)];
        l.opacity_r = choices[random::next_int(5)];
        l.opacity_g = choices[random::next_int(5)];
        l.opacity_b = 1.0f;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                l.bitmap(x, y) = {uint8_t(random::next_int(256)), uint8_t(random::next_int(256)),
                                  uint8_t(random::next_int(256))};
                // When next_int(4) returns 0 the pixel is fully opaque, so opaque and partial
                // pixels both occur.
                l.opacity_map(x, y) = uint8_t(random::next_int(4) == 0 ? 255 : random::next_int(256));
            }
        if (l.blend_mode == BlendMode::UserDefined) {
            // The e term here is what the rectangle test counts as a random-driven equation.
            l.equation_r.set_expression("a*x+e/3");
            l.equation_g.set_expression("sqrt(b*y)-d");
            l.equation_b.set_expression("1-c");
        }
        doc.layers.push_back(std::move(l));
    }
    return doc;
}

// Each routine is run over four seeds, and the threaded and single-thread default paths are
// checked against the reference loop for both images and generator state.
TEST(Composite, FastPathEqualsReference) {
    for (uint32_t seed : {1u, 2u, 3u, 4u}) {
        for (CompositeRoutine routine : kRoutines) {
            Document ref = random_document(seed, true);
            // The reference loop gives the expected pixels and generator state for this seed and
            // routine.
            composite_all(ref, routine, 99, {.reference = true});
            const uint32_t ref_state = random::state();
            for (bool threads : {false, true}) {
                // Rebuilding from the same seed restarts the generator where the reference draw
                // started.
                Document fast = random_document(seed, true);
                composite_all(fast, routine, 99, {.threads = threads});
                EXPECT_EQ(fast.shown, ref.shown) << "seed " << seed << " routine " << int(routine);
                EXPECT_EQ(fast.clean, ref.clean);
                EXPECT_EQ(random::state(), ref_state) << "the generator ends where the sequential order leaves it";
            }
        }
    }
}

TEST(Composite, RectangleRecomputesExactlyThatRectangle) {
    // Random-driven layers ("Dissolve", equations with e) included: a rectangle starts each row's
    // draws where the whole redraw would, so it shows the same pixels.
    Document whole = random_document(11, true);
    composite_all(whole, CompositeRoutine::Full, 5);
    const uint32_t whole_state = random::state();
    struct Rect {
        int x1, y1, x2, y2;
    };
    for (Rect r : {Rect{5, 5, 5, 5}, Rect{0, 3, 36, 3}, Rect{10, 0, 20, 28}, Rect{30, 20, 50, 50}}) {
        for (bool reference : {false, true}) {
            Document part = random_document(11, true);
            // A marker colour fills both images, so any pixel drawn outside the returned rectangle
            // would show.
            part.shown = RgbMap(37, 29, Rgb{1, 2, 3});
            part.clean = part.shown;
            // composite returns the rectangle it drew, which can differ from the one asked for, so
            // the check below uses that rectangle.
            const SurfaceRect done =
                composite(part, CompositeRoutine::Full, r.x1, r.y1, r.x2, r.y2, 5, {.reference = reference});
            // The generator must end where the whole redraw left it, even though only part of the
            // surface was drawn.
            EXPECT_EQ(random::state(), whole_state);
            for (int y = 0; y < 29; ++y)
                for (int x = 0; x < 37; ++x) {
                    const bool inside = x >= done.x1 && x <= done.x2 && y >= done.y1 && y <= done.y2;
                    EXPECT_EQ(part.shown(x, y), (inside ? whole.shown(x, y) : Rgb{1, 2, 3})) << x << "," << y;
                    EXPECT_EQ(part.clean(x, y), part.shown(x, y));
                }
        }
    }
}

TEST(Composite, DissolveFollowsTheSeed) {
    // Two overlapping Dissolve layers are used, the second one taller than the surface.
    auto render = [](int32_t seed, bool threads) {
        Document doc = surface(64, 64);
        doc.layers.push_back(solid(64, 64, {0, 0, 0}, 128, BlendMode::Dissolve));
        doc.layers.push_back(solid(40, 70, {255, 0, 0}, 200, BlendMode::Dissolve));
        composite_all(doc, CompositeRoutine::Full, seed, {.threads = threads});
        return doc.shown;
    };
    EXPECT_EQ(render(7, true), render(7, false));
    EXPECT_EQ(render(7, true), render(7, true));
    // The seed argument, not the thread setting, decides the pattern.
    EXPECT_NE(render(7, true), render(8, true));
}

// With a zero background x, the R equation divides by zero. Each path must throw EEvaluationError
// and leave the images, the generator and the expression as they were.
TEST(Composite, EquationErrorStopsAndLeavesImages) {
    Document doc = surface(8, 8);
    doc.background_r = 0;  // x = 0 in every pixel
    layer l = solid(8, 8, {10, 20, 30}, 255, BlendMode::UserDefined);
    l.equation_r.set_expression("a/x");
    doc.layers.push_back(std::move(l));
    // Marker images reveal whether anything was written before the error.
    doc.shown = RgbMap(8, 8, Rgb{9, 9, 9});
    doc.clean = doc.shown;
    for (bool reference : {false, true}) {
        // Seeding a known state shows that the failed redraw leaves the generator untouched.
        random::seed(555);
        try {
            composite_all(doc, CompositeRoutine::Full, 7, {.reference = reference});
            FAIL() << "no error";
        } catch (const EEvaluationError& e) {
            EXPECT_STREQ(e.what(), "R: Floating point division by zero");  // named by its field
        }
        EXPECT_EQ(random::state(), 555u);
        EXPECT_EQ(doc.shown, RgbMap(8, 8, Rgb{9, 9, 9}));
        EXPECT_EQ(doc.clean, RgbMap(8, 8, Rgb{9, 9, 9}));
        EXPECT_EQ(doc.layers[0].equation_r.expression(), "a/x");
    }
}

TEST(Composite, EquationsDrawingRandomNumbersKeepTheSequentialOrder) {
    auto render = [](bool reference) {
        Document doc = surface(16, 16);
        doc.layers.push_back(solid(16, 16, {10, 20, 30}, 255, BlendMode::UserDefined));
        // rnd(1) draws from the generator for each pixel, interleaved with the Dissolve layer's
        // draws. The default path must keep the reference order and end in the same state.
        doc.layers.back().equation_r.set_expression("rnd(1)");
        doc.layers.push_back(solid(10, 10, {10, 20, 30}, 100, BlendMode::Dissolve));
        composite_all(doc, CompositeRoutine::Full, 3, {.reference = reference});
        return std::pair(doc.shown, random::state());
    };
    EXPECT_EQ(render(false), render(true));
}

// This is passed as CompositeOptions::gray. The ASSERT_NE below makes sure it changes the picture
// compared with the default grey level.
int gray_min(int r, int g, int b) { return std::min({r, g, b}); }

// Two documents redrawn at the same time on two threads, one with "User-Defined" layers, the other
// with the grey level min(r, g, b), give what each gives alone: the equations and the grey level come
// with each redraw, not from the process.
TEST(Composite, TwoDocumentsAtOnceOnTwoThreads) {
    for (const bool reference : {true, false}) {
        const CompositeOptions with_equations{.threads = false, .reference = reference};
        const CompositeOptions with_min{.threads = false, .reference = reference, .gray = gray_min};
        Document a0 = random_document(21, true, 90, 70);
        // Every third layer gets equations, so equations run on this thread while the other thread
        // draws with gray_min.
        for (size_t i = 0; i < a0.layers.size(); i += 3) {
            layer& l = a0.layers[i];
            l.blend_mode = BlendMode::UserDefined;
            l.equation_r.set_expression("a*x+e/3");
            l.equation_g.set_expression(i % 2 ? "1-b" : "sqrt(b*y)-d");
            l.equation_b.set_expression("c*t");
        }
        Document b0 = random_document(22, false, 90, 70);
        // These are the modes given to b's layers, and with them the grey function must make a
        // difference, as asserted below.
        const BlendMode greys[] = {BlendMode::Darken, BlendMode::Overlay, BlendMode::PinLight, BlendMode::Dissolve,
                                   BlendMode::VividLight};
        for (size_t i = 0; i < b0.layers.size(); ++i) b0.layers[i].blend_mode = greys[i % 5];
        // Copies made before any thread starts give each document's pixels when drawn alone.
        Document a_alone = a0, b_alone = b0, b_max = b0;
        composite_all(a_alone, CompositeRoutine::Full, 5, with_equations);
        composite_all(b_alone, CompositeRoutine::Full, 6, with_min);
        composite_all(b_max, CompositeRoutine::Full, 6, {.threads = false, .reference = reference});
        ASSERT_NE(b_alone.shown, b_max.shown) << "the grey level must matter for this document";

        for (int round = 0; round < 4; ++round) {
            Document a = a0, b = b0;
            // b is redrawn three times on another thread while a is redrawn here, so any state
            // shared between redraws would show in either result.
            std::thread other([&b, &with_min] {
                for (int k = 0; k < 3; ++k) composite_all(b, CompositeRoutine::Full, 6, with_min);
            });
            for (int k = 0; k < 3; ++k) composite_all(a, CompositeRoutine::Full, 5, with_equations);
            other.join();
            EXPECT_EQ(a.shown, a_alone.shown) << "reference " << reference << " round " << round;
            EXPECT_EQ(b.shown, b_alone.shown) << "reference " << reference << " round " << round;
        }
    }
}

// Records progress reports; asks to stop at report number `stop_at` (counted from 1; 0: never), or at
// the report of 1 with `stop_at_end`.
struct ProgressLog {
    std::vector<double> values;
    size_t stop_at = 0;
    bool stop_at_end = false;
    bool off_thread = false;
    std::thread::id caller = std::this_thread::get_id();

    ProgressFn fn() {
        // The lambda captures this, so the log must outlive every redraw that calls it.
        return [this](double v) {
            values.push_back(v);
            // Any report that comes from another thread is remembered for expect_well_formed.
            off_thread |= std::this_thread::get_id() != caller;
            // Returning true lets the redraw go on. With stop_at 2, the first report leaves the
            // size at 1 < 2 and continues, and the second makes it 2 and stops. With stop_at_end,
            // the report of 1.0 stops the redraw.
            return (stop_at == 0 || values.size() < stop_at) && !(stop_at_end && v == 1.0);
        };
    }
    // 0 first, never decreasing, within [0, 1], a few hundred at most, all on the calling thread;
    // 1 last when the computation ran to its end.
    void expect_well_formed(bool finished) const {
        ASSERT_FALSE(values.empty());
        EXPECT_EQ(values.front(), 0.0);
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
        EXPECT_GE(values.front(), 0.0);
        EXPECT_LE(values.back(), 1.0);
        EXPECT_LE(values.size(), 300u);
        EXPECT_FALSE(off_thread);
        if (finished) {
            EXPECT_EQ(values.back(), 1.0);
        }
    }
};

// The ways a redraw runs: the threaded row path, the same on one thread, the plain reference loop and
// the sequential loop forced by equations that draw random numbers.
struct RedrawPath {
    const char* name;
    CompositeRoutine routine;
    bool threads, reference, formulas_draw;
};
constexpr RedrawPath kPaths[] = {
    {"fast, threads", CompositeRoutine::Fast, true, false, false},
    {"fast, one thread", CompositeRoutine::Fast, false, false, false},
    {"variable, threads", CompositeRoutine::Variable, true, false, false},
    {"variable, one thread", CompositeRoutine::Variable, false, false, false},
    {"full, threads", CompositeRoutine::Full, true, false, false},
    {"full, one thread", CompositeRoutine::Full, false, false, false},
    {"fast, reference", CompositeRoutine::Fast, false, true, false},
    {"full, reference", CompositeRoutine::Full, false, true, false},
    {"full, equations draw", CompositeRoutine::Full, true, false, true},
};

// A surface tall enough for several bands of rows on every path.
Document banded_document(const RedrawPath& path) {
    Document doc = random_document(21, true, 256, 1024);
    if (path.formulas_draw)
        for (layer& l : doc.layers)
            if (l.blend_mode == BlendMode::UserDefined) l.equation_b.set_expression("rnd(1)*c");
    return doc;
}

// Each path is drawn once without and once with a progress function. Reporting must not change the
// pixels or the generator, and the log must pass expect_well_formed.
TEST(Composite, ProgressChangesNothing) {
    for (const RedrawPath& path : kPaths) {
        SCOPED_TRACE(path.name);
        Document plain = banded_document(path);
        composite_all(plain, path.routine, 99, {.threads = path.threads, .reference = path.reference});
        // This is the generator state expected after a redraw with no progress function.
        const uint32_t plain_state = random::state();

        Document watched = banded_document(path);
        ProgressLog log;
        composite_all(watched, path.routine, 99,
                      {.threads = path.threads, .reference = path.reference, .progress = log.fn()});
        EXPECT_EQ(watched.shown, plain.shown);
        EXPECT_EQ(watched.clean, plain.clean);
        EXPECT_EQ(random::state(), plain_state);
        log.expect_well_formed(true);
        // Between the bands (on threads the calling thread may finish the last of its bands after the others).
        if (!path.threads) {
            EXPECT_GE(log.values.size(), 4u);
        }
    }
}

TEST(Composite, CancelLeavesImagesAndGeneratorAsTheyWere) {
    for (const RedrawPath& path : kPaths) {
        const Document base = banded_document(path);
        // Stop at the first report, at the second (midway; on threads it can be the last) and at the
        // last one (all rows drawn).
        for (size_t stop_at : {size_t(1), size_t(2), size_t(0)}) {
            // Images of another size check that a cancelled redraw does not replace them either.
            for (bool resized : {false, true}) {
                SCOPED_TRACE(std::string(path.name) + ", stop at report " + std::to_string(stop_at) +
                             (resized ? ", images of another size" : ""));
                Document doc = base;
                doc.shown = resized ? RgbMap(40, 9, Rgb{1, 2, 3}) : RgbMap(256, 1024, Rgb{1, 2, 3});
                doc.clean = resized ? RgbMap(3, 3000, Rgb{4, 5, 6}) : RgbMap(256, 1024, Rgb{4, 5, 6});
                // One distinct pixel catches any refill of shown.
                doc.shown(3, 7) = {7, 8, 9};
                const RgbMap shown = doc.shown, clean = doc.clean;
                random::seed(4242);
                ProgressLog log;
                log.stop_at = stop_at;
                // stop_at 0 together with stop_at_end cancels at the report of 1, after every row
                // is drawn, and even then nothing may be kept.
                log.stop_at_end = stop_at == 0;
                // The redraw covers rows 5 to 1000 across the full width, and refusing a progress
                // report must throw Cancelled.
                EXPECT_THROW(composite(doc, path.routine, 0, 5, 255, 1000, 99,
                                       {.threads = path.threads, .reference = path.reference, .progress = log.fn()}),
                             Cancelled);
                if (stop_at) {
                    EXPECT_EQ(log.values.size(), stop_at) << "no report after the one that stopped it";
                }
                log.expect_well_formed(stop_at == 0);
                EXPECT_TRUE(doc.shown == shown);
                EXPECT_TRUE(doc.clean == clean);
                // The generator must be back at its state from before the redraw.
                EXPECT_EQ(random::state(), 4242u);
            }
        }
    }
}

TEST(Composite, UnknownModeIsNormal) {
    Document a = random_document(5, false), b = random_document(5, false);
    for (size_t i = 0; i < a.layers.size(); ++i) {
        a.layers[i].blend_mode = BlendMode::Normal;
        // 56 and -4 both lie outside the modes, so every layer is listed as unknown and draws like
        // Normal.
        b.layers[i].blend_mode = BlendMode(i % 2 ? 56 : -4);  // outside the list
    }
    EXPECT_EQ(layers_with_unknown_mode(b).size(), b.layers.size());
    composite_all(a);
    composite_all(b);
    EXPECT_EQ(a.shown, b.shown);
}

TEST(Composite, GeneratorJumpAhead) {
    random::seed(1234);
    // Drawing next_real 1000 times from seed 1234 must match the jump that random_state_after
    // computes without drawing.
    for (int i = 0; i < 1000; ++i) random::next_real();
    EXPECT_EQ(random_state_after(1234, 1000), random::state());
    // Zero steps leave the seed as the state.
    EXPECT_EQ(random_state_after(77, 0), 77u);
    EXPECT_EQ(random_state_after(0, 1), 1u);
}

} // namespace
} // namespace vlr

namespace vlr {
namespace {

// The one layer a picture out may be taken from in place of the composite: equal to it under every
// routine, and refused wherever one of its conditions fails.
TEST(Composite, LayerEqualToCompositeOnlyWhereItIs) {
    auto plain = [] {
        Document doc = surface(9, 7);
        // The comma operator sets all three background channels in one statement.
        doc.background_r = 10, doc.background_g = 200, doc.background_b = 30;
        layer l = solid(9, 7, Rgb{0, 0, 0}, 255);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x) l.bitmap(x, y) = Rgb{uint8_t(x * 29 + y), uint8_t(y * 37 + x), uint8_t(x * y * 5)};
        doc.layers.push_back(std::move(l));
        return doc;
    };
    {
        Document doc = plain();
        // A single opaque Normal layer that exactly covers the surface stands for the composite,
        // so a pointer to it is returned.
        ASSERT_EQ(layer_equal_to_composite(doc), &doc.layers[0]);
        for (CompositeRoutine routine : kRoutines) {
            composite_all(doc, routine);
            EXPECT_EQ(doc.clean, doc.layers[0].bitmap);
        }
        // An unknown mode is drawn as Normal, so the layer still qualifies.
        doc.layers[0].blend_mode = BlendMode(77);  // outside the list: drawn "Normal"
        EXPECT_NE(layer_equal_to_composite(doc), nullptr);
    }
    // Each change breaks one condition of the plain document and must make the function return
    // nullptr.
    const std::vector<std::pair<const char*, std::function<void(Document&)>>> refused{
        {"opacity", [](Document& d) { d.layers[0].opacity = 0.99f; }},
        {"channel", [](Document& d) { d.layers[0].opacity_b = 0.5f; }},
        {"one byte", [](Document& d) { d.layers[0].opacity_map(8, 6) = 254; }},
        {"mode", [](Document& d) { d.layers[0].blend_mode = BlendMode::Multiply; }},
        {"offset", [](Document& d) { d.surface_offset_x = 1; }},
        {"position", [](Document& d) { d.layers[0].y = -1; }},
        {"size", [](Document& d) { d.surface_width = 10; }},
        {"two layers", [](Document& d) { d.layers.push_back(solid(9, 7, Rgb{1, 2, 3}, 0)); }},
    };
    for (const auto& [what, change] : refused) {
        Document doc = plain();
        change(doc);
        EXPECT_EQ(layer_equal_to_composite(doc), nullptr) << what;
    }
}

} // namespace
} // namespace vlr
