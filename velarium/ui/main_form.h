#pragma once
// The editor's main window: frames the document windows, carries the menus, the control panel on the
// right and the status bar, and owns every dialog.
#include "velarium/commands/session.h"
#include "velarium/document/editor_state.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/prompts.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QScrollArea;
class QSettings;

namespace plugkit {
class HelpWindow;
class Prompts;
} // namespace plugkit

namespace vlr {

class AboutBox;
class AdvancedDialog;
class AssociatedEffectWindow;
class ColourMixerWindow;
class OpacityFunctionsDialog;
class ShapesDialog;
class ClipboardCommands;
class ExportDialog;
class FaderDialog;
class FillDialog;
class ConvolutionDialog;
class BrushSettingsWindow;
class SpraySettingsWindow;
class SplineEditorWindow;
struct SplineTools;
class HistoryPanel;
class LibraryWindow;
class PluginHost;
class PluginsGroup;
class LayerCommands;
class LayerControl;
class NewSurfaceDialog;
class PreviewWindow;
class RedefineBoundariesDialog;
class SingleInstanceGuard;
class TMDIChild;
class ToolPanel;
class WorksurfaceControl;
class ResizeDialog;
class JpegRepairDialog;
class ColourGradientsDialog;
class ColourControlDialog;
class ImageRetouchDialog;
class TextRenderDialog;
class TemporarySurfacesWindow;
class PresetsWindow;
class PresetHost;

// The menu items, by name.
struct MainActions {
    // "&File"
    QAction* new_document = nullptr;  // "&New"
    QAction* open = nullptr;          // "&Open"
    QMenu* recent = nullptr;          // "Recent files": one item per file, then "Clear list"
    QAction* clear_recent = nullptr;  // "Clear list"
    QAction* save = nullptr;          // "&Save"
    QAction* save_as = nullptr;       // "Save &As..."
    QAction* close = nullptr;         // "&Close"
    QAction* export_surface = nullptr;  // "Export..."
    QAction* exit = nullptr;            // "Exit"
    // "&Edit"
    QAction* cut_rgb = nullptr;           // "Cut layer (RGB only)"
    QAction* cut_rgb_alpha = nullptr;     // "Cut layer (RGB alpha)"
    QAction* copy_rgb = nullptr;          // "Copy layer (plain RGB)"
    QAction* copy_rgb_alpha = nullptr;    // "Copy layer (RGB alfa)"
    QAction* copy_opacity = nullptr;      // "Copy layer (alfa)"
    QAction* copy_surface = nullptr;      // "Copy Surface"
    QAction* paste_new_layer = nullptr;   // "Paste (new layer)"
    QAction* paste_into_layer = nullptr;  // "Paste (inherit in layer)"
    QAction* paste_as_opacity = nullptr;  // "Paste (inherit as opacity)"
    QAction* redraw = nullptr;            // "Redraw Surface"
    QAction* repaint_fast = nullptr;      // "Repaint (Fast)"
    QAction* clear_selection = nullptr;   // "Clear Selection"
    QAction* undo = nullptr;              // "Undo"
    QAction* fader = nullptr;             // "Fader"
    QAction* apply_effect = nullptr;      // "Apply Effect" (the associated effect through the selection)
    // "Effects"
    QAction* advanced = nullptr;  // "... advanced"
    QAction* resizing = nullptr;     // "Resizing": the "Resize (Resample)" dialog
    QAction* jpeg_repair = nullptr;  // "Gaussian JPEG Repair"
    QAction* convolution = nullptr;  // "Convolution"
    QAction* colour_gradients = nullptr;  // "Color Gradients"
    QMenu* colour_control = nullptr;            // "Color Control", both items show the same dialog:
    QAction* colour_control_classic = nullptr;  // "Clasic (RGB)"
    QAction* colour_control_equations = nullptr;  // "Ecuatii RGB-HSL"
    QAction* text_render = nullptr;             // "TextRender"
    QMenu* retouch = nullptr;                   // "Retouch", both items show "Image retouch":
    QAction* retouch_susan = nullptr;           // "S.U.S.A.N."
    QAction* retouch_deconvolution = nullptr;   // "Deconvolution"
    // "&Window"
    QAction* temporary_surfaces = nullptr;  // "Temporary surfaces" (checked at start): toggles that window
    QAction* presets = nullptr;             // "RaraVAD" (checked at start): toggles the presets window
    QAction* mixer = nullptr;          // "Mixer" (F5): toggles the "Mixer" window
    QAction* control_panel = nullptr;  // "Control Panel"
    QAction* layer_control = nullptr;  // "Panels" > "Layer Control"
    QAction* worksurface_control = nullptr;  // "Panels" > "Worksurface Control"
    QAction* tools = nullptr;                // "Panels" > "Tools" (the selection tools group)
    QAction* history = nullptr;              // "Panels" > "History"
    QAction* cascade = nullptr;
    QAction* tile = nullptr;
    // "&Window" > "Zoom" (a view change of the active document: nothing is marked or recorded)
    QAction* zoom_in = nullptr;      // "Zoom In" (Ctrl++, Ctrl+=)
    QAction* zoom_out = nullptr;     // "Zoom Out" (Ctrl+-)
    QAction* zoom_fit = nullptr;     // "Fit in Window" (Ctrl+0)
    QAction* zoom_actual = nullptr;  // "Actual Size" (Ctrl+1, 100%)
    // "&Help"
    QAction* help = nullptr;     // "Help VLR (?)"
    QAction* website = nullptr;  // "Visit VLR website"
    QAction* about = nullptr;    // "&About..."
    // The plug-in host: "Library" (a menu-bar item of its own: shows the Library window) and "Cut off!"
    // (enabled only while a plug-in is waited for: stops waiting).
    QAction* library = nullptr;
    QAction* cut_off = nullptr;
};

struct MainFormSetup {
    std::vector<std::string> arguments;  // the command line after the program's name
    std::unique_ptr<Prompts> prompts;    // answers the dialogs; the real ones when null
    QString instance_folder;             // where running instances leave their markers; empty: the
                                         // user's runtime folder
    std::string program_folder;          // where the help page lies; empty: the executable's folder
    QString settings_file;               // the per-user settings (recent files); empty: the user's own
    std::string data_folder;             // "plugdata.txt", "lib_data.txt", "lib_img"; empty: the user's
                                         // data folder (user_data_folder())
};

class TMainForm : public QMainWindow, public EditorWindow {
    Q_OBJECT
public:
    explicit TMainForm(MainFormSetup setup = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    QMdiArea* mdi_area() const { return mdi_; }
    TMDIChild* active_child() const override;
    QList<TMDIChild*> children() const;
    EditorState& state() { return state_; }
    // The session of the commands, pointed at the active document.
    Session& session() override;
    const MainActions& menu_actions() const { return actions_; }
    LayerControl* layer_control() const override { return layer_control_; }
    QScrollArea* control_panel() const { return panel_; }
    NewSurfaceDialog* new_surface_dialog() const { return new_surface_; }
    AdvancedDialog* advanced_dialog() const { return advanced_; }
    ResizeDialog* resize_dialog() const { return resize_; }
    JpegRepairDialog* jpeg_repair_dialog() const { return jpeg_repair_; }
    ColourGradientsDialog* colour_gradients_dialog() const { return colour_gradients_; }
    ColourControlDialog* colour_control_dialog() const { return colour_control_; }
    ImageRetouchDialog* image_retouch_dialog() const { return retouch_; }
    TextRenderDialog* text_render_dialog() const { return text_render_; }
    TemporarySurfacesWindow* temporary_surfaces_window() const { return temporary_; }
    PresetsWindow* presets_window() const { return presets_; }
    AboutBox* about_box() const { return about_; }
    plugkit::HelpWindow* help_window() const { return help_; }
    HistoryPanel* history_panel() const { return history_panel_; }
    FaderDialog* fader_dialog() const { return fader_; }
    LayerCommands* layer_commands() const { return layer_commands_; }
    RedefineBoundariesDialog* redefine_boundaries_dialog() const { return redefine_; }
    ClipboardCommands* clipboard_commands() const { return clipboard_; }
    ExportDialog* export_dialog() const { return export_; }
    PreviewWindow* preview_window() const override { return preview_; }
    void colour_picked(Rgb colour) override;
    WorksurfaceControl* worksurface_control() const { return worksurface_; }
    ToolPanel* tool_panel() const { return tool_panel_; }
    FillDialog* fill_dialog() const { return fill_; }
    ConvolutionDialog* convolution_dialog() const { return convolution_; }
    BrushSettingsWindow* brush_settings_window() const { return brush_window_; }
    SpraySettingsWindow* spray_settings_window() const { return spray_window_; }
    SplineEditorWindow* spline_editor_window() const { return spline_editor_; }
    PluginHost* plugin_host() const { return plugin_host_; }
    PluginsGroup* plugins_group() const { return plugins_group_; }
    LibraryWindow* library_window() const { return library_; }
    Prompts& prompts() { return *prompts_; }
    const std::string& program_folder() const { return program_folder_; }
    QLabel* status_panel(int i) const { return status_[i]; }
    // False when the user chose not to run beside another instance (the window then closes).
    bool instance_allowed() const { return allowed_; }

    // Creates a document window: a blank surface of width x height when both are positive, otherwise
    // the picture or project `name` (an empty window for anything else). A file that fails to load
    // shows its error and creates nothing (nullptr).
    TMDIChild* CreateMDIChild(const std::string& name, int32_t width, int32_t height);

    // refresh(x1, y1, x2, y2, reactivate): recomposites the rectangle of the active document (the
    // whole surface for x1 = -1) with the chosen routine, repaints it and, when asked, runs the
    // activation refresh. False when the redraw failed or was cancelled (the images stay as they were).
    bool refresh(int x1 = -1, int y1 = -1, int x2 = -1, int y2 = -1, bool reactivate = true) override;
    // Rebuilds the panels from the active document.
    void activation_refresh() override;

    // "&Save" and "Save &As..." on a document window; false when nothing was saved.
    bool save_child(TMDIChild* child, bool ask_name);

    // Shows a dialog of this window; the first time, centred over this window.
    void show_dialog(QWidget* dialog);
    // File > "Recent files" as stored now, most recent first.
    QStringList recent_files() const;
    // The title: the active document's file name (with "*" while modified), a dash and the program's.
    void update_title();

    // For the commands of the panels and menus (EditorWindow):
    int command_layer() override;
    void show_change(const Change& change) override;
    void layer_double_clicked(int row) override;
    void place_boundary() override;
    void mark_modified() override;
    void show_error(const std::exception& e) override;
    void show_status(const QString& text) override;
    void show_read_out(const QString& text) override;
    BrushTools& brush_tools() override { return *brush_tools_; }
    AssociatedEffect& associated_effect() override { return *associated_effect_; }
    void set_associated_effect(AssociatedSettings settings) override;
    void show_associated_effect() override;
    void texture_offset_changed() override;
    AssociatedEffectWindow* associated_effect_window() const { return associated_window_; }
    void show_brush_settings() override;
    void show_spray_settings() override;
    // The "Mixer" and the canvas tools' colour picks.
    void set_active_tool(uint8_t code) override;
    std::optional<Rgb> mixer_colour() const override;
    void mixer_pick(Rgb colour) override;
    void tool_buttons_updated(uint8_t code) override;
    ColourMixerWindow* mixer_window() const { return mixer_; }
    // "Opacity functions" (the right button on "Selection A" or "Selection B") and its canvas pick.
    void show_opacity_functions() override;
    void opacity_pick(Rgb colour) override;
    OpacityFunctionsDialog* opacity_functions_dialog() const { return opacity_functions_; }
    // "Shapes and Patterns" (the right button on "Shapes") and the "Shapes" tool's release; the IFS
    // texture and "Go" it may ask for.
    void show_shapes() override;
    void shapes_released(int x1, int y1, int x2, int y2) override;
    void take_effect_texture(RgbMap texture, int offset_x, int offset_y) override;
    void apply_associated_effect() override;
    ShapesDialog* shapes_dialog() const { return shapes_; }
    SplineTools* spline_tools() override { return spline_tools_.get(); }
    void show_spline_editor() override;
    void splines_changed(const commands::SplineChange& change, bool pen) override;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build_menus();
    // The plug-in host: the "Plug-ins" group, the Library window, the "Library" and "Cut off!" items,
    // the hand-over buttons; and what a wait disables.
    void build_plugins(const std::string& data_folder);
    void plugin_waiting(bool waiting);
    void connect_menus();
    // The "Zoom" items, and the keyboard focus that follows the active document's canvas.
    void build_view_actions();
    // A new document window: its zoom reaches "Scale:" and its canvas takes the keyboard focus.
    void document_window_opened(TMDIChild* child);
    // The active document's view scale becomes `view_scale` (about the view's centre); "Scale:" and
    // the layer boundary follow.
    void zoom_active(float view_scale);
    void view_scale_changed(TMDIChild* child);
    // Points the session at the active document (none when no document window is open).
    void point_session();
    void build_panel();
    void build_status_bar();
    void connect_layer_control();
    void child_activated(QMdiSubWindow* window);
    bool may_close_child(TMDIChild* child);
    void show_selected_layer();
    int spin_layer() const;  // "Layer:" - 1

    // handlers
    void new_clicked();
    void new_surface_ok(const QString& width, const QString& height);
    void open_clicked();
    void close_clicked();
    void update_clicked();
    void layer_spin_changed(int value);
    void boundary_clicked();
    void background_clicked();
    void centre_clicked(bool horizontal);
    void equations_about_clicked();
    void random_seed_changed();
    void random_seed_finished();
    void repaint_fast_clicked();
    void advanced_apply_clicked();
    void help_clicked();
    void website_clicked();
    void remember_file(const std::string& path);
    void fill_recent_menu();
    void centre_over_this(QWidget* dialog);
    // The window's size and place among the others when it opens (see window_placement.h).
    void place_new_window(QMdiSubWindow* window, TMDIChild* child);

    std::unique_ptr<Prompts> prompts_;
    std::unique_ptr<WorkRunner> runner_;
    std::vector<std::string> arguments_;
    std::string program_folder_;
    std::unique_ptr<SingleInstanceGuard> guard_;
    EditorState state_;
    std::unique_ptr<BrushTools> brush_tools_;
    std::unique_ptr<AssociatedEffect> associated_effect_;
    std::unique_ptr<SplineTools> spline_tools_;
    std::unique_ptr<Session> session_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<plugkit::Prompts> help_prompts_;  // the help window's questions, through prompts_
    QPointer<QMdiSubWindow> last_placed_;              // the window opened last, while it is open
    MainActions actions_;
    bool first_showing_ = true;         // the instance check and the command-line file are still due
    bool command_line_pending_ = true;  // the command-line file has not been opened yet
    bool allowed_ = true;

    QMdiArea* mdi_ = nullptr;
    QScrollArea* panel_ = nullptr;
    QWidget* panel_inner_ = nullptr;
    LayerControl* layer_control_ = nullptr;
    QLabel* status_[3] = {};
    QMenu* window_menu_ = nullptr;
    QMdiSubWindow* focused_window_ = nullptr;  // the document window whose canvas last got the focus

    AboutBox* about_ = nullptr;
    plugkit::HelpWindow* help_ = nullptr;
    NewSurfaceDialog* new_surface_ = nullptr;
    AdvancedDialog* advanced_ = nullptr;
    ResizeDialog* resize_ = nullptr;
    JpegRepairDialog* jpeg_repair_ = nullptr;
    ColourGradientsDialog* colour_gradients_ = nullptr;
    ColourControlDialog* colour_control_ = nullptr;
    ImageRetouchDialog* retouch_ = nullptr;
    TextRenderDialog* text_render_ = nullptr;
    TemporarySurfacesWindow* temporary_ = nullptr;
    std::unique_ptr<PresetHost> preset_host_;  // what the presets act on: this window's tools and dialogs
    PresetsWindow* presets_ = nullptr;
    HistoryPanel* history_panel_ = nullptr;
    FaderDialog* fader_ = nullptr;
    LayerCommands* layer_commands_ = nullptr;
    RedefineBoundariesDialog* redefine_ = nullptr;
    ClipboardCommands* clipboard_ = nullptr;
    ExportDialog* export_ = nullptr;
    PreviewWindow* preview_ = nullptr;
    WorksurfaceControl* worksurface_ = nullptr;
    ToolPanel* tool_panel_ = nullptr;
    FillDialog* fill_ = nullptr;
    ConvolutionDialog* convolution_ = nullptr;
    BrushSettingsWindow* brush_window_ = nullptr;
    SpraySettingsWindow* spray_window_ = nullptr;
    SplineEditorWindow* spline_editor_ = nullptr;
    AssociatedEffectWindow* associated_window_ = nullptr;
    ColourMixerWindow* mixer_ = nullptr;
    OpacityFunctionsDialog* opacity_functions_ = nullptr;
    ShapesDialog* shapes_ = nullptr;
    PluginHost* plugin_host_ = nullptr;
    PluginsGroup* plugins_group_ = nullptr;
    LibraryWindow* library_ = nullptr;
    std::vector<QPointer<QObject>> disabled_while_waiting_;  // enabled again when the wait ends
};

} // namespace vlr
