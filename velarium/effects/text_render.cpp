/*
 * Turns lines of text into a layer. render_text_bitmap measures the lines and draws them black on
 * a white 96-dpi bitmap, and text_layer_maps turns darkness into opacity under a single colour.
 * Both need a QGuiApplication, which ensure_text_rendering creates headlessly when the process has
 * none. The "text" effect parses its parameters through parse_rgb_text, text_font and memo_lines,
 * then replaces the layer's maps, so the layer takes the bitmap's size.
 */
#include "velarium/effects/text_render.h"

#include "base/error.h"
#include "imaging/numbers.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cstdio>

namespace vlr {

namespace {
// 96 dots per inch, in dots per metre.
constexpr int kDotsPerMetre = 3780;

QImage blank(int w, int h) {
    // Sizes are raised to at least 1 so that a zero or negative extent still gives a non-null
    // image.
    QImage img(std::max(w, 1), std::max(h, 1), QImage::Format_RGB32);
    img.setDotsPerMeterX(kDotsPerMetre);
    img.setDotsPerMeterY(kDotsPerMetre);
    img.fill(Qt::white);
    return img;
}
QtMessageHandler g_previous_handler = nullptr;

// The headless application's notice about a missing runtime folder says nothing to a script.
void quiet_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // Only this one startup warning is dropped; every other message goes on to the previous
    // handler.
    if (type == QtWarningMsg && text.startsWith("QStandardPaths: XDG_RUNTIME_DIR")) return;
    if (g_previous_handler) g_previous_handler(type, context, text);
    else if (type != QtDebugMsg) std::fprintf(stderr, "%s\n", qPrintable(text));
}
} // namespace

QStringList memo_lines(const QString& text) {
    if (text.isEmpty()) return {};
    QString t = text;
    // "\r\n" must be replaced before lone '\r', or each CR LF pair would turn into two breaks:
    // "a\r\nb\n" becomes "a\nb\n", splits to ["a","b",""], and the trailing empty entry is
    // dropped.
    t.replace("\r\n", "\n");
    t.replace('\r', '\n');
    QStringList lines = t.split('\n');
    if (t.endsWith('\n')) lines.removeLast();
    return lines;
}

void ensure_text_rendering() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (!qobject_cast<QGuiApplication*>(app)) throw Error("Text rendering needs a graphical application object");
        return;
    }
    // A platform the user has already chosen through the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // argc and argv are static because QGuiApplication keeps references to them for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "vlr";
    static char* argv[] = {name, nullptr};
    // Lives until the process ends.
    g_previous_handler = qInstallMessageHandler(quiet_handler);
    // The handler is installed before this construction, so the runtime-folder warning raised
    // while the application starts is already filtered.
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
}

QImage render_text_bitmap(const QStringList& lines, const QFont& font, TextAlign align, int spacing) {
    ensure_text_rendering();
    // The metrics are taken against a 96-dpi image, the same resolution as the bitmap painted
    // below, so the measured widths match what is drawn.
    const QImage probe = blank(1, 1);
    const QFontMetrics fm(font, &probe);
    std::vector<int> widths;
    int W = 1;
    // H is kept in 64 bits so that many tall lines cannot overflow before the clamp; it adds
    // height plus spacing per line, e.g. two lines of height 20 with spacing -5 give H = 30.
    long long H = 0;
    for (const QString& line : lines) {
        widths.push_back(fm.horizontalAdvance(line));
        W = std::max(W, widths.back());
        H += fm.height() + spacing;
    }
    // A spacing so negative that no row is left still gives a bitmap of one row.
    const int rows = int(std::clamp<long long>(H + 2, 1, 1 << 20));
    QImage img = blank(W + 2, rows);
    QPainter painter(&img);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.setBackgroundMode(Qt::TransparentMode);
    int top = 1;
    for (int i = 0; i < int(lines.size()); ++i) {
        const int w = widths[size_t(i)];
        // Any align other than Left or Right, including Settings, centres the line.
        const int x = align == TextAlign::Left ? 1 : align == TextAlign::Right ? W - w : (W - w) / 2;
        // drawText takes the baseline, so the line's top lands on `top`.
        painter.drawText(x, top + fm.ascent(), lines[i]);
        top += fm.height() + spacing;
    }
    painter.end();
    return img;
}

