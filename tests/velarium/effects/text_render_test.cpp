// The text bitmap with the test font DejaVu Sans (fonts-dejavu-core, which the package list installs).
#include "velarium/effects/text_render.h"

#include "base/error.h"
#include "velarium/effects/registry.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace vlr {
namespace {

QFont test_font(int points = 20) {
    ensure_text_rendering();
    QFont f("DejaVu Sans");
    f.setPointSize(points);
    return f;
}

TEST(TextRender, TheTestFontIsInstalled) {
    const QFont f = test_font();
    EXPECT_EQ(QFontInfo(f).family(), "DejaVu Sans");
}

TEST(TextRender, MemoLines) {
    EXPECT_TRUE(memo_lines("").isEmpty());
    EXPECT_EQ(memo_lines("a"), QStringList({"a"}));
    EXPECT_EQ(memo_lines("a\r\nb\n"), QStringList({"a", "b"}));
    EXPECT_EQ(memo_lines("a\n\nb"), QStringList({"a", "", "b"}));
}

TEST(TextRender, BitmapSizeFromTheExtents) {
    const QFont f = test_font();
    // DejaVu Sans at 20 points (96 dpi): a line 31 pixels high; "Wide" is 67 pixels wide.
    const QImage one = render_text_bitmap({"Wide"}, f, TextAlign::Left, 0);
    EXPECT_EQ(one.height(), 31 + 2);
    EXPECT_EQ(one.width(), 67 + 2);
    // Two lines with 5 pixels between and after each: H = 2 h + 2 v.
    const QImage two = render_text_bitmap({"Wide", "i"}, f, TextAlign::Left, 5);
    EXPECT_EQ(two.height(), 2 * 31 + 10 + 2);
    EXPECT_EQ(two.width(), one.width());
    // A negative spacing lets the lines overlap: H shrinks.
    EXPECT_EQ(render_text_bitmap({"Wide", "i"}, f, TextAlign::Left, -10).height(), 2 * 31 - 20 + 2);
    // The empty memo: W = 1, H = 0, plus the margins: 3 x 2; a spacing that leaves no row: one row.
    const QImage empty = render_text_bitmap({}, f, TextAlign::Left, 0);
    EXPECT_EQ(empty.size(), QSize(3, 2));
    EXPECT_EQ(empty.pixel(1, 1), qRgb(255, 255, 255));
    EXPECT_EQ(render_text_bitmap({"a"}, f, TextAlign::Left, -100).height(), 1);
}

// The leftmost column holding ink in rows y0..y1.
int first_ink(const QImage& img, int y0, int y1) {
    for (int x = 0; x < img.width(); ++x)
        for (int y = y0; y < y1; ++y)
            if (qGray(img.pixel(x, y)) < 128) return x;
    return -1;
}

TEST(TextRender, AlignmentPlacesTheShortLine) {
    const QFont f = test_font();
    const QFontMetrics fm(f);
    // The short line's ink starts near x = 1 on the left, W - w on the right and half-way when centred
    // ("Settings" centres too).
    const QStringList lines{"WWWWWW", "l"};
    const int rows0 = 1 + 31, rows1 = rows0 + 31;
    const int left = first_ink(render_text_bitmap(lines, f, TextAlign::Left, 0), rows0, rows1);
    const int right = first_ink(render_text_bitmap(lines, f, TextAlign::Right, 0), rows0, rows1);
    const int centre = first_ink(render_text_bitmap(lines, f, TextAlign::Center, 0), rows0, rows1);
    const int settings = first_ink(render_text_bitmap(lines, f, TextAlign::Settings, 0), rows0, rows1);
    EXPECT_LE(left, 6);
    EXPECT_GT(right, centre + 20);
    EXPECT_GT(centre, left + 20);
    EXPECT_EQ(settings, centre);
}

TEST(TextRender, LayerMapsAndTheRegistryEntry) {
    QImage bitmap(3, 1, QImage::Format_RGB32);
    bitmap.setPixel(0, 0, qRgb(255, 255, 255));
    bitmap.setPixel(1, 0, qRgb(0, 0, 0));
    bitmap.setPixel(2, 0, qRgb(100, 50, 10));  // (10 + 50 + 100) div 3 = 53
    const EffectMaps maps = text_layer_maps(bitmap, Rgb{9, 8, 7});
    EXPECT_EQ(maps.opacity(0, 0), 0);
    EXPECT_EQ(maps.opacity(1, 0), 255);
    EXPECT_EQ(maps.opacity(2, 0), 255 - 53);
    EXPECT_EQ(maps.rgb(2, 0), (Rgb{9, 8, 7}));

    const Effect& e = effect_named("text");
    EffectMaps layer{RgbMap(4, 4), OpacityMap(4, 4)};
    EffectJob job;
    job.region = whole_rect(4, 4);
    e.apply(parse_effect_params(e, {{"text", "Wide\\ni"}, {"font", "DejaVu Sans"}, {"size", "20"}, {"colour", "200,10,0"}}),
            layer, job);
    EXPECT_EQ(layer.rgb.width(), 69);
    EXPECT_EQ(layer.rgb.height(), 64);
    EXPECT_EQ(layer.opacity.width(), 69);
    EXPECT_EQ(layer.rgb(30, 30), (Rgb{200, 10, 0}));
    // Anti-aliased edges give intermediate opacities.
    bool grey = false;
    for (int y = 0; y < layer.opacity.height(); ++y)
        for (int x = 0; x < layer.opacity.width(); ++x) grey |= layer.opacity(x, y) > 30 && layer.opacity(x, y) < 220;
    EXPECT_TRUE(grey);
    EXPECT_THROW(e.apply(parse_effect_params(e, {{"colour", "1,2"}}), layer, job), Error);
    EXPECT_THROW(parse_effect_params(e, {{"spacing", "101"}}), Error);
}

} // namespace
} // namespace vlr
