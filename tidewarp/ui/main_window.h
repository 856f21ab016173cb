#pragma once
// Tidewarp's main window: the picture view on the left, the settings column on the right
// ("General settings", "Mapping settings", "Freeze settings", "Undo Settings").
#include "exchange/plugin_session.h"
#include "imaging/map.h"
#include "tidewarp/core/model.h"
#include "plugkit/prompts.h"

#include <QMainWindow>

#include <functional>

#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QKeySequence;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QTimer;

namespace plugkit {
class HelpWindow;
class PictureView;
}

namespace tidewarp {

class MappingField;
class Brushes;
class ToolController;
class SimulationGroup;
class ExactApplyWindow;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    // `arguments`: the program's arguments after its name; `program_folder`: the folder of the real
    // executable, where the exchange files live. `prompts` answers the dialogs (the real ones if null).
    MainWindow(std::vector<std::string> arguments, std::string program_folder,
               std::unique_ptr<plugkit::Prompts> prompts = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    Model& model() { return model_; }
    bool hosted() const;
    // The start-up work is done: the host's picture or the one named on the command line is open (or
    // failed to open). It runs once the window is on screen, so its progress shows over the window.
    bool started() const { return started_; }
    // "Open" with a chosen name, under a busy cursor and, when it takes long, a progress dialog; false
    // when the picture cannot be read (the error shown, the previous picture kept) or the user cancelled.
    bool open_picture_file(const std::string& path);
    // The map or the picture changed since it was opened or last saved with "Save image".
    bool warped() const { return warped_; }

    QPushButton* button(const QString& caption) const;  // a button by its caption (for tests)
    plugkit::PictureView* view() const { return view_; }
    QLabel* status_label() const { return status_; }
    plugkit::HelpWindow* help_window() const { return help_window_; }  // null until help was asked for
    SimulationGroup* simulation_group() const { return simulation_; }
    ExactApplyWindow* exact_apply_window() const { return exact_.get(); }  // null until first shown
    // "Apply" of the exact-apply window: the field at every marked grid pixel, with progress and
    // stop, then the whole picture rendered.
    void exact_apply_marks(const vlr::RgbMap& marks, int h, int v);

signals:
    void start_up_done();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QGroupBox* build_general();
    QGroupBox* build_mapping();
    QGroupBox* build_freeze();
    QGroupBox* build_undo();
    void enable_picture_commands(bool on);
    void rerender(const Rect& r);
    void rerender_all();
    void show_error(const std::exception& e);
    void start_or_stop_timer();
    void start_up();
    bool load_with_progress(const std::string& name, const std::function<vlr::Picture()>& load);
    void picture_opened(const std::string& path);
    void update_title();
    void note_tool_result(const Rect& r);
    void add_shortcut(const QKeySequence& keys, void (MainWindow::*handler)());

    // handlers
    void open_clicked();
    void save_image_clicked();
    bool save_image();  // asks the name and saves; true when the picture was written
    void save_map_clicked();
    void load_map_clicked();
    void reset_clicked();
    void display_clicked(DisplayMode mode);
    void backdrop_clicked();
    void tint_clicked();
    void mouse_pressed(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void mouse_moved(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void mouse_released(int x, int y, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods);
    void tick();
    void set_tool(int tool);
    void preset_chosen(int index);
    void update_form_labels();
    void refresh_previews();
    void apply_field_settings();
    void apply_freeze_settings();
    void apply_undo_settings();
    void help_clicked();
    void exact_applying_clicked();
    void simulation_running_changed();
    bool refuse_while_simulating();

    Model model_;
    std::unique_ptr<MappingField> field_;
    std::unique_ptr<Brushes> brushes_;
    std::unique_ptr<ToolController> tools_;
    vlr::PluginSession session_;
    std::unique_ptr<plugkit::Prompts> prompts_;
    std::vector<std::string> arguments_;
    std::string program_folder_;
    bool first_show_ = true;
    bool started_ = false;
    bool host_enabled_ = false;
    bool warped_ = false;
    std::string picture_path_;  // the open picture's file; empty with none

    plugkit::HelpWindow* help_window_ = nullptr;
    SimulationGroup* simulation_ = nullptr;
    std::unique_ptr<ExactApplyWindow> exact_;  // a window of its own (no parent), made at first use
    bool close_after_run_ = false;             // closing was asked for during a run

    plugkit::PictureView* view_ = nullptr;
    QScrollArea* view_scroll_ = nullptr;
    QTimer* timer_ = nullptr;
    std::vector<QPushButton*> picture_commands_;
    QPushButton* host_ = nullptr;
    QPushButton* open_button_ = nullptr;
    QPushButton* load_map_button_ = nullptr;
    QPushButton* rgb_ = nullptr;
    QPushButton* alfa_ = nullptr;
    QPushButton* rgba_ = nullptr;
    QPushButton* backdrop_ = nullptr;
    QComboBox* extrapolation_ = nullptr;
    QPushButton* tool_click_ = nullptr;
    QPushButton* tool_airbrush_ = nullptr;
    QPushButton* tool_freeze_ = nullptr;
    QPushButton* tool_undo_ = nullptr;

    // mapping settings
    QRadioButton* polar_ = nullptr;
    QRadioButton* cartesian_ = nullptr;
    QLabel* first_label_ = nullptr;
    QLabel* second_label_ = nullptr;
    QLineEdit* first_formula_ = nullptr;
    QLineEdit* second_formula_ = nullptr;
    QPushButton* formulas_update_ = nullptr;
    QLineEdit* field_domain_[4] = {};
    QSpinBox* field_rx_ = nullptr;
    QSpinBox* field_ry_ = nullptr;
    QLineEdit* dmax_ = nullptr;
    QCheckBox* real_ = nullptr;
    QCheckBox* mapped_ = nullptr;
    QCheckBox* automatic_ = nullptr;
    QLineEdit* weight_formula_ = nullptr;
    QLineEdit* weight_domain_[4] = {};
    QLabel* weight_preview_ = nullptr;
    QComboBox* presets_ = nullptr;

    // freeze settings
    QLineEdit* freeze_formula_ = nullptr;
    QSpinBox* freeze_rx_ = nullptr;
    QSpinBox* freeze_ry_ = nullptr;
    QLineEdit* freeze_domain_[4] = {};
    QRadioButton* freeze_max_ = nullptr;
    QRadioButton* freeze_min_ = nullptr;
    QCheckBox* use_freezing_ = nullptr;
    QCheckBox* visible_selection_ = nullptr;
    QPushButton* tint_ = nullptr;
    QLabel* freeze_preview_ = nullptr;

    // undo settings
    QLineEdit* undo_strength_ = nullptr;
    QCheckBox* consider_frozen_ = nullptr;
    QLineEdit* undo_formula_ = nullptr;
    QSpinBox* undo_rx_ = nullptr;
    QSpinBox* undo_ry_ = nullptr;
    QLineEdit* undo_domain_[4] = {};
    QLabel* undo_preview_ = nullptr;
    QLabel* status_ = nullptr;
};

} // namespace tidewarp
