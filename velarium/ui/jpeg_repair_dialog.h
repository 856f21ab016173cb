#pragma once
// "Gaussian JPEG Repair": the repair map's settings, the two kernel rows, and "Apply" on the selected
// layer (the map is shown in the preview window).
#include "velarium/effects/jpeg_repair.h"
#include "velarium/effects/registry.h"

#include <QDialog>

#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class QTableWidget;

namespace vlr {

class EditorWindow;

class JpegRepairDialog : public QDialog {
    Q_OBJECT
public:
    JpegRepairDialog(EditorWindow& window, QWidget* parent);

    // The KEY=VALUE texts of the effect "jpeg-repair" as the fields hold them (the kernel rows as typed).
    std::vector<ParamText> params() const;

    QComboBox* blur_kind = nullptr;        // "Linear", "Gaussian"
    QSpinBox* horizontal = nullptr;        // "Horizontal:" 1..100
    QSpinBox* vertical = nullptr;          // "Vertical:" 1..100
    QTableWidget* kernel_h = nullptr;      // one row of 2 r_h + 1 cells
    QTableWidget* kernel_v = nullptr;      // one row of 2 r_v + 1 cells
    QPushButton* calculate = nullptr;      // "Calculate"
    QCheckBox* pre = nullptr;              // "Functional pre-effect"
    QComboBox* pre_formula = nullptr;      // editable
    QCheckBox* lighten = nullptr;          // "LightenBlur"
    QSpinBox* lighten_count = nullptr;     // 1..10
    QCheckBox* expand = nullptr;           // "Edge Expand"
    QSpinBox* expand_count = nullptr;      // 1..10
    QCheckBox* post = nullptr;             // "Functional post-effect"
    QComboBox* post_formula = nullptr;     // editable
    QPushButton* apply = nullptr;          // "Apply"
    QPushButton* close_button = nullptr;   // "Close"

    // The uniformity targets T_h, T_v.
    uint32_t target_h = 1000, target_v = 1000;

private:
    void kind_changed();
    void calculate_clicked();
    void apply_clicked();

    EditorWindow& window_;
};

} // namespace vlr
