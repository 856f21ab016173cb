#pragma once
// "TextRender": the text, its font and colour, the alignment, the line spacing and "Texture";
// "Preview" shows the rendered bitmap, "Render" writes it into the selected layer.
#include "velarium/effects/registry.h"
#include "velarium/effects/text_render.h"

#include <QDialog>
#include <QFont>

#include <functional>
#include <optional>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace vlr {

class EditorWindow;

class TextRenderDialog : public QDialog {
    Q_OBJECT
public:
    TextRenderDialog(EditorWindow& window, QWidget* parent);

    QPlainTextEdit* memo = nullptr;      // initially "Insert your text..."
    QPushButton* font_button = nullptr;  // "Font"
    QPushButton* colour_button = nullptr;  // the font colour
    QToolButton* left = nullptr;         // "Left" (down at start)
    QToolButton* right = nullptr;        // "Right"
    QToolButton* center = nullptr;       // "Center"
    QToolButton* settings = nullptr;     // "Settings": in the alignment group; checks "Texture" and shows
                                         // the associated-effect window
    QSpinBox* spacing = nullptr;         // "Line spacinng:" -100..100
    QCheckBox* texture = nullptr;        // "Texture"
    QPushButton* preview = nullptr;      // "Preview"
    QPushButton* render = nullptr;       // "Render"

    QFont text_font() const;
    void set_text_font(const QFont& font);
    Rgb font_colour() const { return colour_; }
    TextAlign alignment() const;
    // The KEY=VALUE texts of the effect "text" as the fields hold them.
    std::vector<ParamText> params() const;

    // The font dialog (QFontDialog by default); nullopt when cancelled.
    std::function<std::optional<QFont>(const QFont&)> ask_font;

private:
    void alignment_changed();
    void preview_clicked();
    void render_clicked();

    EditorWindow& window_;
    Rgb colour_{0, 0, 0};
};

} // namespace vlr
