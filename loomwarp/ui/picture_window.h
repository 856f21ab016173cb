#pragma once
// The source view ("Original image") and the destination view ("Image destination"): a picture at
// its own size in a scrolling window, with two 9 x 9 corner markers (the first maroon, the second
// green) that the mouse places.
#include "imaging/map.h"

#include <QWidget>

class QFrame;
class QScrollArea;

namespace plugkit {
class PictureView;
}

namespace loomwarp {

class PictureWindow : public QWidget {
    Q_OBJECT
public:
    PictureWindow(const QString& caption, QWidget* parent = nullptr);

    // Shows `pixels` (kept by the caller; re-read at every repaint).
    void show_pixels(const vlr::RgbMap* pixels);
    void refresh();     // after the map changed size
    void repaint_now(); // paints the current pixels at once
    // Puts marker 0 or 1 with its top-left corner at picture pixel (x, y).
    void place_marker(int which, int x, int y);
    QPoint marker(int which) const;
    plugkit::PictureView* view() const { return view_; }

signals:
    // A mouse button went down over the picture at (x, y); `left` for the left button.
    void picked(int x, int y, bool left);

private:
    plugkit::PictureView* view_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QFrame* markers_[2] = {};
};

} // namespace loomwarp
