#pragma once
// A document window: the shown image of one document at its view scale in a scrolling area, the
// layer boundary rectangle and the tools' rubber band over it; mouse and keys go to the canvas tools.
#include "velarium/canvas/canvas_controller.h"
#include "velarium/document/document.h"
#include "velarium/document/composite.h"
#include "velarium/document/editor_state.h"

#include <QWidget>

#include <exception>
#include <functional>
#include <memory>

class QPainter;
class QScrollArea;
class QTimer;

namespace vlr {

// Paints the shown image of a document at the view scale, only where the window system asks.
class CanvasView : public QWidget {
    Q_OBJECT
public:
    explicit CanvasView(const Document* doc, QWidget* parent = nullptr);

    // The layer boundary rectangle in window pixels (hidden when `visible` is false).
    void set_boundary(bool visible, const WindowRect& r);
    bool boundary_visible() const { return boundary_visible_; }
    WindowRect boundary() const { return boundary_; }

    // Sizes the view to Round(surface / view_scale) and repaints everything.
    void surface_changed();
    // Repaints the window pixels showing the inclusive surface rectangle.
    void repaint_surface(const SurfaceRect& r);
    // The window pixels showing surface pixel rectangle r.
    QRect window_rect_of(const SurfaceRect& r) const;

    // The canvas tools that hear this view's mouse and keys and whose rubber band it paints (none:
    // events are ignored).
    void set_controller(CanvasController* controller) { controller_ = controller; }
    CanvasController* controller() const { return controller_; }
    // The rubber band moved from surface rectangle `before` to `after`: both are repainted.
    void band_changed(const SurfaceRect& before, const SurfaceRect& after);
    // Shows what a tool's event handling threw.
    std::function<void(const std::exception&)> on_error;

signals:
    // A key pressed while the view has the focus (Qt key code and modifiers), after the tools heard it.
    void key_pressed(int key, Qt::KeyboardModifiers modifiers);
    // The view took or lost the keyboard focus.
    void focus_changed(bool focused);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    template <class Fn>
    void to_tools(Fn&& fn);
    void paint_spline_overlay(QPainter& painter, const SplineOverlay& overlay, double view_scale);

    const Document* doc_;
    bool boundary_visible_ = false;
    WindowRect boundary_;
    CanvasController* controller_ = nullptr;
};

class TMDIChild : public QWidget {
    Q_OBJECT
public:
    explicit TMDIChild(Document doc, QWidget* parent = nullptr);
    ~TMDIChild() override;

    Document& document() { return doc_; }
    const Document& document() const { return doc_; }
    CanvasView* canvas() const { return canvas_; }
    QScrollArea* scroll_area() const { return scroll_; }

    // The document differs from its file (or has none and holds work).
    bool modified() const { return modified_; }
    void set_modified(bool on);

    // The caption follows the document's: its name, with "*" while modified.
    void update_caption();

    // The canvas tools of this window: the controller and the host it reports to, owned by the
    // window; the canvas view is connected to the controller.
    void set_canvas_tools(std::unique_ptr<CanvasHost> host, std::unique_ptr<CanvasController> controller);
    CanvasController* controller() const { return controller_.get(); }

    // The document's 1 ms timer, which drives the airbrush and the sprays while the "Spray" tool is
    // active; each tick goes to the canvas tools.
    void set_spray_timer(bool running);
    bool spray_timer_running() const;

    // Asked before the window closes: false keeps it open (the owner asks about unsaved work).
    std::function<bool(TMDIChild*)> may_close;

    // The frame around the canvas that shows the keyboard focus (in the highlight colour while the
    // canvas has it), painted beside the picture, never over it: the window is this much larger than
    // the scrolling area (both directions together).
    static constexpr int kFocusFrame = 2;
    static QSize focus_frame_size() { return QSize(2 * kFocusFrame, 2 * kFocusFrame); }

    // Zoom, a view change only (the document is not marked and no history is recorded): the view
    // scale becomes `view_scale`, and the surface point shown at `anchor` (a point of the visible
    // area) stays there as far as the scroll range allows. False when the scale did not change.
    bool zoom_to(float view_scale, QPoint anchor);
    // The centre of the visible area (the anchor of the zoom keys).
    QPoint view_centre() const;
    // The view scale that shows the whole surface in the visible area.
    float fit_view_scale() const;

signals:
    // The view scale changed by zooming.
    void view_scale_changed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // Ctrl + wheel over the visible area zooms about the mouse.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Document doc_;
    bool modified_ = false;
    QScrollArea* scroll_ = nullptr;
    CanvasView* canvas_ = nullptr;
    std::unique_ptr<CanvasHost> host_;
    std::unique_ptr<CanvasController> controller_;
    QTimer* spray_timer_ = nullptr;
    int wheel_rest_ = 0;  // wheel turn not yet worth a zoom step (eighths of a degree)
};

} // namespace vlr
