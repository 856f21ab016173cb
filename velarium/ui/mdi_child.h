#pragma once
// A document window: the shown image of one document at its view scale in a scrolling area, and the
// layer boundary rectangle over it.
#include "velarium/document/document.h"
#include "velarium/document/composite.h"
#include "velarium/document/editor_state.h"

#include <QWidget>

#include <functional>

class QScrollArea;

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Document* doc_;
    bool boundary_visible_ = false;
    WindowRect boundary_;
};

class TMDIChild : public QWidget {
    Q_OBJECT
public:
    explicit TMDIChild(Document doc, QWidget* parent = nullptr);

    Document& document() { return doc_; }
    const Document& document() const { return doc_; }
    CanvasView* canvas() const { return canvas_; }
    QScrollArea* scroll_area() const { return scroll_; }

    // The document differs from its file (or has none and holds work).
    bool modified() const { return modified_; }
    void set_modified(bool on);

    // The caption follows the document's: its name, with "*" while modified.
    void update_caption();

    // Asked before the window closes: false keeps it open (the owner asks about unsaved work).
    std::function<bool(TMDIChild*)> may_close;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    Document doc_;
    bool modified_ = false;
    QScrollArea* scroll_ = nullptr;
    CanvasView* canvas_ = nullptr;
};

} // namespace vlr
