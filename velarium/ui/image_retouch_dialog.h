#pragma once
// "Image retouch": the working copy ("Initialize", "FreeMem", "Preview", "Apply"), the space filter
// grids and the three filters' fields and "Calculate" buttons. While a run lasts a gauge and the "X"
// toggle show; pressing "X" stops the run.
#include "velarium/commands/retouch_commands.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QToolButton;

namespace vlr {

class EditorWindow;

class ImageRetouchDialog : public QDialog {
    Q_OBJECT
public:
    ImageRetouchDialog(EditorWindow& window, QWidget* parent);

    // The top panel.
    QPushButton* initialize = nullptr;  // "Initialize"
    QPushButton* free_mem = nullptr;    // "FreeMem"
    QPushButton* preview = nullptr;     // "Preview"
    QPushButton* apply = nullptr;       // "Apply"
    QProgressBar* gauge = nullptr;      // shown while a run lasts
    QToolButton* cancel = nullptr;      // "X", shown while a run lasts

    // "Edge Enhance"
    QSpinBox* ee_order = nullptr;        // "Order:" 1..10
    QLineEdit* ee_space = nullptr;       // "Space tolerance:"
    QLineEdit* ee_level1 = nullptr;      // "Levels:"
    QLineEdit* ee_level2 = nullptr;
    QSpinBox* ee_threshold = nullptr;    // "Thres:" 1..250
    QSpinBox* ee_width = nullptr;        // "Width:" 1..T
    QLineEdit* ee_variable = nullptr;    // "Variable dampening:"
    QLineEdit* ee_constant = nullptr;    // "Constant dampening:"
    QTableWidget* grid2 = nullptr;       // "Space filter:"
    QPushButton* ee_calculate = nullptr;
    // "S.U.S.A.N. (fast)"
    QLineEdit* fast_tolerance = nullptr;  // "Color tolerance:"
    QSpinBox* fast_order = nullptr;       // "Order:" 1..3
    QCheckBox* fast_space_check = nullptr;  // "Space tolerance"
    QLineEdit* fast_space = nullptr;
    QPushButton* fast_calculate = nullptr;
    // "S.U.S.A.N."
    QSpinBox* su_order = nullptr;       // "Order:" 1..10
    QLineEdit* su_space = nullptr;      // "Space tolerance:"
    QLineEdit* su_level1 = nullptr;     // "Levels:"
    QLineEdit* su_level2 = nullptr;
    QLineEdit* su_tolerance = nullptr;  // "Color tolerance:"
    QTableWidget* grid1 = nullptr;      // "Space filter:"
    QPushButton* su_calculate = nullptr;

    const commands::RetouchCopy& working_copy() const { return copy_; }
    // The grid's cells as the filters read them.
    static SpaceMask mask_of(const QTableWidget* grid, int order);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void initialize_clicked();
    void free_clicked();
    void preview_clicked();
    void apply_clicked();
    void susan_clicked();
    void fast_clicked();
    void edge_clicked();
    // Refills a grid from its group's fields (text that is not a number leaves it as it was).
    void refill(QTableWidget* grid, QSpinBox* order, QLineEdit* space, QLineEdit* level1, QLineEdit* level2);
    void order_changed(QTableWidget* grid, QSpinBox* order, QLineEdit* space, QLineEdit* level1, QLineEdit* level2);
    void copy_changed();
    // Runs a command with the gauge and "X" shown (a cancel is not an error).
    void run(const std::function<void(Session&)>& command);

    EditorWindow& window_;
    commands::RetouchCopy copy_;
};

} // namespace vlr
