#pragma once
// "Resize (Resample)": resizes the selected layer or the whole surface with all its layers, with one of
// the fifteen kernels and a sharpness; a chart shows the kernel.
#include "velarium/effects/resample.h"

#include <QDialog>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace vlr {

class EditorWindow;

// The kernel chart: the points (t, K(t s)) for t = 0, 0.01, ... 3.
class KernelChart : public QWidget {
public:
    explicit KernelChart(QWidget* parent = nullptr);
    void set_kernel(const ResampleSettings& settings);
    const std::vector<QPointF>& points() const { return points_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<QPointF> points_;
};

class ResizeDialog : public QDialog {
    Q_OBJECT
public:
    ResizeDialog(EditorWindow& window, QWidget* parent);

    ResampleSettings settings() const;

    // One group's fields ("Layer resize" or "Resize surface (all layers)").
    struct Group {
        QLabel* width_label = nullptr;   // "Width: " W
        QLabel* height_label = nullptr;  // "Height: " H
        QLabel* ratio_label = nullptr;   // "Ratio: " W / H, 4 decimals
        QLineEdit* width_pixels = nullptr;
        QLineEdit* height_pixels = nullptr;
        QLineEdit* width_percent = nullptr;
        QLineEdit* height_percent = nullptr;
        QCheckBox* keep_aspect = nullptr;  // "Keep aspect"
        QPushButton* apply = nullptr;      // "Apply"
        long double ref_width = 0, ref_height = 0;
        bool guard = false;  // the linked boxes are being written
    };

    QComboBox* space_filter = nullptr;  // "Space Filter:"
    QSlider* sharpness = nullptr;       // 25..195 (25..100 for "Box"); s = position / 100
    QLabel* sharpness_label = nullptr;
    KernelChart* chart = nullptr;
    Group layer_group;
    Group surface_group;
    QCheckBox* no_history = nullptr;  // "Don't keep in history"

    // The reference sizes from the active document, the labels and the boxes as when the dialog shows.
    void take_references();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void kernel_changed();
    void build_group(Group& g, const QString& title, bool surface, QVBoxLayout* into);
    void width_pixels_changed(Group& g);
    void height_pixels_changed(Group& g);
    void width_percent_changed(Group& g);
    void height_percent_changed(Group& g);
    void set_references(Group& g, long double w, long double h);
    void apply_layer();
    void apply_surface();

    EditorWindow& window_;
};

} // namespace vlr
