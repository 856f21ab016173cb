/*
 * Builds the "Exact apply" window and drives its mark drawing. start() builds a fresh mark picture
 * from the model and gives the view its address, so every later edit of marks_ is followed by
 * refresh(). A press records the tool, the style and the anchor, and moves update the rubber band
 * that MarkView paints. The release then merges the final shape into marks_, or erases a
 * rectangle. Every command does nothing while marks_ is empty, that is, before start() or after
 * clear(), and "Apply" hands marks_ and the two grid steps to the callback given at construction.
 */
#include "tidewarp/ui/exact_apply_window.h"

#include "imaging/picture.h"
#include "plugkit/prompts.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace tidewarp {

// ---- the view ------------------------------------------------------------------------------------

void MarkView::set_rubber(std::optional<Rubber> r) {
    // nullopt hides the band; update() schedules a repaint, so the band follows each move without
    // the marks being redrawn into.
    rubber_ = r;
    update();
}

void MarkView::paintEvent(QPaintEvent* event) {
    // The picture is painted first, so the band lands on top of it on screen and never touches the
    // mark pixels.
    PictureView::paintEvent(event);
    if (!rubber_) return;
    QPainter p(this);
    // a dashed band in the inverse of what lies beneath, so it shows on any backdrop
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    QPen pen(Qt::white);
    // Width 0 gives a cosmetic pen: one pixel wide, whatever the painter's transform.
    pen.setWidth(0);
    pen.setStyle(Qt::DashLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const Rubber& r = *rubber_;
    // The corner and size are normalised, so a drag in any direction draws the same box. For
    // example, an anchor at (50,40) dragged to (20,10) gives left 20, top 10 and size 30 x 30,
    // while the line keeps its true end points.
    const int l = std::min(r.x1, r.x2), t = std::min(r.y1, r.y2);
    const int w = std::abs(r.x2 - r.x1), h = std::abs(r.y2 - r.y1);
    switch (r.shape) {
    case MarkShape::Line: p.drawLine(r.x1, r.y1, r.x2, r.y2); break;
    case MarkShape::Ellipse: p.drawEllipse(l, t, w, h); break;
    case MarkShape::Rectangle: p.drawRect(l, t, w, h); break;
    }
}

// ---- the window ----------------------------------------------------------------------------------

ExactApplyWindow::ExactApplyWindow(const Model& model, plugkit::Prompts& prompts, ApplyFn apply, QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), prompts_(prompts), apply_(std::move(apply)) {
    setWindowTitle("Exact apply");

    view_ = new MarkView;
    auto* scroll = new QScrollArea;
    scroll->setWidget(view_);
    scroll->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    scroll->setBackgroundRole(QPalette::Dark);

    auto* image = new QGroupBox("Image");
    auto* ig = new QVBoxLayout(image);
    auto* open = new QPushButton("Open");
    auto* reset = new QPushButton("Reset");
    auto* apply_button = new QPushButton("Apply");
    for (QPushButton* b : {open, reset, apply_button}) ig->addWidget(b);
    h_ = new QSpinBox;
    v_ = new QSpinBox;
    for (QSpinBox* s : {h_, v_}) {
        // Both grid steps start at 1, inside the range the core allows.
        s->setRange(kMinGridStep, kMaxGridStep);
        s->setValue(1);
    }
    auto* steps = new QHBoxLayout;
    steps->addWidget(new QLabel("H:"));
    steps->addWidget(h_);
    steps->addWidget(new QLabel("V:"));
    steps->addWidget(v_);
    ig->addLayout(steps);

    auto* tools = new QGroupBox("Tools and options");
    auto* tg = new QVBoxLayout(tools);
    const char* captions[4] = {"Line", "Ellipse", "Rectangle", "Eraser"};
    // The button order matters: tool() maps index i to DrawTool(i + 1), so the captions must
    // follow the enum's order after None.
    for (int i = 0; i < 4; ++i) {
        tools_[i] = new QPushButton(captions[i]);
        tools_[i]->setCheckable(true);
        tg->addWidget(tools_[i]);
        // at most one down; pressing the one that is down raises it
        connect(tools_[i], &QPushButton::toggled, this, [this, i](bool on) {
            // Raising a button touches no other one, so all four may be up, and tool() then
            // returns None.
            if (!on) return;
            for (int k = 0; k < 4; ++k)
                if (k != i) tools_[k]->setChecked(false);
        });
    }
    fill_ = new QComboBox;
    // Each box's item order must follow its enum, because pressed() casts the current index
    // straight to FillPattern or LineStyle.
    for (const char* name : kFillNames) fill_->addItem(name);
    fill_->setCurrentIndex(int(FillPattern::Clear));
    line_ = new QComboBox;
    for (const char* name : kLineStyleNames) line_->addItem(name);
    line_->setCurrentIndex(int(LineStyle::Solid));
    tg->addWidget(fill_);
    tg->addWidget(line_);

    auto* column = new QVBoxLayout;
    column->addWidget(image);
    column->addWidget(tools);
    column->addStretch();
    auto* h = new QHBoxLayout(this);
    h->addWidget(scroll, 1);
    h->addLayout(column);

    connect(open, &QPushButton::clicked, this, &ExactApplyWindow::open_clicked);
    connect(reset, &QPushButton::clicked, this, &ExactApplyWindow::reset_clicked);
    connect(apply_button, &QPushButton::clicked, this, [this] {
        // With no marks (never started or cleared), the button does nothing; the spin boxes are
        // read at the click.
        if (!marks_.empty()) apply_(marks_, h_->value(), v_->value());
    });
    connect(view_, &plugkit::PictureView::pressed, this,
            [this](int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers) { pressed(x, y); });
    connect(view_, &plugkit::PictureView::moved, this,
            [this](int x, int y, Qt::MouseButtons b, Qt::KeyboardModifiers) { moved(x, y, b); });
    connect(view_, &plugkit::PictureView::released, this,
            [this](int x, int y, Qt::MouseButtons, Qt::KeyboardModifiers) { released(x, y); });
    resize(900, 640);
}

QPushButton* ExactApplyWindow::button(const QString& caption) const {
    // Returns the first child whose caption matches exactly, or null when none does.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->text() == caption) return b;
    return nullptr;
}

ExactApplyWindow::DrawTool ExactApplyWindow::tool() const {
    // The first checked button wins; None holds value 0, so index 0 ("Line") maps to
    // DrawTool::Line.
    for (int i = 0; i < 4; ++i)
        if (tools_[i]->isChecked()) return DrawTool(i + 1);
    return DrawTool::None;
}

void ExactApplyWindow::start() {
    // A drag left unfinished from an earlier session is dropped, and its band removed, before the
    // new marks replace the old.
    drawing_ = false;
    view_->set_rubber(std::nullopt);
    marks_ = build_marks(model_);
    // The view paints marks_ through this pointer, so marks_ must stay alive while it is shown;
    // clear() detaches it before releasing it.
    view_->show_pixels(&marks_);
    view_->refresh();
    show();
    raise();
    activateWindow();
}

void ExactApplyWindow::clear() {
    // The window is hidden and the view detached before marks_ is emptied, so the view never
    // paints a released picture.
    hide();
    drawing_ = false;
    view_->set_rubber(std::nullopt);
    view_->show_pixels(nullptr);
    marks_ = vlr::RgbMap();
    view_->refresh();
}

void ExactApplyWindow::open_clicked() {
    // Nothing happens before start() or after clear().
    if (marks_.empty()) return;
    const std::string path = prompts_.open_file_name(
        "Pictures (*.bmp *.jpg *.jpeg *.png *.gif *.ico *.tif *.tiff *.webp);;All files (*)");
    // A cancelled dialog gives an empty path; a path that is not a regular file is ignored without
    // a message.
    if (path.empty() || !std::filesystem::is_regular_file(path)) return;
    try {
        marks_from_picture(marks_, vlr::load_picture(path).rgb);  // the marks stay when it cannot be read
    } catch (const std::exception& e) {
        prompts_.show_error(e.what());
        return;
    }
    view_->refresh();
}

void ExactApplyWindow::reset_clicked() {
    // Does nothing without a session; otherwise the marks are cleared and the view repainted.
    if (marks_.empty()) return;
    clear_marks(marks_);
    view_->refresh();
}

namespace {
MarkShape shape_of(ExactApplyWindow::DrawTool t) {
    switch (t) {
    case ExactApplyWindow::DrawTool::Line: return MarkShape::Line;
    case ExactApplyWindow::DrawTool::Ellipse: return MarkShape::Ellipse;
    default: return MarkShape::Rectangle;  // "Rectangle" and "Eraser"
    }
}
} // namespace

void ExactApplyWindow::pressed(int x, int y) {
    // A press outside a session, or with no tool down, starts no drag, so the later moves and the
    // release are ignored.
    if (marks_.empty() || tool() == DrawTool::None) return;
    drawing_ = true;
    drawing_tool_ = tool();
    // the boxes take effect at the press
    style_ = {FillPattern(std::clamp(fill_->currentIndex(), 0, 7)), LineStyle(std::clamp(line_->currentIndex(), 0, 4))};
    // Anchor and current point both start at the press, so a release without any move gives a
    // zero-size shape at that point.
    ax_ = cx_ = x;
    ay_ = cy_ = y;
}

void ExactApplyWindow::moved(int x, int y, Qt::MouseButtons buttons) {
    // Only moves with the left button held extend the shape; a drag with another button leaves the
    // band where it was.
    if (!drawing_ || !(buttons & Qt::LeftButton)) return;
    cx_ = x;
    cy_ = y;
    view_->set_rubber(MarkView::Rubber{shape_of(drawing_tool_), ax_, ay_, cx_, cy_});
}

void ExactApplyWindow::released(int x, int y) {
    if (!drawing_) return;
    drawing_ = false;
    view_->set_rubber(std::nullopt);
    if (drawing_tool_ == DrawTool::Eraser) {
        // blue = green = 0 over the rectangle from the anchor to the current point
        erase_marks(marks_, ax_, ay_, cx_, cy_);
    } else {
        // The shape ends at the release point, while the eraser above uses the last point seen
        // with the left button held, cx_ and cy_.
        merge_marks(marks_, shape_mask(marks_.width(), marks_.height(), shape_of(drawing_tool_), ax_, ay_, x, y, style_));
    }
    view_->refresh();
}

} // namespace tidewarp
