#pragma once
// Loomwarp's main window: a scrolling column of four groups ("Settings", the analytic definition, the
// ordinary differential equations, the height maps) beside the source and destination views.
#include "exchange/plugin_session.h"
#include "loomwarp/core/blur.h"
#include "loomwarp/core/mapping.h"
#include "loomwarp/core/systems.h"
#include "plugkit/prompts.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QListWidget;
class QTableWidget;

namespace plugkit {
class HelpWindow;
}

namespace loomwarp {

class PictureWindow;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `arguments`: the program's arguments after its name; `program_folder`: the folder of the real
    // executable, where the exchange files live. `prompts` answers the dialogs (the real ones if null).
    // `data_folder` holds the stored systems (the per-user data folder when empty).
    MainWindow(std::vector<std::string> arguments, std::string program_folder,
               std::unique_ptr<plugkit::Prompts> prompts = nullptr, std::string data_folder = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // "Open" with a chosen file; false (error shown) when it cannot be read.
    bool open_picture_file(const std::string& path);
    bool hosted() const { return host_enabled_; }
    bool running() const { return running_; }
    bool started() const { return started_; }

    const vlr::RgbMap& source() const { return source_; }
    const vlr::RgbMap& destination() const { return dest_; }
    const DisplacementMap& positions() const { return positions_; }
    PictureWindow* source_view() const { return source_view_; }
    PictureWindow* destination_view() const { return dest_view_; }
    QLabel* status_label() const { return status_; }
    QPushButton* button(const QString& caption) const;  // the first button with this caption (tests)
    QPushButton* stop_button() const { return stop_; }
    QPushButton* auto_button() const { return auto_; }
    QPushButton* blur_auto_button() const { return blur_auto_; }
    QPushButton* blur_button() const { return blur_; }
    QPushButton* save_map_button() const { return save_map_; }
    QCheckBox* blur_box() const { return blur_on_; }
    // "t0:", "t1:", "Steps:", "dt:", "P(t):" of the motion blur
    QLineEdit* blur_field(int i) const { return blur_fields_[i]; }
    QTableWidget* weight_row() const { return weights_; }
    // the stored-system lists: 0 analytic, 1 differential
    QListWidget* systems_list(int which) const { return lists_[which]; }
    QLineEdit* systems_name(int which) const { return list_names_[which]; }
    QPushButton* systems_button(int which, const QString& caption) const;
    const std::vector<AnalyticSystem>& analytic_systems() const { return analytic_; }
    const std::vector<DifferentialSystem>& differential_systems() const { return differential_systems_; }
    std::string data_folder() const { return data_folder_; }
    // The rectangle and size boxes: 0..3 X1, Y1, X2, Y2, 4 W, 5 H; `dest` for the destination column.
    QLineEdit* box(bool dest, int i) const { return (dest ? dest_boxes_ : source_boxes_)[i]; }
    QLineEdit* analytic_x() const { return an_x_; }
    QLineEdit* analytic_y() const { return an_y_; }
    QLabel* analytic_x_label() const { return an_x_label_; }
    QRadioButton* kind_button(Kind k) const;
    QRadioButton* polar_button() const { return polar_; }
    QCheckBox* extrapolation_box() const { return extrapolate_; }
    QComboBox* method_box() const { return method_; }
    // The settings as the boxes hold them (throws vlr::Error for a box that is not a number).
    MappingSettings read_settings();

signals:
    void start_up_done();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QGroupBox* build_settings();
    QGroupBox* build_analytic();
    QGroupBox* build_ode();
    QGroupBox* build_height();
    void start_up();
    void read_rectangles(MappingSettings& s);
    void read_definition(MappingSettings& s);
    void picture_loaded(vlr::RgbMap rgb);
    void enable_commands();
    bool refuse_during_run();
    void show_error(const std::exception& e);
    void set_status(bool errors, bool after_auto);
    void update_sampling();
    void update_formula_labels();

    void open_clicked();
    void original_clicked();
    void mapping_clicked();
    void destination_clicked();
    void save_clicked();
    void auto_clicked();
    void stop_clicked();
    void help_clicked();
    void background_clicked();
    void reset_boxes(bool dest);
    void copy_boxes(bool to_dest);
    void swap_boxes();
    void source_picked(int x, int y, bool left);
    void dest_picked(int x, int y, bool left);
    // motion blur and stored systems
    QWidget* build_blur_row();
    QWidget* build_systems(int which);
    void blur_times_changed();
    void evaluate_clicked();
    void blur_clicked();
    void blur_auto_clicked();
    void blur_toggled();
    void save_map_clicked();
    void load_system(int which);
    void add_system(int which);
    void remove_system(int which);
    void rebuild_list(int which);
    void read_stored_systems();
    void write_stored_systems();
    BlurSettings read_blur();
    void show_plan(const BlurPlan& plan, bool differential);

    std::vector<std::string> arguments_;
    std::string program_folder_;
    std::unique_ptr<plugkit::Prompts> prompts_;
    vlr::PluginSession session_;
    bool first_show_ = true;
    bool started_ = false;
    bool host_enabled_ = false;
    bool running_ = false;
    bool stop_requested_ = false;
    bool close_after_run_ = false;
    bool mapped_ = false;  // a run has drawn the destination
    bool map_saved_ok_ = false;  // "Save map": the displacement map is from a "Mapping" run
    std::string data_folder_;
    std::vector<AnalyticSystem> analytic_;
    std::vector<DifferentialSystem> differential_systems_;
    bool damaged_[2] = {false, false};  // a stored-system file that could not be read whole is kept as it is

    vlr::RgbMap source_, dest_;
    DisplacementMap positions_;
    Evaluators evaluators_;
    Frame current_source_, current_dest_;
    Sampling sampling_;

    PictureWindow* source_view_ = nullptr;
    PictureWindow* dest_view_ = nullptr;
    plugkit::HelpWindow* help_window_ = nullptr;

    QPushButton* open_ = nullptr;
    QPushButton* original_ = nullptr;
    QPushButton* mapping_ = nullptr;
    QPushButton* destination_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* host_ = nullptr;
    QPushButton* auto_ = nullptr;
    QPushButton* blur_auto_ = nullptr;
    QPushButton* blur_ = nullptr;
    QPushButton* save_map_ = nullptr;
    QCheckBox* blur_on_ = nullptr;
    QLineEdit* blur_fields_[5] = {};
    QTableWidget* weights_ = nullptr;
    QListWidget* lists_[2] = {};
    QLineEdit* list_names_[2] = {};
    QWidget* systems_[2] = {};
    QPushButton* stop_ = nullptr;
    QCheckBox* extrapolate_ = nullptr;
    QRadioButton* modes_[3] = {};  // Boundary, Wrap, Mirror
    QWidget* mode_row_ = nullptr;
    QWidget* background_row_ = nullptr;
    QPushButton* swatch_ = nullptr;
    QLineEdit* source_boxes_[6] = {};
    QLineEdit* dest_boxes_[6] = {};

    QRadioButton* kinds_[3] = {};
    QRadioButton* cartesian_ = nullptr;
    QRadioButton* polar_ = nullptr;
    QLabel* an_x_label_ = nullptr;
    QLabel* an_y_label_ = nullptr;
    QLineEdit* an_x_ = nullptr;
    QLineEdit* an_y_ = nullptr;

    QLineEdit* ode_f1_ = nullptr;
    QLineEdit* ode_f2_ = nullptr;
    QLineEdit* ode_t0_ = nullptr;
    QLineEdit* ode_t1_ = nullptr;
    QLineEdit* ode_dt_ = nullptr;
    QComboBox* method_ = nullptr;
    QLineEdit* ode_x0_ = nullptr;
    QLineEdit* ode_y0_ = nullptr;
    QLineEdit* ode_a_ = nullptr;
    QLineEdit* ode_b_ = nullptr;
    QLabel* status_ = nullptr;

    QLineEdit* height_ = nullptr;
    QRadioButton* differential_ = nullptr;
    QRadioButton* integral_ = nullptr;
};

} // namespace loomwarp
