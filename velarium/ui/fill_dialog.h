#pragma once
// "Fill": the "Fill options" of the Fill tool.
#include "velarium/canvas/fill.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;

namespace vlr {

class EditorWindow;

class FillDialog : public QDialog {
    Q_OBJECT
public:
    FillDialog(EditorWindow& window, QWidget* parent);

    // The settings as the dialog holds them (the directions as read when the dialog was last hidden).
    FillSettings settings() const;

    // The weight label's text for a weight: three decimals.
    static QString weight_text(double w);

    QRadioButton* boolean_dispersion = nullptr;   // "Boolean dispersion"
    QRadioButton* adaptive_dispersion = nullptr;  // "Adaptive dispersion"
    QSpinBox* value = nullptr;                    // "Selection value:"
    QSpinBox* tolerance = nullptr;                // "Tolerance:"
    QTableWidget* directions = nullptr;           // 3 x 3 numbers; a cell >= 0.5 enables its neighbour
    QComboBox* overlay = nullptr;                 // "Overlay method:"
    QRadioButton* rgb = nullptr;                  // "RGB"
    QRadioButton* hsl = nullptr;                  // "HSL"
    QCheckBox* channels[3] = {};                  // "R", "G", "B" or "H", "S", "L"
    QLabel* weight_labels[3] = {};
    QComboBox* distance = nullptr;                // "Distance type:"
    QPushButton* close_button = nullptr;          // "Close"

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void channel_toggled(int channel, bool checked);
    void relabel();
    void read_directions();

    EditorWindow& window_;
    double weights_[3] = {1, 1, 1};
    bool directions_[3][3] = {{true, true, true}, {true, true, true}, {true, true, true}};
};

} // namespace vlr
