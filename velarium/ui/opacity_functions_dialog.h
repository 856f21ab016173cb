#pragma once
// "Opacity functions": the four tools that reshape the active document's selection map ("Simple
// function", "Color selection", "Grow/shrink", "Blur/Sharpen"). The right button on "Selection A" or
// "Selection B" shows it; its "Pick" toggle feeds the sample lists from the canvas (tool 254).
#include "velarium/effects/opacity_functions.h"

#include <QDialog>

#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QToolButton;

namespace vlr {

class EditorWindow;

class OpacityFunctionsDialog : public QDialog {
    Q_OBJECT
public:
    OpacityFunctionsDialog(EditorWindow& window, QWidget* parent);

    // The canvas pick (tool 254): the colour goes into the swatch and "Add" runs.
    void picked(Rgb colour);
    // Another tool was chosen: "Pick" goes up (the tool stays as chosen).
    void release_pick();
    // The lists as the tools use them.
    const std::vector<SampleColour>& attraction() const { return lists_[0]; }
    const std::vector<SampleColour>& rejection() const { return lists_[1]; }
    Rgb swatch_colour() const { return swatch_colour_; }
    // The settings "Color selection" would apply with; throws vlr::Error for a bad field.
    ColourSelection colour_selection() const;
    long double sharpness() const { return sharpness_; }

    // "Simple function"
    QLineEdit* formula = nullptr;          // "f(x)="
    QRadioButton* edge_buttons[3] = {};    // "Boundary", "Mirror", "Wrap"
    QPushButton* function_apply = nullptr;
    // "Color selection"
    QListWidget* lists[2] = {};            // attraction, rejection
    QToolButton* list_a = nullptr;         // "A"
    QToolButton* list_r = nullptr;         // "R"
    QToolButton* swatch = nullptr;
    QLineEdit* radius = nullptr;           // "Raza:"
    QComboBox* filter = nullptr;           // "Filtru:"
    QRadioButton* rgb_space = nullptr;     // "RGB"
    QRadioButton* hsl_space = nullptr;     // "HSL"
    QCheckBox* channels[3] = {};
    QLabel* weights[3] = {};               // W1, W2, W3
    QRadioButton* entire = nullptr;        // "Entire surface"
    QRadioButton* selected = nullptr;      // "Selected surface"
    QLineEdit* output = nullptr;           // "O(x,y)="
    QPushButton* add = nullptr;
    QToolButton* pick = nullptr;           // "Pick" (toggle)
    QPushButton* remove = nullptr;
    QPushButton* clear = nullptr;
    QPushButton* general = nullptr;
    QPushButton* local = nullptr;
    QPushButton* mixer_button = nullptr;   // "GetMixerColor"
    QPushButton* colour_apply = nullptr;
    // "Grow/shrink"
    QLineEdit* element[9] = {};
    QSpinBox* grow_count = nullptr;
    QPushButton* grow = nullptr;           // "Grow selection"
    QPushButton* shrink = nullptr;         // "Shrink selection"
    // "Blur/Sharpen"
    QComboBox* kernel_list = nullptr;
    QLineEdit* kernel[9] = {};
    QSpinBox* kernel_count = nullptr;
    QToolButton* kernel_grow = nullptr;    // "Grow selection" (down at start)
    QToolButton* kernel_shrink = nullptr;  // "Shrink selection"
    QPushButton* kernel_apply = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int chosen_list() const;
    void show_swatch();
    void rebuild_list(int k);
    void add_colour();
    void remove_colour();
    void set_radius(bool all);
    void channel_toggled(int k, bool on);
    void filter_chosen(int index);
    void pick_toggled(bool down);
    SelectionGrid grid(QLineEdit* const* cells) const;
    template <class Command>
    void run(Command command);

    EditorWindow& window_;
    std::vector<SampleColour> lists_[2];
    Rgb swatch_colour_{255, 255, 255};
    long double weights_[3] = {1, 1, 1};
    long double sharpness_ = 1.4959965L;
    int last_focused_list_ = 0;
};

} // namespace vlr