EffectMaps text_layer_maps(const QImage& bitmap, Rgb colour) {
    const QImage img = bitmap.convertToFormat(QImage::Format_RGB32);
    EffectMaps maps{RgbMap(img.width(), img.height(), colour), OpacityMap(img.width(), img.height())};
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* src = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        uint8_t* o = maps.opacity.row(y);
        for (int x = 0; x < img.width(); ++x)
            o[x] = uint8_t(255 - (qBlue(src[x]) + qGreen(src[x]) + qRed(src[x])) / 3);
    }
    return maps;
}

Rgb parse_rgb_text(const std::string& text) {
    int v[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t comma = text.find(',', start);
        // The first two parts must end in a comma and the third must not, so "1,2" and "1,2,3,4"
        // are both rejected.
        if ((i < 2) != (comma != std::string::npos)) throw Error("\"" + text + "\" is not a colour R,G,B");
        const std::string part = text.substr(start, i < 2 ? comma - start : std::string::npos);
        try {
            v[i] = integer_from_text(part);
        } catch (const Error&) {
            throw Error("\"" + text + "\" is not a colour R,G,B");
        }
        if (v[i] < 0 || v[i] > 255) throw Error("\"" + text + "\" is not a colour R,G,B");
        // After the third part `comma` is npos, and `start` is not read again.
        start = comma + 1;
    }
    return Rgb{uint8_t(v[0]), uint8_t(v[1]), uint8_t(v[2])};
}

QFont text_font(const QString& family, int points, bool bold, bool italic) {
    QFont font(family);
    font.setPointSize(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

const Effect& text_effect() {
    // Built once on first call; C++ guarantees this initialisation runs only once even with
    // concurrent callers.
    static const Effect effect = [] {
        Effect e;
        e.name = "text";
        e.title = "TextRender";
        e.description = "TextRender";
        e.busy_label = "Rendering the text...";
        e.params = {
            {"text", ParamType::Text, "Insert your text...", "Text", {}, {}, {}},
            {"font", ParamType::Text, "Times New Roman", "Font", {}, {}, {}},
            {"size", ParamType::Integer, "12", "Size", 1.0L, 1000.0L, {}},
            {"bold", ParamType::Boolean, "false", "Bold", {}, {}, {}},
            {"italic", ParamType::Boolean, "false", "Italic", {}, {}, {}},
            {"colour", ParamType::Text, "0,0,0", "Color", {}, {}, {}},
            {"align", ParamType::Choice, "Left", "Alignment", {}, {}, {"Left", "Right", "Center"}},
            {"spacing", ParamType::Integer, "0", "Line spacinng:", -100.0L, 100.0L, {}},
        };
        e.writes = EffectWrites::Both;
        e.apply = [](const EffectParams& p, EffectMaps& maps, const EffectJob&) {
            Rgb colour;
            try {
                colour = parse_rgb_text(p.text("colour"));
            } catch (const Error& err) {
                // The parser's message is kept and prefixed with the parameter and effect names.
                throw Error(std::string("Parameter \"colour\" of \"text\": ") + err.what());
            }
            QString text = QString::fromStdString(p.text("text"));
            // The two-character sequence backslash-n typed in a single-line field becomes a real
            // line break.
            text.replace("\\n", "\n");
            const QFont font =
                text_font(QString::fromStdString(p.text("font")), p.integer("size"), p.boolean("bold"), p.boolean("italic"));
            // The choice index maps onto the enum because the listed choices Left, Right, Center
            // follow the enum's order.
            const TextAlign align = static_cast<TextAlign>(p.choice("align"));
            maps = text_layer_maps(render_text_bitmap(memo_lines(text), font, align, p.integer("spacing")), colour);
        };
        return e;
    }();
    return effect;
}

} // namespace vlr
