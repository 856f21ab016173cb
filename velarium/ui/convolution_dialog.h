#pragma once
// "Convolution": the neighbourhood filters, one group box each with its own "Apply", under the
// "General settings" they share. Every "Apply" runs the filter's effect on the active document's
// selected layer through the effect command (one history entry each).
#include "velarium/effects/registry.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace vlr {

class EditorWindow;

class ConvolutionDialog : public QDialog {
    Q_OBJECT
public:
    ConvolutionDialog(EditorWindow& window, QWidget* parent);

    // The keys each group's "Apply" passes to its effect (the general ones included); throws
    // vlr::Error for a grid cell or a box that does not convert.
    std::vector<ParamText> inline_params();  // "gauss" or "geometric" (see inline_effect())
    std::string inline_effect() const;
    std::vector<ParamText> nonlinear_params() const;
    std::vector<ParamText> box_params() const;
    std::vector<ParamText> conv3x3_params();
    std::vector<ParamText> mxn_params();
    std::vector<ParamText> min_max_params() const;  // "max" or "min" (see min_max_effect())
    std::string min_max_effect() const;
    std::vector<ParamText> icp_params() const;

    // "General settings"
    QRadioButton* entire_layer = nullptr;   // "Apply on the entire layer"
    QRadioButton* selected_area = nullptr;  // "Apply on selected area"
    QCheckBox* use_blending = nullptr;      // "Use blending equations"
    QComboBox* opacity_edge = nullptr;      // "Extrapolate opacity:" "Boundary", "Constant"
    QSpinBox* opacity_constant = nullptr;
    // "In-Line Convolution"
    QSpinBox* inline_h = nullptr;  // "Horizontal:"
    QSpinBox* inline_v = nullptr;  // "Vertical:"
    QComboBox* inline_preset = nullptr;  // "Presets:" "Gauss", "Weibull"
    QPushButton* inline_calculate = nullptr;
    QRadioButton* arithmetic = nullptr;  // "Arithmetic Mean (fast, recommended)"
    QRadioButton* geometric = nullptr;   // "Geometric Mean (slow)"
    QTableWidget* grid5 = nullptr;       // horizontal weights
    QTableWidget* grid6 = nullptr;       // vertical weights
    QPushButton* inline_apply = nullptr;
    // "Fast Non-Linear Gauss Blur"
    QSpinBox* radius = nullptr;
    QPushButton* nonlinear_apply = nullptr;
    // "Fast Linear Blur"
    QSpinBox* box_h = nullptr;
    QSpinBox* box_v = nullptr;
    QPushButton* box_apply = nullptr;
    // "Fast 3x3 convolution, with integer kernel"
    QTableWidget* grid3 = nullptr;  // RGB
    QTableWidget* grid4 = nullptr;  // alpha
    QLineEdit* divisor3 = nullptr;
    QLineEdit* divisor4 = nullptr;
    QCheckBox* automatic3 = nullptr;
    QCheckBox* automatic4 = nullptr;
    QComboBox* presets3 = nullptr;
    QComboBox* presets4 = nullptr;
    QPushButton* calculate3 = nullptr;  // "Calcuate"
    QPushButton* calculate4 = nullptr;  // "Calculate"
    QPushButton* conv3x3_apply = nullptr;
    // "Constant MxN constant kernel convolution"
    QComboBox* equation = nullptr;  // "Convolution kernel equation:"
    QPushButton* evaluate = nullptr;
    QSpinBox* mxn_m = nullptr;  // "Columns (2*m+1):"
    QSpinBox* mxn_n = nullptr;  // "Rows (2*n+1):"
    QPushButton* rgb_toggle = nullptr;
    QPushButton* alpha_toggle = nullptr;
    QTableWidget* grid1 = nullptr;  // RGB
    QTableWidget* grid2 = nullptr;  // alpha
    QLineEdit* divisor1 = nullptr;
    QLineEdit* divisor2 = nullptr;
    QCheckBox* automatic1 = nullptr;
    QCheckBox* automatic2 = nullptr;
    QPushButton* calculate1 = nullptr;
    QPushButton* calculate2 = nullptr;
    QPushButton* mxn_apply = nullptr;
    // "Fast Min/Max Iterated Convolution of Proximity"
    QSpinBox* minmax_h = nullptr;
    QSpinBox* minmax_v = nullptr;
    QRadioButton* min = nullptr;  // "MIN"
    QRadioButton* max = nullptr;  // "MAX"
    QPushButton* minmax_apply = nullptr;
    // "Iterated Convolution of Proximity"
    QRadioButton* square = nullptr;  // "Square"
    QRadioButton* linear = nullptr;  // "Linear"
    QLineEdit* icp_formula[4] = {};  // "R:", "G:", "B:", "A:"
    QSpinBox* icp_h = nullptr;
    QSpinBox* icp_v = nullptr;
    QRadioButton* constant_init = nullptr;   // "Constant Value"
    QRadioButton* in_bounds_init = nullptr;  // "In-Bounds Value"
    QSpinBox* icp_init[4] = {};
    QPushButton* icp_apply = nullptr;

private:
    // Runs effect `name` with `params` and the general keys on the selected layer of the active
    // document, over the whole layer or the selection's bounds weighted by the selection.
    void apply(const std::string& name, const std::function<std::vector<ParamText>()>& params);
    std::vector<ParamText> general_params() const;
    void inline_presets();  // the "Presets:" handler: asks for each direction, fills both grids
    void fill_inline_grid(QTableWidget* grid, int r, bool weibull, long double target, long double bluntness);
    void evaluate_equation();
    bool calculate_mxn(QTableWidget* grid, QLineEdit* divisor, bool quiet);
    bool calculate_3x3(QTableWidget* grid, QLineEdit* divisor, bool quiet);
    void choose_preset(QComboBox* list, QTableWidget* grid, QLineEdit* divisor);

    EditorWindow& window_;
    long double target_[2] = {10000, 10000};  // horizontal, vertical
    long double bluntness_[2] = {1.5L, 1.5L};
};

} // namespace vlr
