/*
 * A dialog that holds text, font, colour, alignment, line spacing and a "Texture" flag, and turns
 * them into the KEY=VALUE parameters of the "text" effect. "Preview" renders the memo's lines to a
 * bitmap and shows it in the preview window. "Render" passes params() to commands::render_text on
 * the command layer, together with the associated effect's settings when "Texture" is checked. The
 * memo's font is the text font, so choosing a font also restyles the memo, and the alignment
 * buttons also align the memo's own text.
 */
#include "velarium/ui/text_render_dialog.h"

#include "velarium/commands/associated_effect.h"
#include "velarium/commands/text_commands.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace vlr {

TextRenderDialog::TextRenderDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("TextRender");
    auto* grid = new QGridLayout(this);
    memo = new QPlainTextEdit("Insert your text...", this);
    memo->setFont(QFont("Times New Roman", 12));
    grid->addWidget(memo, 0, 0, 1, 6);

    // Left, Right, Center and Settings are exclusive, so alignment() always finds at most one of
    // them down.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    auto toggle = [&](const char* caption, int column) {
        auto* b = new QToolButton(this);
        b->setText(caption);
        b->setCheckable(true);
        group->addButton(b);
        grid->addWidget(b, 1, column);
        return b;
    };
    left = toggle("Left", 0);
    right = toggle("Right", 1);
    center = toggle("Center", 2);
    settings = toggle("Settings", 3);
    settings->setToolTip("Check \"Texture\" and show the associated effect");
    // This runs before the toggled connections below exist, so alignment_changed is not called for
    // it; the memo keeps its default alignment until another button is pressed.
    left->setChecked(true);
    font_button = new QPushButton("Font", this);
    grid->addWidget(font_button, 1, 4);
    colour_button = new QPushButton("Color", this);
    colour_button->setToolTip("The font colour");
    grid->addWidget(colour_button, 1, 5);

    grid->addWidget(new QLabel("Line spacinng:", this), 2, 0, 1, 2);
    spacing = new QSpinBox(this);
    spacing->setRange(-100, 100);
    spacing->setValue(0);
    grid->addWidget(spacing, 2, 2);
    texture = new QCheckBox("Texture", this);
    grid->addWidget(texture, 2, 3);
    preview = new QPushButton("Preview", this);
    render = new QPushButton("Render", this);
    grid->addWidget(preview, 2, 4);
    grid->addWidget(render, 2, 5);

    ask_font = [this](const QFont& initial) -> std::optional<QFont> {
        bool ok = false;
        const QFont f = QFontDialog::getFont(&ok, initial, this, "Font");
        if (!ok) return std::nullopt;
        return f;
    };
    connect(font_button, &QPushButton::clicked, this, [this] {
        // The dialog opens on the memo's current font; cancelling keeps it.
        if (const auto f = ask_font(text_font())) set_text_font(*f);
    });
    connect(colour_button, &QPushButton::clicked, this, [this] {
        // The session's colour prompt starts at the current colour; nullopt keeps colour_ as it
        // was.
        if (const auto c = window_.session().prompts.pick_colour(colour_)) colour_ = *c;
    });
    for (QToolButton* b : {left, right, center, settings})
        connect(b, &QToolButton::toggled, this, [this](bool on) {
            // An exclusive group also emits toggled(false) for the button it releases; only the
            // press that turns a button on updates the memo.
            if (on) alignment_changed();
        });
    connect(settings, &QToolButton::clicked, this, [this] {
        // Clicking "Settings" also makes it the group's checked button, so alignment() becomes
        // TextAlign::Settings.
        texture->setChecked(true);
        window_.show_associated_effect();
    });
    connect(preview, &QPushButton::clicked, this, &TextRenderDialog::preview_clicked);
    connect(render, &QPushButton::clicked, this, &TextRenderDialog::render_clicked);
}

QFont TextRenderDialog::text_font() const { return memo->font(); }

void TextRenderDialog::set_text_font(const QFont& font) { memo->setFont(font); }

TextAlign TextRenderDialog::alignment() const {
    if (left->isChecked()) return TextAlign::Left;
    if (right->isChecked()) return TextAlign::Right;
    if (center->isChecked()) return TextAlign::Center;
    // Reached when "Settings" is down.
    return TextAlign::Settings;
}

void TextRenderDialog::alignment_changed() {
    // The memo shows the alignment too.
    const Qt::Alignment a = alignment() == TextAlign::Left    ? Qt::AlignLeft
                            : alignment() == TextAlign::Right ? Qt::AlignRight
                                                              : Qt::AlignHCenter;
    QTextOption option = memo->document()->defaultTextOption();
    option.setAlignment(a);
    memo->document()->setDefaultTextOption(option);
}

std::vector<ParamText> TextRenderDialog::params() const {
    const QFont f = text_font();
    // A font sized in pixels is converted at 72/96 points per pixel and rounded: pixelSize 20
    // gives 15 points, and 1 gives 0, which is raised to 1.
    const int size = f.pointSizeF() > 0 ? int(std::lround(f.pointSizeF()))
                                        : std::max(1, int(std::lround(f.pixelSize() * 72.0 / 96.0)));
    const TextAlign a = alignment();
    // The order of the entries matters: preview_clicked reads the size as p[2].
    return {
        {"text", memo->toPlainText().toStdString()},
        {"font", f.family().toStdString()},
        {"size", std::to_string(std::clamp(size, 1, 1000))},
        {"bold", f.bold() ? "true" : "false"},
        {"italic", f.italic() ? "true" : "false"},
        {"colour", std::to_string(colour_.r) + "," + std::to_string(colour_.g) + "," + std::to_string(colour_.b)},
        {"align", a == TextAlign::Left ? "Left" : a == TextAlign::Right ? "Right" : "Center"},
        {"spacing", std::to_string(spacing->value())},
    };
}

void TextRenderDialog::preview_clicked() {
    try {
        // The font as "Render" passes it on.
        const std::vector<ParamText> p = params();
        // Reading the size from params() gives it the same rounding and clamp to 1..1000 that
        // "Render" uses.
        const QFont f = vlr::text_font(text_font().family(), std::stoi(p[2].second), text_font().bold(), text_font().italic());
        const QImage bitmap = render_text_bitmap(memo_lines(memo->toPlainText()), f, alignment(), spacing->value());
        // Without a preview window the bitmap is rendered and dropped. Otherwise it is shown at no
        // more than 800×600.
        if (PreviewWindow* p = window_.preview_window())
            p->show_picture(bitmap, "TextRender", QSize(std::min(800, bitmap.width()), std::min(600, bitmap.height())));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void TextRenderDialog::render_clicked() {
    if (!window_.active_child()) return;
    try {
        const int index = window_.command_layer();
        // nullptr when "Texture" is not checked, so the text is rendered without the associated
        // effect.
        const AssociatedSettings* tex = texture->isChecked() ? &window_.associated_effect().settings() : nullptr;
        Change change = commands::render_text(window_.session(), index, params(), tex);
        // The layer took the bitmap's size: the panel shows it.
        if (change.redraw != Change::Redraw::None) {
            // Any redraw the command asked for is widened to a redraw of the layers, aimed at the
            // rendered layer.
            change.redraw = Change::Redraw::Layers;
            change.layer = index;
        }
        window_.show_change(change);
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

} // namespace vlr
