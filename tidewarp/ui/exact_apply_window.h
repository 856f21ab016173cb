#pragma once
// The "Exact apply" window: marks drawn on a grey copy of the picture (lines, ellipses, rectangles,
// the eraser, or a loaded black-and-white picture), and "Apply", which applies the mapping field at
// every marked pixel of the grid. While the mouse drags, the shape shows as a rubber band over the
// picture; only the final shape is merged into the marks when the button is released.
#include "imaging/map.h"
#include "plugkit/picture_view.h"
#include "tidewarp/core/exact_apply.h"
#include "tidewarp/core/model.h"

#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QPushButton;
class QSpinBox;

namespace plugkit {
class Prompts;
}

namespace tidewarp {

// The mark picture with the rubber band drawn over it (never into it).
class MarkView : public plugkit::PictureView {
    Q_OBJECT
public:
    using plugkit::PictureView::PictureView;
    struct Rubber {
        MarkShape shape;
        int x1, y1, x2, y2;
    };
    void set_rubber(std::optional<Rubber> r);
    const std::optional<Rubber>& rubber() const { return rubber_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<Rubber> rubber_;
};

class ExactApplyWindow : public QWidget {
    Q_OBJECT
public:
    // `apply` runs "Apply" on the main window's model (progress, stop, render) with the marks and the
    // grid steps.
    using ApplyFn = std::function<void(const vlr::RgbMap& marks, int h, int v)>;
    ExactApplyWindow(const Model& model, plugkit::Prompts& prompts, ApplyFn apply, QWidget* parent = nullptr);

    // "Exact applying": a fresh mark picture from the open picture (no marks), shown.
    void start();
    // Opening a picture in the main window: hidden, its picture released.
    void clear();

    enum class DrawTool { None, Line, Ellipse, Rectangle, Eraser };
    DrawTool tool() const;

    const vlr::RgbMap& marks() const { return marks_; }
    MarkView* view() const { return view_; }
    QPushButton* button(const QString& caption) const;  // a button by its caption (for tests)
    QComboBox* fill_box() const { return fill_; }
    QComboBox* line_box() const { return line_; }
    QSpinBox* h_box() const { return h_; }
    QSpinBox* v_box() const { return v_; }

private:
    void open_clicked();
    void reset_clicked();
    void pressed(int x, int y);
    void moved(int x, int y, Qt::MouseButtons buttons);
    void released(int x, int y);

    const Model& model_;
    plugkit::Prompts& prompts_;
    ApplyFn apply_;
    vlr::RgbMap marks_;

    // drawing state: the tool and style taken at the press, the anchor and the current point
    bool drawing_ = false;
    DrawTool drawing_tool_ = DrawTool::None;
    ShapeStyle style_;
    int ax_ = 0, ay_ = 0, cx_ = 0, cy_ = 0;

    MarkView* view_ = nullptr;
    QPushButton* tools_[4] = {};  // "Line", "Ellipse", "Rectangle", "Eraser"
    QComboBox* fill_ = nullptr;
    QComboBox* line_ = nullptr;
    QSpinBox* h_ = nullptr;
    QSpinBox* v_ = nullptr;
};

} // namespace tidewarp
