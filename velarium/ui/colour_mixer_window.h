#pragma once
// The "Mixer": the current colour in four synchronised sets of fields, a hue bar and a
// saturation/value square to pick from, two mixing colours with a slider between them, and the two
// "Pick" toggles of the canvas pick tool. Picks and mixes set the main window's mixer colour, which
// other windows copy with their "GetMixerColor" buttons.
#include "velarium/effects/colour_mixer.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QSlider;
class QToolButton;

namespace vlr {

class EditorWindow;

class ColourMixerWindow : public QDialog {
    Q_OBJECT
public:
    ColourMixerWindow(EditorWindow& window, QWidget* parent);

    // The mixer colour: black until the first pick or mix.
    Rgb mixer_colour() const { return mixer_colour_; }
    const MixerColour& colour() const { return colour_; }
    MixerSource source() const { return source_; }
    Rgb first_colour() const { return mix_[0]; }
    Rgb second_colour() const { return mix_[1]; }
    // The hue the square is drawn for.
    int square_hue() const { return square_hue_; }

    // The canvas pick tool: the colour goes to the second mixing colour when its "Pick" is down, else
    // to the first; then the window mixes.
    void pick(Rgb colour);
    // A press (or left drag) on the hue bar at row y, on the square at (x, y).
    void hue_bar_at(int y);
    void square_at(int x, int y);
    // A press on mixing colour k (0 first, 1 second): left button asks the colour dialog, another
    // button takes the current colour; then the window mixes.
    void mixing_colour_pressed(int k, bool left);
    // Another tool was chosen: both "Pick" buttons go up (the tool stays as chosen).
    void release_picks();

    // Fields: integer RGB, real RGB, integer HSV ("H:", "S:", "L:"), real HSV.
    QLineEdit* fields[4][3] = {};
    QToolButton* source_buttons[4] = {};  // one above each column of fields
    QToolButton* pick_buttons[2] = {};    // "Pick" above each mixing colour
    QSlider* slider = nullptr;            // mixing position 0..1000
    QCheckBox* always_on_top = nullptr;   // "Always on top"
    QWidget* hue_bar = nullptr;
    QWidget* square = nullptr;
    QWidget* swatch = nullptr;
    QWidget* mixing[2] = {};

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void set_source(MixerSource s);
    void field_edited(int set, int k, const QString& text);
    // Recomputes from the source set and rewrites the other fields.
    void recompute();
    void write_fields(bool all_hsv);
    void mix();
    void pick_toggled(int k, bool down);

    EditorWindow& window_;
    MixerColour colour_;
    MixerSource source_ = MixerSource::IntegerRgb;
    Rgb mix_[2] = {Rgb{255, 255, 255}, Rgb{255, 255, 255}};
    Rgb mixer_colour_{0, 0, 0};
    int square_hue_ = 2;
    QButtonGroup* source_group_ = nullptr;
};

} // namespace vlr
