#pragma once
// "Redefine boundaries": crops or expands the selected layer on its four sides.
#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vlr {

class EditorWindow;

class RedefineBoundariesDialog : public QDialog {
    Q_OBJECT
public:
    RedefineBoundariesDialog(EditorWindow& window, QWidget* parent);

    // Shows the dialog for the selected layer of the active document: the boundary rectangle becomes
    // visible, the fields "0", the labels the layer's size, and the preview runs.
    void start();

    QLineEdit* left_edit = nullptr;   // "Left:"
    QLineEdit* right_edit = nullptr;  // "Right:"
    QLineEdit* up_edit = nullptr;     // "Up:"
    QLineEdit* down_edit = nullptr;   // "Down:"
    QCheckBox* keep_position = nullptr;  // "Keep real position"
    QPushButton* ok_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* selection_button = nullptr;  // "Selection bounding-box"
    QLabel* old_width_label = nullptr;
    QLabel* old_height_label = nullptr;
    QLabel* width_label = nullptr;
    QLabel* height_label = nullptr;

private:
    void preview_horizontal();
    void preview_vertical();
    void ok_clicked();
    void selection_clicked();
    void restore_boundary();

    EditorWindow& window_;
};

} // namespace vlr
