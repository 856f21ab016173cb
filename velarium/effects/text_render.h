#pragma once
// "TextRender": a few lines of text drawn black on white into a bitmap with a font, an alignment and
// extra line spacing; the bitmap becomes a layer's opacity (dark = opaque) under the font colour.
// Rasterising goes through QPainter and QFont, which need a QGuiApplication: without one (vlr, the
// logic tests) a headless one is made on first use (see ensure_text_rendering).
#include "imaging/map.h"
#include "velarium/effects/effect.h"

#include <QFont>
#include <QImage>
#include <QString>
#include <QStringList>

#include <string>

namespace vlr {

// The alignment toggles; "Settings" shares their group and centres like "Center".
enum class TextAlign { Left, Right, Center, Settings };

// The memo's lines: the text split at line breaks, a final line break adding no line; an empty text has
// no lines.
QStringList memo_lines(const QString& text);

// Makes text rendering possible in a process without a QGuiApplication: one is created on the
// calling thread (the main one) on the "offscreen" platform unless QT_QPA_PLATFORM names another, and
// lives until the process ends. Nothing happens when one exists. Throws vlr::Error when the process
// has a plain QCoreApplication.
void ensure_text_rendering();

// The rendered bitmap: with n lines, v the spacing and (w_i, h_i) each line's extent in the font (its
// advance and the font's height), W = max(1, max w_i) and H = v n + sum h_i; the picture is
// (W + 2) x (H + 2) (never less than 1 row), white, with line i drawn black at x = 1 ("Left"),
// W - w_i ("Right") or (W - w_i) div 2 (otherwise) and its top at 1 + sum_{j<i} (h_j + v). Font
// sizes in points are taken at 96 dots per inch.
QImage render_text_bitmap(const QStringList& lines, const QFont& font, TextAlign align, int spacing);

// A layer's maps from the bitmap: opacity = 255 - (blue + green + red) div 3, colour `colour`
// everywhere.
EffectMaps text_layer_maps(const QImage& bitmap, Rgb colour);

// The registry's entry "text": renders the text and replaces the layer's maps (it takes the bitmap's
// size; history kind 1, "TextRender"). Keys: text ("Insert your text..."; a line break, or the two
// characters "\n", starts a new line), font (the family, "Times New Roman"), size (points, 1..1000,
// 12), bold, italic (false), colour (R,G,B, 0,0,0), align (Left, Right, Center), spacing (-100..100, 0).
const Effect& text_effect();

// The font the entry "text" renders with: the family at `points` points, bold and italic as asked.
QFont text_font(const QString& family, int points, bool bold, bool italic);

// "R,G,B" as three bytes; vlr::Error otherwise.
Rgb parse_rgb_text(const std::string& text);

} // namespace vlr
