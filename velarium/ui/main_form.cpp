/*
 * Builds and runs the main editor window: a document area beside a scrollable control panel, a
 * three-panel status bar, the menus, and the dialogs and tool windows, each created once in the
 * constructor and shown on demand. The active document window drives most of the work.
 * point_session aims the shared Session at its document, activation_refresh refills the panels
 * from it, and refresh composites it and repaints its canvas. Commands return a Change, which
 * show_change turns into marks, history updates and redraws. The constructor's order matters
 * because later parts take pointers to earlier ones, and the plug-in host, built last, can lock
 * the window while a plug-in is waited for.
 */
#include "velarium/ui/main_form.h"

#include "plugkit/help_window.h"
#include "plugkit/prompts.h"
#include "plugkit/qt_text.h"

#include "base/error.h"
#include "imaging/picture.h"
#include "imaging/progress.h"
#include "base/random.h"
#include "velarium/document/blend.h"
#include "velarium/canvas/brush_tool.h"
#include "velarium/canvas/selection.h"
#include "velarium/commands/associated_effect.h"
#include "velarium/canvas/zoom.h"
#include "velarium/commands/effect_commands.h"
#include "velarium/commands/layer_commands.h"
#include "velarium/document/composite.h"
#include "velarium/document/project_file.h"
#include "velarium/ui/about_box.h"
#include "velarium/ui/advanced_dialog.h"
#include "velarium/ui/associated_effect_window.h"
#include "velarium/ui/colour_gradients_dialog.h"
#include "velarium/ui/image_retouch_dialog.h"
#include "velarium/ui/jpeg_repair_dialog.h"
#include "velarium/ui/temporary_surfaces_window.h"
#include "velarium/ui/presets_window.h"
#include "velarium/commands/presets.h"
#include "velarium/ui/text_render_dialog.h"
#include "velarium/canvas/canvas_controller.h"
#include "velarium/ui/colour_mixer_window.h"
#include "velarium/ui/opacity_functions_dialog.h"
#include "velarium/ui/shapes_dialog.h"
#include "velarium/ui/colour_control_dialog.h"
#include "velarium/ui/resize_dialog.h"
#include "velarium/ui/clipboard_commands.h"
#include "velarium/ui/export_dialog.h"
#include "velarium/ui/fader_dialog.h"
#include "velarium/ui/history_panel.h"
#include "velarium/ui/layer_commands.h"
#include "velarium/ui/fill_dialog.h"
#include "velarium/ui/convolution_dialog.h"
#include "velarium/ui/preview_window.h"
#include "velarium/ui/tool_panel.h"
#include "velarium/ui/worksurface_control.h"
#include "velarium/ui/redefine_boundaries_dialog.h"
#include "velarium/ui/app_links.h"
#include "velarium/ui/brush_settings_window.h"
#include "velarium/ui/busy.h"
#include "velarium/ui/spray_settings_window.h"
#include "velarium/ui/spline_editor_window.h"
#include "velarium/canvas/spline.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "velarium/ui/recent_files.h"
#include "velarium/ui/single_instance.h"
#include "velarium/ui/window_placement.h"
#include "velarium/pluginhost/data_folder.h"
#include "velarium/ui/library_window.h"
#include "velarium/ui/plugin_host.h"
#include "velarium/ui/plugins_group.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <filesystem>
#include <functional>

namespace vlr {

namespace {

// Caption of the equation help message and of the second-instance question; the main window's own
// title uses kProgramTitle.
constexpr const char* kTitle = "VLR V2";
// Asked on the first showing when another instance is registered; only a yes lets this one go on.
constexpr const char* kSecondInstanceQuestion =
    "Previous VLR instance detected.\rIt is abnormal for two instances to run simultaneously\r"
    "It is highly recommended that you restart!\rDo you want to run VLR anyway?";
// Shown by the layer control's equation help button.
constexpr const char* kEquationHelp =
    "Here are the variables to be used: \r\r(a,b,c) - (R,G,B) foreground values\r"
    "(x,y,t) - (R,G,B) background values\rd       - opacity\re       - random number\r\r"
    "All values are in the interval [0,1]";
// Background colour of the document area.
const QColor kNavy(0, 0, 128);

using plugkit::q;

// The "&Open" filter: the picture types this system reads, and projects.
QString open_filter() {
    // One file type of the Open dialog.
    struct Entry {
        const char* label;
        const char* patterns;
        const char* format;  // Qt's reader name, or nullptr when our own code reads it
    };
    // The JPEG and bitmap entries are always offered. The others are offered only when Qt's image
    // reader lists their format; without WebP support, for example, the WebP entry and its pattern
    // are left out of its own filter and of the "All" filter.
    static const Entry entries[] = {
        {"JPEG Image File (*.jpg)", "*.jpg", nullptr},
        {"JPEG Image File (*.jpeg)", "*.jpeg", nullptr},
        {"Bitmaps (*.bmp)", "*.bmp", nullptr},
        {"PNG Image File (*.png)", "*.png", "png"},
        {"Icons (*.ico)", "*.ico", "ico"},
        {"GIF Image File (*.gif)", "*.gif", "gif"},
        {"TIFF Image File (*.tif *.tiff)", "*.tif *.tiff", "tiff"},
        {"WebP Image File (*.webp)", "*.webp", "webp"},
    };
    const auto formats = QImageReader::supportedImageFormats();
    QStringList filters;
    QString all;
    for (const Entry& e : entries) {
        if (e.format && !formats.contains(e.format)) continue;
        filters << e.label;
        all += QString(all.isEmpty() ? "" : " ") + e.patterns;
    }
    // The first filter is the default one: every offered pattern plus projects, such as "All
    // (*.jpg *.jpeg *.bmp *.png ... *.vlr)".
    filters.prepend("All (" + all + " *.vlr)");
    filters << "VLR (*.vlr)";
    return filters.join(";;");
}

// Long work behind the busy cursor and the progress dialog.
class BusyRunner : public WorkRunner {
public:
    // Holds the widget that parents the progress dialog.
    explicit BusyRunner(QWidget* parent) : parent_(parent) {}
    // Each run shows the label and passes the dialog's progress callback to the work.
    void run(const std::string& label, const std::function<void(const ProgressFn&)>& work) override {
        run_with_progress(parent_, QString::fromStdString(label), work);
    }

private:
    QWidget* parent_;
};

// The help window's questions and messages go to the editor's own prompts.
class HelpPrompts : public plugkit::Prompts {
public:
    // Adapts the editor's prompts to the help window's prompt interface; each call forwards to the
    // wrapped object, which must outlive this one.
    explicit HelpPrompts(vlr::Prompts& p) : p_(p) {}
    bool ask_yes_no(const std::string& title, const std::string& text) override { return p_.ask_yes_no(title, text); }
    std::optional<std::string> ask_text(const std::string& title, const std::string& prompt,
                                        const std::string& initial) override {
        return p_.ask_text(title, prompt, initial);
    }
    // The help window gives no title, so the fixed titles "Open" and "Save As" are supplied.
    std::string open_file_name(const std::string& filter) override { return p_.open_file_name("Open", filter); }
    std::string save_file_name(const std::string& filter) override { return p_.save_file_name("Save As", filter); }
    std::optional<Rgb> pick_colour(Rgb initial) override { return p_.pick_colour(initial); }
    void show_error(const std::string& text) override { p_.show_error(text); }
    // Maps the editor's answer onto the help window's enum; any value that is not Save or Discard
    // becomes Cancel.
    plugkit::SaveAnswer ask_save_changes(const std::string& text) override {
        switch (p_.ask_save_changes(text)) {
        case SaveAnswer::Save: return plugkit::SaveAnswer::Save;
        case SaveAnswer::Discard: return plugkit::SaveAnswer::Discard;
        case SaveAnswer::Cancel: break;
        }
        return plugkit::SaveAnswer::Cancel;
    }
    // The editor's prompts say themselves when the desktop cannot open the address.
    bool open_url(const std::string& url) override {
        p_.open_url(url);
        return true;
    }

private:
    vlr::Prompts& p_;
};

// The main window's title when no document is active, and the suffix of every document's title.
constexpr const char* kProgramTitle = "Velarium V2 by Quorvin";

// The executable's folder with a trailing slash; the help page path is built on it.
std::string program_folder_of_executable() {
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith('/')) dir += '/';
    return dir.toStdString();
}

// What "RaraVAD" acts on: the main window's tool settings, its tool buttons and its dialogs, each
// through the action its own control runs.
class MainPresetHost : public PresetHost {
public:
    // Gives the presets window access to the main window's brush tools, its associated effect
    // window, its convolution, shapes and gradient dialogs, and its prompts.
    explicit MainPresetHost(TMainForm& form) : form_(form) {}
    BrushTools& tools() override { return form_.brush_tools(); }
    AssociatedSettings associated() const override { return form_.associated_effect_window()->settings(); }
    void install_associated(const AssociatedSettings& s) override { form_.associated_effect_window()->take_settings(s); }
    // Any tool other than Brush or Spray selects the shapes tool.
    void choose_tool(PresetTool tool) override {
        form_.set_active_tool(tool == PresetTool::Brush   ? uint8_t(kToolBrush)
                              : tool == PresetTool::Spray ? uint8_t(kToolSpray)
                                                          : uint8_t(kToolShapes));
    }
    // Finds the preset name case-insensitively (MatchFixedString) in the dialog's presets3 list.
    // It then emits activated by hand, because setCurrentIndex does not emit it, so the dialog
    // reacts as it would to a user's choice. An unknown name changes nothing.
    void choose_kernel(const std::string& preset) override {
        QComboBox* list = form_.convolution_dialog()->presets3;
        const int i = list->findText(QString::fromStdString(preset), Qt::MatchFixedString);
        if (i < 0) return;
        list->setCurrentIndex(i);
        emit list->activated(i);
    }
    void set_last_preset(const std::string& name) override {
        form_.presets_window()->set_last_preset(QString::fromStdString(name));
    }
    void inform(const std::string& message) override { form_.prompts().show_information("RaraVAD", message); }
    // A cancelled question comes back as an empty optional.
    std::optional<std::string> ask_density() override {
        return form_.prompts().ask_text(kDensityCaption, kDensityPrompt, kDensityDefault);
    }
    // An IFS counts as loaded when the shapes dialog's f_list has at least one row.
    bool ifs_loaded() override { return form_.shapes_dialog()->f_list->count() > 0; }
    void open_ifs() override { form_.shapes_dialog()->ifs_open(); }
    void ifs_auto() override { form_.shapes_dialog()->ifs_auto(); }
    void load_texture() override { form_.associated_effect_window()->load_texture(); }
    void load_layer_texture() override { form_.associated_effect_window()->load_layer(); }
    // A gradient counts as loaded when the gradient dialog's key_list has at least one row.
    bool gradient_loaded() override { return form_.colour_gradients_dialog()->key_list->count() > 0; }
    void load_gradient() override { form_.colour_gradients_dialog()->load->click(); }
    void take_gradient_settings() override { form_.colour_gradients_dialog()->commit(); }
    // Sets the texture-update check, can turn auto-go on but never off, and chooses the "IFS"
    // model. If the list has no "IFS" entry, findText gives -1 and no model is shown.
    void shapes_ifs(bool texture_update, bool auto_check) override {
        ShapesDialog* d = form_.shapes_dialog();
        d->f_texture->setChecked(texture_update);
        if (auto_check) d->f_auto_go->setChecked(true);
        d->active_model->setCurrentIndex(d->active_model->findText("IFS"));
    }

private:
    TMainForm& form_;
};

} // namespace

// A setup field that is given replaces the default for that part: prompts, arguments, settings
// file, program folder or instance folder. Empty ones fall back to dialogs, the platform settings
// store, the executable's folder and the guard's default folder.
TMainForm::TMainForm(MainFormSetup setup, QWidget* parent)
    : QMainWindow(parent),
      prompts_(std::move(setup.prompts)),
      arguments_(std::move(setup.arguments)),
      program_folder_(setup.program_folder.empty() ? program_folder_of_executable() : setup.program_folder) {
    // The prompts and the runner must exist before the session, which holds references to them and
    // to state_.
    if (!prompts_) prompts_ = std::make_unique<DialogPrompts>(this);
    runner_ = std::make_unique<BusyRunner>(this);
    session_ = std::make_unique<Session>(state_, *prompts_, *runner_);
    // An empty settings_file uses the platform's native store under fixed organisation and
    // application names; otherwise the path is an INI file.
    settings_ = setup.settings_file.isEmpty()
                    ? std::make_unique<QSettings>(QStringLiteral("Quorvin"), QStringLiteral("Velarium"))
                    : std::make_unique<QSettings>(setup.settings_file, QSettings::IniFormat);
    // A supplied folder gets the trailing slash that the help path relies on, so "x" becomes "x/".
    if (!program_folder_.empty() && program_folder_.back() != '/') program_folder_ += '/';
    guard_ = std::make_unique<SingleInstanceGuard>(setup.instance_folder.isEmpty() ? SingleInstanceGuard::default_folder()
                                                                                 : setup.instance_folder);

    // Start-up defaults: full blending for redraws, the generator seeded from the clock.
    state_.refresh_routine = CompositeRoutine::Full;
    random::seed_from_clock();
    // The brush starts evaluated from the presets (which draws from the generator, seeded just now).
    brush_tools_ = std::make_unique<BrushTools>();
    associated_effect_ = std::make_unique<AssociatedEffect>();

    setWindowTitle(kProgramTitle);
    setAcceptDrops(true);
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // The document area takes all the stretch; the panel added to its right keeps its fixed width.
    mdi_ = new QMdiArea(central);
    mdi_->setBackground(kNavy);
    mdi_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    mdi_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    row->addWidget(mdi_, 1);
    setCentralWidget(central);
    fill_ = new FillDialog(*this, this);  // before the panel: the "Fill" button opens it
    // The brush windows edit the settings every document's "Brush" and "Spray" tools paint with.
    brush_window_ = new BrushSettingsWindow(brush_tools_->brush, this);
    // The brush window gets the prompts and the runner for its own questions and long work.
    brush_window_->use_services(*prompts_, *runner_);
    spray_window_ = new SpraySettingsWindow(brush_tools_->spray, this);
    spray_window_->use_prompts(*prompts_);
    // The spray window's request for brush settings opens the brush window, refreshed first.
    connect(spray_window_, &SpraySettingsWindow::brush_settings_requested, this, &TMainForm::show_brush_settings);
    // The spline editor edits the settings the spline tools read; its density question lowers the
    // spray's flow, which the spray window then shows.
    spline_tools_ = std::make_unique<SplineTools>();
    // The editor gets this window, which it uses to reach the spray settings it changes.
    spline_editor_ = new SplineEditorWindow(*spline_tools_, *this, this);
    connect(spline_editor_, &SplineEditorWindow::spray_settings_changed, spray_window_, &SpraySettingsWindow::refresh);
    // "Associated effect": its settings become the associated effect; "Shape brush" writes the brush.
    associated_window_ = new AssociatedEffectWindow(*this, this);
    connect(associated_window_, &AssociatedEffectWindow::brush_shaped, brush_window_, &BrushSettingsWindow::refresh);
    // build_panel needs fill_ and the brush tools. After it returns, history_panel_ and
    // tool_panel_ exist for the connections made below.
    build_panel();
    row->addWidget(panel_);
    build_status_bar();

    // The dialogs, each once for the whole run.
    about_ = new AboutBox(this);
    // The About box's link opens through the prompts, as every other address does.
    about_->open_url = [this](const QUrl& url) { prompts_->open_url(url.toString().toStdString()); };
    new_surface_ = new NewSurfaceDialog(this);
    export_ = new ExportDialog(*this, this);
    redefine_ = new RedefineBoundariesDialog(*this, this);
    preview_ = new PreviewWindow(this);
    // "Temporary surfaces": a tool window, visible from the start (shown with the main window).
    temporary_ = new TemporarySurfacesWindow(*this, this);
    // Shown without taking activation from the main window. The event filter unchecks its menu
    // item when its close box hides it.
    temporary_->setAttribute(Qt::WA_ShowWithoutActivating);
    temporary_->installEventFilter(this);
    advanced_ = new AdvancedDialog(this);
    resize_ = new ResizeDialog(*this, this);
    jpeg_repair_ = new JpegRepairDialog(*this, this);
    colour_gradients_ = new ColourGradientsDialog(*this, this);
    colour_gradients_->installEventFilter(this);
    mixer_ = new ColourMixerWindow(*this, this);
    opacity_functions_ = new OpacityFunctionsDialog(*this, this);
    shapes_ = new ShapesDialog(*this, this);
    // "RaraVAD": a tool window on top at the left edge, visible from the start (shown with the main window).
    preset_host_ = std::make_unique<MainPresetHost>(*this);
    {
        // Each item of the presets window's menu runs the same action as the matching control of
        // its dialog; "load gradient", for example, clicks the gradient dialog's load button.
        PresetsWindow::MenuActions menu;
        menu.select_colour = [this] { associated_window_->pick_colour(); };
        menu.load_texture = [this] { associated_window_->load_texture(); };
        menu.load_texture_from_layer = [this] { associated_window_->load_layer(); };
        menu.load_ifs = [this] { shapes_->ifs_open(); };
        menu.load_gradient = [this] { colour_gradients_->load->click(); };
        menu.shape_settings = [this] { show_dialog(shapes_); };
        menu.gradient_settings = [this] { show_dialog(colour_gradients_); };
        menu.brush_settings = [this] { show_brush_settings(); };
        menu.spray_settings = [this] { show_spray_settings(); };
        menu.effects = [this] { show_associated_effect(); };
        // The presets window learns through a callback whether a document is active, and reports
        // its errors through show_error.
        presets_ = new PresetsWindow(
            *preset_host_, [this] { return active_child() != nullptr; },
            [this](const std::exception& e) { show_error(e); }, std::move(menu), this);
    }
    // Once a preset is applied, the brush and spray windows and the tool buttons are refreshed to
    // show the settings it wrote.
    presets_->applied = [this] {
        brush_window_->refresh();
        spray_window_->refresh();
        tool_panel_->update_tool_buttons();
    };
    presets_->setAttribute(Qt::WA_ShowWithoutActivating);
    // Placed near the screen's top left corner.
    presets_->move(2, 60);
    presets_->setProperty("vlrCentred", true);  // it keeps its place at the screen's left edge
    presets_->installEventFilter(this);
    colour_control_ = new ColourControlDialog(*this, this);
    fader_ = new FaderDialog(*this, this);
    convolution_ = new ConvolutionDialog(*this, this);
    retouch_ = new ImageRetouchDialog(*this, this);
    text_render_ = new TextRenderDialog(*this, this);
    // The help window asks its questions through an adapter over the editor's prompts, kept alive
    // in help_prompts_.
    help_prompts_ = std::make_unique<HelpPrompts>(*prompts_);
    help_ = new plugkit::HelpWindow(*help_prompts_, this);
    // Every dialog opens centred over this window the first time it shows (the About box centres
    // itself on the screen).
    for (QWidget* dialog : std::initializer_list<QWidget*>{new_surface_, export_, redefine_, preview_, advanced_,
                                                           fader_, fill_, help_, spline_editor_, associated_window_, resize_,
                                                           jpeg_repair_, convolution_, colour_control_, retouch_, text_render_,
                                                           shapes_})
        dialog->installEventFilter(this);
    // The dialog hands back width and height as text, which new_surface_ok parses.
    connect(new_surface_, &NewSurfaceDialog::ok_clicked, this, &TMainForm::new_surface_ok);
    connect(advanced_, &AdvancedDialog::apply_clicked, this, &TMainForm::advanced_apply_clicked);
    // A fader request from a history entry starts the fader on that entry.
    connect(history_panel_, &HistoryPanel::fader_requested, fader_, [this](int entry) { fader_->start(entry); });

    // The menus need the panels and tool windows made above. build_view_actions inserts its Zoom
    // menu before the Window menu's Cascade item, so it must come after build_menus.
    build_menus();
    build_view_actions();
    connect_layer_control();
    // The commands behind the panels' buttons and the menu items.
    layer_commands_ = new LayerCommands(*this, redefine_, this);
    clipboard_ = new ClipboardCommands(*this, export_, this);
    connect_menus();
    connect(mdi_, &QMdiArea::subWindowActivated, this, &TMainForm::child_activated);
    // The plug-in host comes last: it adds a group to the panel and items to the menu bar, both of
    // which must already exist.
    build_plugins(setup.data_folder);
    resize(1180, 800);
}

TMainForm::~TMainForm() {
    // The document windows close after this object has stopped being a TMainForm: their activation
    // signals must not reach it any more.
    disconnect(mdi_, nullptr, this, nullptr);
    for (QMdiSubWindow* window : mdi_->findChildren<QMdiSubWindow*>()) disconnect(window, nullptr, this, nullptr);
    // The registration is released only by an instance that was allowed to run, which is the only
    // kind that registered.
    if (allowed_ && guard_) guard_->release();
}

// Three fixed-width sunken panels. Panel 0 shows hints and status text, panel 1 the read-out and
// the waiting notice, and panel 2 a fixed label.
void TMainForm::build_status_bar() {
    const int widths[3] = {118, 400, 50};
    for (int i = 0; i < 3; ++i) {
        status_[i] = new QLabel(this);
        status_[i]->setFixedWidth(widths[i]);
        status_[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusBar()->addWidget(status_[i]);
    }
    status_[0]->setText("Velarium V2");
    status_[2]->setText("VLR");
}

// A fixed-width scroll area holding the four control groups stacked above a stretch. The stretch
// stays last, and build_plugins inserts the plug-ins group just before it.
void TMainForm::build_panel() {
    panel_ = new QScrollArea(this);
    panel_->setFixedWidth(226);
    panel_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    panel_->setWidgetResizable(true);
    panel_->setFrameShape(QFrame::NoFrame);
    panel_inner_ = new QWidget(panel_);
    panel_inner_->setObjectName("controlPanel");
    // The panel's groups are dense: they use an 8-point font, as the main window's own font is.
    QFont small = panel_inner_->font();
    if (small.pointSizeF() > 8) small.setPointSizeF(8);
    panel_inner_->setFont(small);
    auto* column = new QVBoxLayout(panel_inner_);
    column->setContentsMargins(3, 3, 3, 3);
    layer_control_ = new LayerControl(panel_inner_);
    column->addWidget(layer_control_);
    worksurface_ = new WorksurfaceControl(*this, panel_inner_);
    column->addWidget(worksurface_);
    tool_panel_ = new ToolPanel(*this, worksurface_, fill_, panel_inner_);
    column->addWidget(tool_panel_);
    history_panel_ = new HistoryPanel(*this, panel_inner_);
    column->addWidget(history_panel_);
    column->addStretch();
    panel_->setWidget(panel_inner_);
    // The event filter watches the panel's inner widget for clicks on its free background.
    panel_inner_->installEventFilter(this);
    // The panel's buttons, and the panel itself (a click passes the focus up to it), never take the
    // keyboard focus: after a click on one, the tool keys still reach the canvas that had the focus.
    // Fields and lists take it as usual.
    panel_->setFocusPolicy(Qt::NoFocus);
    for (QAbstractButton* button : panel_inner_->findChildren<QAbstractButton*>()) button->setFocusPolicy(Qt::NoFocus);
    // 226 pixels wide, or as wide as the groups need with this desktop's fonts, so nothing is clipped.
    const int needed = panel_inner_->minimumSizeHint().width() + panel_->verticalScrollBar()->sizeHint().width();
    // For example, groups that need 240 pixels plus a 15-pixel scroll bar make the panel 255 wide;
    // anything that fits keeps 226.
    panel_->setFixedWidth(std::max(226, needed));
}

// Creates every menu item and stores it in actions_. The Edit items and Export get their commands
// later, in connect_menus.
void TMainForm::build_menus() {
    // Splits "short|long" text: the part before the bar becomes the tooltip and the part after it
    // the status tip. "Open|Open a file" gives the tooltip "Open" and the status tip "Open a
    // file"; text without a bar becomes both.
    auto hint = [](QAction* a, const char* text) {
        const QString t = text;
        const int bar = t.indexOf('|');
        a->setToolTip(bar < 0 ? t : t.left(bar));
        a->setStatusTip(bar < 0 ? t : t.mid(bar + 1));
    };

    MainActions& m = actions_;
    QMenu* file = menuBar()->addMenu("&File");
    file->menuAction()->setStatusTip("File related commands");
    m.new_document = file->addAction("&New", QKeySequence("Ctrl+N"), this, &TMainForm::new_clicked);
    hint(m.new_document, "New|Create a new file");
    m.open = file->addAction("&Open", QKeySequence("Ctrl+O"), this, &TMainForm::open_clicked);
    hint(m.open, "Open|Open a file");
    m.recent = file->addMenu("Recent files");
    m.recent->menuAction()->setStatusTip("The last pictures and projects opened or saved");
    // "Clear list" belongs to this window, not the submenu. fill_recent_menu takes it out before
    // clearing the submenu and adds it back at the end.
    m.clear_recent = new QAction("Clear list", this);
    m.clear_recent->setStatusTip("Forget the recent files");
    // Writing an empty list forgets every recent file.
    connect(m.clear_recent, &QAction::triggered, this, [this] { write_recent_files(*settings_, {}); });
    // The recent files are read again each time the submenu opens.
    connect(m.recent, &QMenu::aboutToShow, this, &TMainForm::fill_recent_menu);
    // Save and Save As do nothing without an active document; save_child decides whether a name is
    // asked for.
    m.save = file->addAction("&Save", QKeySequence("Ctrl+S"), this, [this] {
        if (TMDIChild* c = active_child()) save_child(c, false);
    });
    hint(m.save, "Save|Save current file");
    m.save_as = file->addAction("Save &As...", QKeySequence("Ctrl+Shift+S"), this, [this] {
        if (TMDIChild* c = active_child()) save_child(c, true);
    });
    hint(m.save_as, "Save As|Save current file with different name");
    m.close = file->addAction("&Close", QKeySequence("Ctrl+W"), this, &TMainForm::close_clicked);
    hint(m.close, "Close|Close current file");
    m.export_surface = file->addAction("Export...");
    hint(m.export_surface, "Export|Export the rendered surface as a picture");
    file->addSeparator();
    // Exit closes the main window, which goes through the checks in closeEvent.
    m.exit = file->addAction("Exit", QKeySequence("Ctrl+Q"), this, &QWidget::close);
    hint(m.exit, "Exit|Exit application");

    QMenu* edit = menuBar()->addMenu("&Edit");
    edit->menuAction()->setStatusTip("Edit commands");
    // The clipboard items; connect_menus() gives them their commands.
    m.cut_rgb = edit->addAction("Cut layer (RGB only)");
    m.cut_rgb->setShortcut(QKeySequence("Ctrl+X"));
    hint(m.cut_rgb, "Cut|Cuts the selection and puts it on the Clipboard");
    m.cut_rgb_alpha = edit->addAction("Cut layer (RGB alpha)");
    m.copy_rgb = edit->addAction("Copy layer (plain RGB)");
    m.copy_rgb->setShortcut(QKeySequence("Ctrl+C"));
    m.copy_rgb_alpha = edit->addAction("Copy layer (RGB alfa)");
    hint(m.copy_rgb_alpha, "Copy|Copies the selection and puts it on the Clipboard");
    m.copy_opacity = edit->addAction("Copy layer (alfa)");
    m.copy_surface = edit->addAction("Copy Surface");
    m.paste_new_layer = edit->addAction("Paste (new layer)");
    m.paste_new_layer->setShortcut(QKeySequence("Ctrl+V"));
    m.paste_into_layer = edit->addAction("Paste (inherit in layer)");
    hint(m.paste_into_layer, "Paste|Inserts Clipboard contents");
    m.paste_as_opacity = edit->addAction("Paste (inherit as opacity)");
    edit->addSeparator();
    // F7 calls refresh with its default arguments.
    m.redraw = edit->addAction("Redraw Surface", QKeySequence(Qt::Key_F7), this, [this] { refresh(); });
    m.redraw->setStatusTip("Recomposite the whole surface");
    // F6 redraws the selection view over the surface that has already been composited.
    m.repaint_fast = edit->addAction("Repaint (Fast)", QKeySequence(Qt::Key_F6), this, &TMainForm::repaint_fast_clicked);
    m.repaint_fast->setStatusTip("Repaint the surface without compositing it again");
    edit->addSeparator();
    m.clear_selection = edit->addAction("Clear Selection");
    m.clear_selection->setShortcut(QKeySequence("Ctrl+K"));
    m.clear_selection->setStatusTip("Clear the selection map");
    m.apply_effect = edit->addAction("Apply Effect");
    m.apply_effect->setShortcut(QKeySequence("Ctrl+G"));
    m.apply_effect->setStatusTip("Apply the associated effect to the selected layer through the selection");
    m.undo = edit->addAction("Undo");
    m.undo->setShortcut(QKeySequence("Ctrl+Z"));
    m.undo->setStatusTip("Undo or redo the last history step");
    m.fader = edit->addAction("Fader");
    m.fader->setShortcut(QKeySequence("Ctrl+F"));
    m.fader->setStatusTip("Fade the last history step into the layer");

    QMenu* effects = menuBar()->addMenu("Effects");
    m.advanced = effects->addAction("... advanced", this, [this] { show_dialog(advanced_); });
    m.advanced->setStatusTip("Per-pixel formulas over the selected layer");
    m.resizing = effects->addAction("Resizing", this, [this] { show_dialog(resize_); });
    m.resizing->setStatusTip("Resample the selected layer or the whole surface");
    m.jpeg_repair = effects->addAction("Gaussian JPEG Repair", this, [this] { show_dialog(jpeg_repair_); });
    m.jpeg_repair->setStatusTip("Smooth the block artefacts of a JPEG picture in the selected layer");
    m.convolution = effects->addAction("Convolution", this, [this] { show_dialog(convolution_); });
    m.convolution->setStatusTip("Blurs, sharpening, edges, min/max and proximity filters over the selected layer");

    m.colour_gradients = effects->addAction("Color Gradients", this, [this] { show_dialog(colour_gradients_); });
    m.colour_gradients->setStatusTip("Build colour gradients and paint a gradient map into the selected layer");

    // Both Color Control items open the same dialog, and both Retouch items below share one dialog
    // too.
    m.colour_control = effects->addMenu("Color Control");
    m.colour_control_classic = m.colour_control->addAction("Clasic (RGB)", this, [this] { show_dialog(colour_control_); });
    m.colour_control_classic->setStatusTip("Levels, contrast, gamma and curves of the selected layer");
    m.colour_control_equations =
        m.colour_control->addAction("Ecuatii RGB-HSL", this, [this] { show_dialog(colour_control_); });
    m.colour_control_equations->setStatusTip("RGB or HSL formulas over the colours of the selected layer");

    m.text_render = effects->addAction("TextRender", this, [this] { show_dialog(text_render_); });
    m.text_render->setStatusTip("Render a few lines of text into the selected layer");
    m.retouch = effects->addMenu("Retouch");
    m.retouch_susan = m.retouch->addAction("S.U.S.A.N.", this, [this] { show_dialog(retouch_); });
    m.retouch_susan->setStatusTip("Edge-preserving smoothing and edge enhancement of a layer's colours");
    m.retouch_deconvolution = m.retouch->addAction("Deconvolution", this, [this] { show_dialog(retouch_); });
    m.retouch_deconvolution->setStatusTip("Edge-preserving smoothing and edge enhancement of a layer's colours");

    window_menu_ = menuBar()->addMenu("&Window");
    window_menu_->menuAction()->setStatusTip("Window related commands");
    // Rebuilt each time the menu opens. Items marked with the documentWindow property are removed
    // and deleted, then one checkable item is added per document window, numbered from 1. "[*]" in
    // the title becomes "*" when the window is modified, as in "&2 pic.png*", and the active
    // window's item is checked.
    connect(window_menu_, &QMenu::aboutToShow, this, [this] {
        // The fixed items, then one item per open document window.
        const auto items = window_menu_->actions();
        for (QAction* item : items)
            if (item->property("documentWindow").toBool()) window_menu_->removeAction(item), item->deleteLater();
        const auto windows = mdi_->subWindowList();
        for (int i = 0; i < windows.size(); ++i) {
            QMdiSubWindow* w = windows[i];
            QString title = w->windowTitle();
            title.replace("[*]", w->isWindowModified() ? "*" : "");
            QAction* item = window_menu_->addAction(QString("&%1 %2").arg(i + 1).arg(title));
            item->setProperty("documentWindow", true);
            item->setCheckable(true);
            item->setChecked(w == mdi_->activeSubWindow());
            connect(item, &QAction::triggered, this, [this, w] { mdi_->setActiveSubWindow(w); });
        }
    });
    // "Temporary surfaces" (checked at start): shows the window exactly when checked; closing the
    // window unchecks it.
    m.temporary_surfaces = window_menu_->addAction("Temporary surfaces");
    m.temporary_surfaces->setCheckable(true);
    m.temporary_surfaces->setChecked(true);
    connect(m.temporary_surfaces, &QAction::toggled, temporary_, &QWidget::setVisible);
    // "RaraVAD" (checked at start): the presets window, shown exactly when checked.
    m.presets = window_menu_->addAction("RaraVAD");
    m.presets->setCheckable(true);
    m.presets->setChecked(true);
    connect(m.presets, &QAction::toggled, presets_, &QWidget::setVisible);
    // "Mixer" (F5): shows the window exactly when checked; closing the window unchecks it.
    m.mixer = window_menu_->addAction("Mixer");
    m.mixer->setShortcut(QKeySequence("F5"));
    m.mixer->setCheckable(true);
    connect(m.mixer, &QAction::toggled, mixer_, &QWidget::setVisible);
    // The filter unchecks Mixer when the window hides.
    mixer_->installEventFilter(this);
    m.control_panel = window_menu_->addAction("Control Panel");
    m.control_panel->setCheckable(true);
    m.control_panel->setChecked(true);
    // Unchecking hides the whole panel; the event filter also unchecks it after a click on the
    // panel's background.
    connect(m.control_panel, &QAction::toggled, panel_, &QWidget::setVisible);
    QMenu* panels = window_menu_->addMenu("Panels");
    // One checkable item per group of the control panel, each showing its group exactly when checked.
    auto panel_item = [panels](const char* caption, QWidget* group) {
        QAction* item = panels->addAction(caption);
        item->setCheckable(true);
        item->setChecked(true);
        connect(item, &QAction::toggled, group, &QWidget::setVisible);
        return item;
    };
    m.layer_control = panel_item("Layer Control", layer_control_);
    m.worksurface_control = panel_item("Worksurface Control", worksurface_);
    m.tools = panel_item("Tools", tool_panel_);
    m.history = panel_item("History", history_panel_);
    window_menu_->addSeparator();
    // Cascade is also where build_view_actions inserts the Zoom menu.
    m.cascade = window_menu_->addAction("Cascade", mdi_, &QMdiArea::cascadeSubWindows);
    m.tile = window_menu_->addAction("Tile", mdi_, &QMdiArea::tileSubWindows);
    window_menu_->addSeparator();

    QMenu* help = menuBar()->addMenu("&Help");
    help->menuAction()->setStatusTip("Help topics");
    m.help = help->addAction("Help VLR (?)", QKeySequence(Qt::Key_F1), this, &TMainForm::help_clicked);
    m.help->setStatusTip("Open the help page");
    m.website = help->addAction("Visit VLR website", this, &TMainForm::website_clicked);
    // Shows the About box and brings it to the front; it is never closed here, only hidden at
    // exit.
    m.about = help->addAction("&About...", this, [this] {
        about_->show();
        about_->raise();
    });
}

// Wires the Edit items to the clipboard commands, the tool panel and the history panel. Each
// receiver is the connection's context object, so a connection ends if its receiver is destroyed.
void TMainForm::connect_menus() {
    const MainActions& m = actions_;
    using Picture = ClipboardCommands::LayerPicture;
    ClipboardCommands* c = clipboard_;
    connect(m.cut_rgb, &QAction::triggered, c, [c] { c->cut_layer(Picture::Rgb); });
    connect(m.cut_rgb_alpha, &QAction::triggered, c, [c] { c->cut_layer(Picture::RgbAlpha); });
    connect(m.copy_rgb, &QAction::triggered, c, [c] { c->copy_layer(Picture::Rgb); });
    connect(m.copy_rgb_alpha, &QAction::triggered, c, [c] { c->copy_layer(Picture::RgbAlpha); });
    connect(m.copy_opacity, &QAction::triggered, c, [c] { c->copy_layer(Picture::Opacity); });
    connect(m.copy_surface, &QAction::triggered, c, &ClipboardCommands::copy_surface);
    connect(m.paste_new_layer, &QAction::triggered, c, &ClipboardCommands::paste_new_layer);
    connect(m.paste_into_layer, &QAction::triggered, c, &ClipboardCommands::paste_into_layer);
    connect(m.paste_as_opacity, &QAction::triggered, c, &ClipboardCommands::paste_as_opacity);
    connect(m.export_surface, &QAction::triggered, c, &ClipboardCommands::export_surface);
    connect(m.clear_selection, &QAction::triggered, tool_panel_, &ToolPanel::clear_selection);
    // Ctrl+G passes false, as apply_associated_effect does.
    connect(m.apply_effect, &QAction::triggered, tool_panel_, [this] { tool_panel_->apply_effect(false); });
    connect(m.undo, &QAction::triggered, history_panel_, &HistoryPanel::undo_last);
    connect(m.fader, &QAction::triggered, history_panel_, &HistoryPanel::fader_last);
}

// Connects the layer control's widgets to this window's handlers. The spin box picks the layer,
// and the quality list sets the compositing routine used by later redraws.
void TMainForm::connect_layer_control() {
    LayerControl* lc = layer_control_;
    connect(lc, &LayerControl::layer_double_clicked, this, &TMainForm::layer_double_clicked);
    connect(lc->layer_spin, &QSpinBox::valueChanged, this, &TMainForm::layer_spin_changed);
    connect(lc->update_button, &QPushButton::clicked, this, &TMainForm::update_clicked);
    connect(lc->repaint_button, &QPushButton::clicked, this, [this] { refresh(); });
    connect(lc->boundary_button, &QPushButton::clicked, this, &TMainForm::boundary_clicked);
    connect(lc->background_swatch, &QToolButton::pressed, this, &TMainForm::background_clicked);
    connect(lc, &LayerControl::centre_x_requested, this, [this] { centre_clicked(true); });
    connect(lc, &LayerControl::centre_y_requested, this, [this] { centre_clicked(false); });
    connect(lc->equations_about, &QPushButton::clicked, this, &TMainForm::equations_about_clicked);
    connect(lc->quality, &QComboBox::currentIndexChanged, this,
            [this](int index) { state_.refresh_routine = routine_of_quality_item(index); });
    // textChanged sets the seed on each keystroke that parses; editingFinished reports a bad entry
    // once.
    connect(lc->random_seed, &QLineEdit::textChanged, this, &TMainForm::random_seed_changed);
    connect(lc->random_seed, &QLineEdit::editingFinished, this, &TMainForm::random_seed_finished);
}

TMDIChild* TMainForm::active_child() const {
    // The current window stays current while the program itself is not the active one.
    QMdiSubWindow* w = mdi_->currentSubWindow();
    // With no current window, the top of the stacking order is used; in that list the last window
    // is the topmost. The result is null when there is no window or its widget is not a TMDIChild.
    if (!w) {
        const auto list = mdi_->subWindowList(QMdiArea::StackingOrder);
        if (list.isEmpty()) return nullptr;
        w = list.back();
    }
    return qobject_cast<TMDIChild*>(w->widget());
}

// Document windows in creation order, skipping any whose widget is not a TMDIChild.
QList<TMDIChild*> TMainForm::children() const {
    QList<TMDIChild*> result;
    for (QMdiSubWindow* w : mdi_->subWindowList())
        if (auto* c = qobject_cast<TMDIChild*>(w->widget())) result << c;
    return result;
}

void TMainForm::show_error(const std::exception& e) { prompts_->show_error(e.what()); }

// ---- documents ----

TMDIChild* TMainForm::CreateMDIChild(const std::string& name, int32_t width, int32_t height) {
    // Width and height above zero make a blank surface called name; otherwise name is a file to
    // open. The result is null after a cancel, a size over the limit, exhausted memory or any load
    // error; every case except the cancel is reported to the user.
    Document doc;
    std::vector<std::string> warnings;
    try {
        // Multiplied in 64 bits so the product cannot overflow: 70000 x 70000 is 4.9e9 pixels,
        // beyond a 32-bit int.
        if (width > 0 && height > 0 && uint64_t(width) * uint64_t(height) > max_picture_pixels())
            throw Error("A surface of " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is larger than the limit of " + std::to_string(max_picture_pixels()) + " pixels.");
        run_with_progress(this, "Opening " + QFileInfo(q(name)).fileName() + "...", [&](const ProgressFn& progress) {
            doc = create_document(name, width, height, &warnings, progress);
        });
    } catch (const Cancelled&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        prompts_->show_error("There is not enough memory to open " + name + ".");
        return nullptr;
    } catch (const std::exception& e) {
        show_error(e);
        return nullptr;
    }
    // Warnings are shown only once the document has loaded.
    for (const std::string& w : warnings) prompts_->show_warning(w);

    // Read before doc is moved into the window.
    const bool has_layers = !doc.empty();
    auto* child = new TMDIChild(std::move(doc));
    // Closing the window asks may_close_child, which offers to save a modified document.
    child->may_close = [this](TMDIChild* c) { return may_close_child(c); };
    tool_panel_->attach(child);  // the canvas tools reach the document through its window
    QMdiSubWindow* window = mdi_->addSubWindow(child);
    // Qt deletes the sub-window and its child on close. The destroyed handler then re-aims the
    // session at whatever window is active, and when no window is left it clears the panels
    // through child_activated(nullptr).
    window->setAttribute(Qt::WA_DeleteOnClose);
    connect(window, &QObject::destroyed, this, [this] {
        point_session();
        if (mdi_->subWindowList().isEmpty()) child_activated(nullptr);
    });
    // Ctrl+W belongs to "&Close" alone: the window's own menu keeps its other keys (Ctrl+F4).
    if (QMenu* own = window->systemMenu())
        for (QAction* item : own->actions()) {
            // Takes the Close action's shortcut out of every system-menu item and keeps the item's
            // other keys; an item whose only key it was ends up with none.
            QList<QKeySequence> keys = item->shortcuts();
            if (keys.removeAll(QKeySequence(actions_.close->shortcut())) > 0) item->setShortcuts(keys);
        }
    window->show();
    // Uses the shown window's size around its child to work out the frame.
    place_new_window(window, child);
    // The main window's title follows the document's name and modified mark.
    child->installEventFilter(this);
    mdi_->setActiveSubWindow(window);
    point_session();
    // Only opened files join the recent list; a new surface has no file yet.
    if (!(width > 0 && height > 0)) remember_file(name);
    if (has_layers) {
        // A new document is composited, its panels filled and its first layer selected.
        refresh(-1, -1, -1, -1, true);
        layer_double_clicked(child->document().layers.empty() ? -1 : 0);
    } else {
        // A document without layers has nothing to composite, so only the panels are refilled.
        activation_refresh();
    }
    // Connects the zoom signal and gives the new canvas the keyboard focus.
    document_window_opened(child);
    return child;
}

// Gathers the area size, the last placed window's rectangle if it is another window, a cascade
// step of one title-bar height and the wanted size. vlr::place_new_window then picks the
// rectangle, at least 200 by 120.
void TMainForm::place_new_window(QMdiSubWindow* window, TMDIChild* child) {
    WindowPlacementInput in;
    const QSize area = mdi_->viewport()->size();
    in.area_width = area.width();
    in.area_height = area.height();
    if (last_placed_ && last_placed_ != window) {
        const QRect g = last_placed_->geometry();
        in.last = PlacedWindow{g.x(), g.y(), g.width(), g.height()};
    }
    in.step = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    // The picture at the view scale inside the focus frame, the scroll area's frame and the document
    // window's.
    const int scroll_frame = 2 * child->scroll_area()->frameWidth();
    // The canvas size plus the focus frame, twice the scroll area's frame width, and the
    // sub-window's frame (its size minus the child's).
    const QSize wanted = child->canvas()->size() + TMDIChild::focus_frame_size() + QSize(scroll_frame, scroll_frame) +
                         (window->size() - child->size());
    in.wanted_width = wanted.width();
    in.wanted_height = wanted.height();
    in.minimum_width = 200;
    in.minimum_height = 120;
    const PlacedWindow placed = vlr::place_new_window(in);
    window->setGeometry(placed.x, placed.y, placed.width, placed.height);
    last_placed_ = window;
}

void TMainForm::new_clicked() { show_dialog(new_surface_); }

// Forwarded only once the colour control dialog exists.
void TMainForm::colour_picked(Rgb colour) {
    if (colour_control_) colour_control_->pick_colour(colour);
}

// Brings a dialog that is already open to the front and gives it the focus.
void TMainForm::show_dialog(QWidget* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void TMainForm::centre_over_this(QWidget* dialog) {
    // The dialog's centre on this window's centre, kept on the screen this window is on. Its layout
    // settles its size first.
    if (QLayout* layout = dialog->layout()) layout->activate();
    const QSize size = dialog->frameGeometry().size();
    QPoint top_left = frameGeometry().center() - QPoint(size.width() / 2, size.height() / 2);
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // Clamped into the screen's available area. A dialog wider than that area keeps its left
        // edge at the area's left. With room from 0 to 1919 and a width of 600, x may run from 0
        // to 1320.
        top_left.setX(std::clamp(top_left.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
        top_left.setY(std::clamp(top_left.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
    }
    dialog->move(top_left);
}

QStringList TMainForm::recent_files() const { return read_recent_files(*settings_); }

// Only files that exist are recorded, by absolute path; add_recent_file builds the new list from
// the stored one.
void TMainForm::remember_file(const std::string& path) {
    const QFileInfo info(q(path));
    if (!info.isFile()) return;
    write_recent_files(*settings_, add_recent_file(read_recent_files(*settings_), info.absoluteFilePath()));
}

// Rebuilt each time the submenu opens.
void TMainForm::fill_recent_menu() {
    QMenu* menu = actions_.recent;
    const QStringList stored = read_recent_files(*settings_);
    // Files that are gone are dropped for good.
    const QStringList list = existing_recent_files(stored, [](const QString& p) { return QFileInfo(p).isFile(); });
    if (list != stored) write_recent_files(*settings_, list);
    menu->removeAction(actions_.clear_recent);
    menu->clear();
    for (int i = 0; i < list.size(); ++i) {
        const QString path = list[i];
        // Items one to nine get the keys &1 to &9, and the tenth and every later item all get &0.
        QAction* item = menu->addAction(QString("&%1 %2").arg(i + 1 < 10 ? QString::number(i + 1) : "0", path));
        item->setStatusTip(path);
        // Opening a recent file goes through CreateMDIChild like Open, so remember_file records it
        // again.
        connect(item, &QAction::triggered, this, [this, path] { CreateMDIChild(path.toStdString(), -1, -1); });
    }
    menu->addSeparator();
    actions_.clear_recent->setEnabled(!list.isEmpty());
    menu->addAction(actions_.clear_recent);
}

// The title reads "name* — program title" for the active document, using only the file part of its
// caption; the star appears while it is modified.
void TMainForm::update_title() {
    TMDIChild* child = active_child();
    if (!child) {
        setWindowTitle(kProgramTitle);
        return;
    }
    const QString name = QFileInfo(q(child->document().caption)).fileName();
    setWindowTitle(name + (child->modified() ? "*" : "") + QString::fromUtf8(" \u2014 ") + kProgramTitle);
}

// If either dimension fails to parse, the error is shown and nothing is created. The new name
// comes from the number of open windows.
void TMainForm::new_surface_ok(const QString& width, const QString& height) {
    int32_t w = 0, h = 0;
    try {
        w = new_surface_dimension(width.toStdString());
        h = new_surface_dimension(height.toStdString());
    } catch (const std::exception& e) {
        show_error(e);
        return;
    }
    CreateMDIChild(new_surface_name(int(mdi_->subWindowList().size())), w, h);
}

void TMainForm::open_clicked() {
    const std::string path = prompts_->open_file_name("Open picture", open_filter().toStdString());
    if (path.empty()) return;
    CreateMDIChild(path, -1, -1);
}

void TMainForm::close_clicked() {
    if (QMdiSubWindow* w = mdi_->activeSubWindow()) w->close();
}

bool TMainForm::save_child(TMDIChild* child, bool ask_name) {
    Document& doc = child->document();
    if (doc.empty()) return false;  // a window without layers has nothing to write
    std::string path = doc.file_name;
    // Save asks for a name only when the document has never been saved; Save As always asks.
    if (ask_name || !doc.has_file) {
        const std::string chosen = prompts_->save_file_name("Save As", "VLR Files (*.vlr)");
        if (chosen.empty()) return false;
        // The name always ends in .vlr: "pic.png" becomes "pic.vlr".
        path = std::filesystem::path(chosen).replace_extension(".vlr").string();
        // The dialog asked about the name chosen in it; a different file is replaced only when asked.
        std::error_code ec;
        if (path != chosen && std::filesystem::exists(path, ec) &&
            !prompts_->ask_warning_yes_no("Confirm Save As", path + " already exists.\rDo you want to replace it?"))
            return false;
    }
    try {
        run_with_progress(this, "Saving " + QFileInfo(q(path)).fileName() + "...",
                          [&](const ProgressFn&) { save_vlr(doc, path); });
    } catch (const std::exception& e) {
        show_error(e);
        return false;
    }
    // The file name and caption change only after a successful write, and then the modified mark
    // is cleared.
    doc.has_file = true;
    doc.file_name = path;
    doc.caption = path;
    child->update_caption();
    child->set_modified(false);
    remember_file(path);
    update_title();
    return true;
}

// An unmodified document closes without a question. Save closes it only if saving succeeds, so
// cancelling the name dialog keeps it open.
bool TMainForm::may_close_child(TMDIChild* child) {
    if (!child->modified()) return true;
    switch (prompts_->ask_save_changes("Save changes to " + child->document().caption + "?")) {
    case SaveAnswer::Save: return save_child(child, false);
    case SaveAnswer::Discard: return true;
    case SaveAnswer::Cancel: return false;
    }
    return false;
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // While a plug-in is waited for, the program stays (cut off first).
    if (plugin_host_ && plugin_host_->waiting()) {
        event->ignore();
        return;
    }
    // An instance refused at start (allowed_ false) quits without asking about documents.
    if (allowed_) {
        // Every modified document is asked about; "Cancel" keeps the program running.
        for (TMDIChild* child : children()) {
            if (!may_close_child(child)) {
                event->ignore();
                return;
            }
            // Marked unmodified once answered, so the window's own close below does not ask a
            // second time.
            child->set_modified(false);
        }
    }
    // Each document window closes next; its may_close finds it unmodified.
    for (QMdiSubWindow* w : mdi_->subWindowList()) w->close();
    about_->hide();
    help_->close();
    new_surface_->close();
    advanced_->close();
    event->accept();
}

// ---- redraws and panels ----

bool TMainForm::refresh(int x1, int y1, int x2, int y2, bool reactivate) {
    // Composites the active document with the routine and seed held in state_, then draws the
    // selection view over the drawn area. The result is false when there is no document, on
    // cancel, or on error.
    TMDIChild* child = active_child();
    if (!child) return false;
    Document& doc = child->document();
    // The shown surface's size before compositing, kept to notice a resize.
    const int old_width = doc.shown.width(), old_height = doc.shown.height();
    SurfaceRect drawn;
    try {
        run_with_progress(this, "Redrawing the surface...", [&](const ProgressFn& progress) {
            CompositeOptions options;
            options.progress = progress;
            drawn = composite(doc, state_.refresh_routine, x1, y1, x2, y2, state_.random_seed, options);
        });
        draw_selection_view(doc, drawn);
    } catch (const Cancelled&) {
        return false;
    } catch (const std::exception& e) {
        show_error(e);
        return false;
    }
    // An x1 of -1, which callers pass for the whole surface, or a change of size makes the canvas
    // take the new surface; otherwise only the drawn rectangle is repainted.
    if (x1 == -1 || doc.shown.width() != old_width || doc.shown.height() != old_height)
        child->canvas()->surface_changed();
    else
        child->canvas()->repaint_surface(drawn);
    // Callers that pass reactivate also get the panels refilled.
    if (reactivate) activation_refresh();
    return true;
}

// Refills the layer list and the panels from the active document. The spin's signals are blocked
// so that setting its range and value does not run layer_spin_changed. Without a document the spin
// is pinned to 1 and the panels are rebuilt empty.
void TMainForm::activation_refresh() {
    LayerControl* lc = layer_control_;
    TMDIChild* child = active_child();
    const QSignalBlocker block_spin(lc->layer_spin);
    lc->layer_list->clear();
    if (!child) {
        lc->layer_spin->setRange(1, 1);
        worksurface_->rebuild();
        tool_panel_->rebuild();
        history_panel_->rebuild();
        spline_editor_->rebuild();
        return;
    }
    Document& doc = child->document();
    for (const std::string& row : layer_list_rows(doc)) lc->layer_list->addItem(q(row));
    const int rows = lc->layer_list->count();
    if (doc.current_layer >= 0 && doc.current_layer < rows) lc->layer_list->setCurrentRow(doc.current_layer);
    // The spin runs from 1 to the row count (at least 1) and shows current_layer + 1: three layers
    // with current_layer 1 give a range of 1 to 3 and a value of 2. A current_layer of -1 gives 0,
    // which QSpinBox clamps to 1.
    lc->layer_spin->setRange(1, std::max(1, rows));
    lc->layer_spin->setValue(doc.current_layer + 1);
    worksurface_->rebuild();
    history_panel_->rebuild();
    tool_panel_->rebuild();
    spline_editor_->rebuild();
    fit_selection_to_surface(doc);
    // The button's text holds the boundary state: "B" when shown, "NB" when hidden.
    lc->boundary_button->setText(child->canvas()->boundary_visible() ? "B" : "NB");
    lc->set_background(Rgb{doc.background_r, doc.background_g, doc.background_b});
    place_boundary();
}

// Re-aims the session on each call, so commands act on whichever document is active now.
Session& TMainForm::session() {
    point_session();
    return *session_;
}

void TMainForm::point_session() {
    TMDIChild* child = active_child();
    session_->document = child ? &child->document() : nullptr;
}

// A null window is reported whenever the area has no active window, and the panels are cleared
// only when no document window is left at all.
void TMainForm::child_activated(QMdiSubWindow* window) {
    point_session();
    if (!window) {
        // The last document window closed: nothing to show.
        if (mdi_->subWindowList().isEmpty()) {
            layer_control_->layer_list->clear();
            state_.selected_layer = -1;
            // No read-out and no hint of a document that is gone.
            status_[1]->clear();
            status_[0]->setText("Velarium V2");
            status_[0]->setToolTip(QString());
            update_title();
            spline_editor_->rebuild();  // no curves to show
        }
        return;
    }
    update_title();
    // The document's current_layer is clamped into range before it is selected: 5 with three
    // layers selects layer 2.
    activation_refresh();
    // The panel shows the layer this document had selected.
    if (TMDIChild* child = active_child(); child && !child->document().empty()) layer_double_clicked(
        std::clamp(child->document().current_layer, 0, int(child->document().layers.size()) - 1));
}

// The spin is 1-based and layers are 0-based.
int TMainForm::spin_layer() const { return layer_control_->layer_spin->value() - 1; }

// Makes the spin's layer the selected layer before a command uses it.
int TMainForm::command_layer() {
    state_.selected_layer = spin_layer();
    return state_.selected_layer;
}

void TMainForm::mark_modified() {
    if (TMDIChild* child = active_child()) child->set_modified(true);
}

void TMainForm::show_status(const QString& text) {
    status_[0]->setText(text);
    status_[0]->setToolTip(text);
}

void TMainForm::show_brush_settings() {
    brush_window_->refresh();
    show_dialog(brush_window_);
}

void TMainForm::show_spray_settings() {
    spray_window_->refresh();
    show_dialog(spray_window_);
}

// The tool belongs to each document: the code goes into the active document, its controller is
// told, and the tool buttons follow. With no document nothing changes.
void TMainForm::set_active_tool(uint8_t code) {
    TMDIChild* child = active_child();
    if (!child) return;
    child->document().active_tool = code;
    if (child->controller()) child->controller()->brush_tool_changed();
    tool_panel_->update_tool_buttons();
}

std::optional<Rgb> TMainForm::mixer_colour() const { return mixer_->mixer_colour(); }

void TMainForm::mixer_pick(Rgb colour) { mixer_->pick(colour); }

// Choosing any tool other than the matching pick tool releases the mixer's and the opacity
// dialog's waiting picks.
void TMainForm::tool_buttons_updated(uint8_t code) {
    if (mixer_ && code != kToolMixerPick) mixer_->release_picks();
    if (opacity_functions_ && code != kToolOpacityPick) opacity_functions_->release_pick();
}

void TMainForm::show_opacity_functions() { show_dialog(opacity_functions_); }

void TMainForm::opacity_pick(Rgb colour) { opacity_functions_->picked(colour); }

void TMainForm::show_shapes() { show_dialog(shapes_); }

void TMainForm::shapes_released(int x1, int y1, int x2, int y2) { shapes_->shape_released(x1, y1, x2, y2); }

void TMainForm::take_effect_texture(RgbMap texture, int offset_x, int offset_y) {
    associated_window_->take_texture(std::move(texture), offset_x, offset_y);
}

void TMainForm::apply_associated_effect() { tool_panel_->apply_effect(false); }

void TMainForm::show_spline_editor() {
    spline_editor_->rebuild();
    show_dialog(spline_editor_);
}

void TMainForm::splines_changed(const commands::SplineChange& change, bool pen) {
    spline_editor_->canvas_changed(change, pen);
}

void TMainForm::show_read_out(const QString& text) { status_[1]->setText(text); }

void TMainForm::set_associated_effect(AssociatedSettings settings) {
    // Compiled first: an equation that fails leaves the slot as it was.
    auto next = std::make_unique<AssociatedEffect>(std::move(settings));
    associated_effect_ = std::move(next);
}

void TMainForm::show_associated_effect() { show_dialog(associated_window_); }

void TMainForm::texture_offset_changed() { associated_window_->show_texture_offset(); }

// Applies a command's Change to the active document in order: modified mark, history list, the
// redraw it asks for, then change.layer if that is a valid index. View repaints without
// compositing, the whole canvas when the area is empty; Area and Surface composite without
// refilling the panels; Layers composites and refills them.
void TMainForm::show_change(const Change& change) {
    TMDIChild* child = active_child();
    if (!child) return;
    if (change.modified) child->set_modified(true);
    if (change.history) history_panel_->update_list();
    switch (change.redraw) {
    case Change::Redraw::None: break;
    case Change::Redraw::View:
        if (change.area.empty())
            child->canvas()->update();
        else
            child->canvas()->repaint_surface(change.area);
        break;
    case Change::Redraw::Area:
        refresh(change.area.x1, change.area.y1, change.area.x2, change.area.y2, false);
        break;
    case Change::Redraw::Surface: refresh(-1, -1, -1, -1, false); break;
    case Change::Redraw::Layers:
        // A redraw that fails still leaves the panels showing the document as it now is.
        if (!refresh(-1, -1, -1, -1, true)) activation_refresh();
        break;
    }
    // A layer of -1, or one out of range, leaves the selection as it is.
    if (change.layer >= 0 && change.layer < int(child->document().layers.size())) layer_double_clicked(change.layer);
}

// Hides the boundary rectangle when the selected layer is out of range, for example -1 after the
// last layer goes. Otherwise the canvas keeps its visible flag and gets the layer's rectangle.
void TMainForm::place_boundary() {
    TMDIChild* child = active_child();
    if (!child) return;
    const Document& doc = child->document();
    const int i = state_.selected_layer;
    if (i < 0 || i >= int(doc.layers.size())) {
        child->canvas()->set_boundary(false, {});
        return;
    }
    // The rectangle lies in the scrolled view itself, so the scroll positions are 0 here.
    child->canvas()->set_boundary(child->canvas()->boundary_visible(),
                                  layer_boundary_rect(doc, doc.layers[size_t(i)], 0, 0));
}

// select_layer fills the panel for state_.selected_layer. When it returns false the panel is left
// as it was; otherwise the width and height fields come from the layer itself.
void TMainForm::show_selected_layer() {
    TMDIChild* child = active_child();
    if (!child) return;
    LayerPanel panel;
    if (!select_layer(state_, child->document(), state_.selected_layer, &panel)) return;
    const layer& l = child->document().layers[size_t(state_.selected_layer)];
    layer_control_->show_panel(panel);
    layer_control_->width->setText(QString::number(l.width));
    layer_control_->height->setText(QString::number(l.height));
}

// Also used by code to select a layer. It sets state_, moves the spin (with signals blocked, so
// layer_spin_changed does not run) and the list row, then shows the layer and its boundary. A row
// of -1 clears the selection and returns before the panel is touched.
void TMainForm::layer_double_clicked(int row) {
    LayerControl* lc = layer_control_;
    state_.selected_layer = row;
    {
        const QSignalBlocker block(lc->layer_spin);
        lc->layer_spin->setRange(1, std::max(1, lc->layer_list->count()));
        lc->layer_spin->setValue(row + 1);
    }
    if (lc->layer_list->currentRow() != row && row >= 0) lc->layer_list->setCurrentRow(row);
    TMDIChild* child = active_child();
    if (!child || row < 0) return;
    show_selected_layer();
    place_boundary();
}

// A value beyond the layer count is pulled back to the last layer, and that setValue runs this
// handler again with the valid value. A 4 with three layers, for example, becomes 3 and selects
// layer 2. The selected layer and the document's current_layer follow the spin.
void TMainForm::layer_spin_changed(int value) {
    LayerControl* lc = layer_control_;
    lc->layer_spin->setMaximum(std::max(1, lc->layer_list->count()));
    TMDIChild* child = active_child();
    if (!child) return;
    const int layers = int(child->document().layers.size());
    if (value > layers) {
        lc->layer_spin->setValue(std::max(1, layers));
        return;
    }
    state_.selected_layer = value - 1;
    if (state_.selected_layer >= 0) child->document().current_layer = state_.selected_layer;
    place_boundary();
}

// Writes the layer control's panel values into the spin's layer; an empty layer list means there
// is nothing to update.
void TMainForm::update_clicked() {
    const int i = command_layer();
    if (layer_control_->layer_list->count() == 0) return;
    try {
        show_change(commands::update_layer(session(), i, layer_control_->panel()));
    } catch (const std::exception& e) {
        show_error(e);
    }
}

// Each click flips the button between "B" and "NB", and the canvas's boundary visibility follows
// the new text.
void TMainForm::boundary_clicked() {
    TMDIChild* child = active_child();
    if (!child || child->document().empty()) return;
    QPushButton* b = layer_control_->boundary_button;
    b->setText(b->text() == "B" ? "NB" : "B");
    state_.selected_layer = spin_layer();
    child->canvas()->set_boundary(b->text() == "B", child->canvas()->boundary());
    place_boundary();
}

// A Change without a redraw leaves everything as it is. Otherwise the swatch shows the document's
// new background before the redraw.
void TMainForm::background_clicked() {
    const Change c = commands::choose_background(session());
    if (c.redraw == Change::Redraw::None) return;
    const Document& doc = active_child()->document();
    layer_control_->set_background(Rgb{doc.background_r, doc.background_g, doc.background_b});
    show_change(c);
}

// Centres the spin's layer along one axis and writes its new x or y into the matching field before
// the redraw.
void TMainForm::centre_clicked(bool horizontal) {
    if (!active_child() || active_child()->document().empty()) return;
    const int i = spin_layer();
    const Change c = commands::centre_layer(session(), i, horizontal);
    if (c.redraw == Change::Redraw::None) return;
    const layer& l = active_child()->document().layers[size_t(i)];
    if (horizontal)
        layer_control_->x_pos->setText(QString::number(l.x));
    else
        layer_control_->y_pos->setText(QString::number(l.y));
    show_change(c);
}

void TMainForm::equations_about_clicked() { prompts_->show_information(kTitle, kEquationHelp); }

void TMainForm::random_seed_changed() {
    // Each change that reads as an integer becomes the seed; other text keeps the previous seed.
    QLineEdit* field = layer_control_->random_seed;
    try {
        state_.random_seed = parse_random_seed(field->text().toStdString());
        field->setStyleSheet(QString());
    } catch (const Error&) {
        // A pink field marks text that does not read as a seed.
        field->setStyleSheet("QLineEdit { background: #ffd0d0; color: black; }");
    }
}

void TMainForm::random_seed_finished() {
    QLineEdit* field = layer_control_->random_seed;
    try {
        parse_random_seed(field->text().toStdString());
    } catch (const Error& e) {
        // Said once the user leaves the field, not at every keystroke; the seed in use is shown again.
        field->setText(QString::number(state_.random_seed));
        show_error(e);
    }
}

// Redraws only the selection view over the existing composite and repaints the canvas; the layers
// are not composited again.
void TMainForm::repaint_fast_clicked() {
    TMDIChild* child = active_child();
    if (!child) return;
    Document& doc = child->document();
    fit_selection_to_surface(doc);
    draw_selection_view(doc);
    child->canvas()->update();
}

// A cancel ends silently, and other errors are shown.
void TMainForm::advanced_apply_clicked() {
    if (!active_child()) return;
    // The effect "formula" over the whole selected layer, with its history step ("Undo" restores it).
    try {
        show_change(apply_effect(session(), "formula", advanced_->params(), state_.selected_layer));
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        show_error(e);
    }
}

void TMainForm::help_clicked() {
    // The page beside the program, in the program's own help window: help needs no web browser.
    help_->show_file(program_folder_ + "velarium_help.html");
}

void TMainForm::website_clicked() { prompts_->open_url(website_url().toString().toStdString()); }

// ---- zoom and the keyboard focus ----

void TMainForm::build_view_actions() {
    MainActions& m = actions_;
    // The Zoom submenu goes into the Window menu above Cascade, followed by a separator.
    QMenu* zoom = new QMenu("Zoom", window_menu_);
    window_menu_->insertMenu(m.cascade, zoom);
    window_menu_->insertSeparator(m.cascade);
    // Magnifications step through 1/8, 1/6, 1/4, 1/3, 1/2, 1, 2, 3, 4, 6, 8, 12, 16 (canvas/zoom).
    m.zoom_in = zoom->addAction("Zoom In", this, [this] {
        if (TMDIChild* c = active_child()) zoom_active(zoom::zoomed_in(c->document().view_scale));
    });
    // Ctrl+= zooms in too, since "+" needs Shift on many keyboards.
    m.zoom_in->setShortcuts({QKeySequence("Ctrl++"), QKeySequence("Ctrl+=")});
    m.zoom_in->setStatusTip("Show the active document larger");
    m.zoom_out = zoom->addAction("Zoom Out", this, [this] {
        if (TMDIChild* c = active_child()) zoom_active(zoom::zoomed_out(c->document().view_scale));
    });
    m.zoom_out->setShortcut(QKeySequence("Ctrl+-"));
    m.zoom_out->setStatusTip("Show the active document smaller");
    m.zoom_fit = zoom->addAction("Fit in Window", this, [this] {
        if (TMDIChild* c = active_child()) zoom_active(c->fit_view_scale());
    });
    m.zoom_fit->setShortcut(QKeySequence("Ctrl+0"));
    m.zoom_fit->setStatusTip("Show the whole surface in its window");
    // 1.0 shows one surface pixel per screen pixel.
    m.zoom_actual = zoom->addAction("Actual Size", this, [this] { zoom_active(1.0f); });
    m.zoom_actual->setShortcut(QKeySequence("Ctrl+1"));
    m.zoom_actual->setStatusTip("Show the surface at 100%");

    // A document window that becomes active hands the keyboard focus to its canvas, so the tools'
    // keys work at once; coming back to the same window (from a dialog, say) leaves the focus where
    // the user had put it.
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* window) {
        if (!window || window == focused_window_) return;
        focused_window_ = window;
        if (auto* child = qobject_cast<TMDIChild*>(window->widget())) child->canvas()->setFocus(Qt::OtherFocusReason);
    });
}

// Forwards the child's zoom changes to the panel and forgets focused_window_ when the child goes.
// The new window is marked as focused, so its first activation does not move the focus again.
void TMainForm::document_window_opened(TMDIChild* child) {
    connect(child, &TMDIChild::view_scale_changed, this, [this, child] { view_scale_changed(child); });
    connect(child, &QObject::destroyed, this, [this, window = child->parentWidget()] {
        if (focused_window_ == window) focused_window_ = nullptr;
    });
    focused_window_ = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    child->canvas()->setFocus(Qt::OtherFocusReason);
}

// Zooms around the view's current centre.
void TMainForm::zoom_active(float view_scale) {
    if (TMDIChild* child = active_child()) child->zoom_to(view_scale, child->view_centre());
}

void TMainForm::view_scale_changed(TMDIChild* child) {
    // Only the active document's view shows in the panel; another one's is shown when it is activated.
    if (child != active_child()) return;
    worksurface_->scale->setText(q(scale_text(child->document().view_scale)));
    place_boundary();
}

// ---- events ----

bool TMainForm::event(QEvent* event) {
    // Handled here instead of QMainWindow showing the tip as a passing status bar message. An
    // empty tip, sent when the pointer leaves an item, brings back the default text.
    if (event->type() == QEvent::StatusTip) {
        // The long part of a hint goes to the first status panel.
        const QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        status_[0]->setText(tip.isEmpty() ? "Velarium V2" : tip);
        status_[0]->setToolTip(tip);
        return true;
    }
    return QMainWindow::event(event);
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The tool windows checked in "&Window" show with the main window.
    if (temporary_ && actions_.temporary_surfaces && actions_.temporary_surfaces->isChecked()) temporary_->show();
    if (presets_ && actions_.presets && actions_.presets->isChecked()) presets_->show();
    // The rest runs only on the first showing: the single-instance check, the registration and
    // opening the file named on the command line.
    if (!first_showing_) return;
    first_showing_ = false;
    allowed_ = !guard_->others_running();
    // Another registered instance leads to a warning question.
    if (!allowed_) allowed_ = prompts_->ask_warning_yes_no(kTitle, kSecondInstanceQuestion);
    if (!allowed_) {
        // No: this instance ends before it opens anything.
        QTimer::singleShot(0, this, &QWidget::close);
        return;
    }
    guard_->register_instance();
    // Only the first argument counts, and only when it names an existing regular file. Opening it
    // is queued until the event loop runs.
    if (command_line_pending_ && !arguments_.empty()) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(arguments_.front(), ec)) {
            command_line_pending_ = false;
            const std::string path = arguments_.front();
            QTimer::singleShot(0, this, [this, path] { CreateMDIChild(path, -1, -1); });
        }
    }
}

// Handles the watched windows. Each one is centred over this window on its first Show, and the
// vlrCentred property stops that happening twice. The title follows the active document,
// tool-window items are unchecked when their windows hide, and a click on the panel's background
// hides the panel.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && !widget->property("vlrCentred").toBool()) {
            widget->setProperty("vlrCentred", true);
            centre_over_this(widget);
        }
    }
    if ((event->type() == QEvent::ModifiedChange || event->type() == QEvent::WindowTitleChange) &&
        qobject_cast<TMDIChild*>(watched))
        update_title();
    // The "Mixer" closed by its own close box: "Mixer" loses its check mark.
    if (watched == mixer_ && event->type() == QEvent::Hide && actions_.mixer) actions_.mixer->setChecked(false);
    // "Temporary surfaces" closed by its close box (not hidden with the main window): the item loses
    // its check mark.
    if (watched == temporary_ && event->type() == QEvent::Hide && actions_.temporary_surfaces && isVisible())
        actions_.temporary_surfaces->setChecked(false);
    // "RaraVAD" closed by its close box: the item loses its check mark.
    if (watched == presets_ && event->type() == QEvent::Hide && actions_.presets && isVisible())
        actions_.presets->setChecked(false);
    // A click on the free background of the control panel hides it, as "Control Panel" does.
    if (watched == panel_inner_ && event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // childAt finds no child only on the free background; clicks on groups and buttons pass
        // on.
        if (!panel_inner_->childAt(mouse->position().toPoint())) {
            actions_.control_panel->setChecked(false);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Any drag that carries URLs is accepted. The drop opens only the local files among them, each as
// its own document.
void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TMainForm::dropEvent(QDropEvent* event) {
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) CreateMDIChild(url.toLocalFile().toStdString(), -1, -1);
    event->acceptProposedAction();
}

} // namespace vlr

// ---- the plug-in host ----

namespace vlr {

// Creates the plug-in host with the data folder (the user's folder when empty), the program folder
// and a callback listing every open document. It then adds the plug-ins group, the library window,
// the Library and "Cut off!" menu bar items, and the send buttons' connections.
void TMainForm::build_plugins(const std::string& data_folder) {
    plugin_host_ = new PluginHost(*this, data_folder.empty() ? user_data_folder() : data_folder, program_folder_,
                                  [this] {
                                      std::vector<Document*> docs;
                                      for (TMDIChild* c : children()) docs.push_back(&c->document());
                                      return docs;
                                  },
                                  this);
    // The "Plug-ins" group at the foot of the control panel.
    plugins_group_ = new PluginsGroup(*this, *plugin_host_, panel_inner_);
    if (auto* column = qobject_cast<QVBoxLayout*>(panel_inner_->layout()))
        column->insertWidget(column->count() - 1, plugins_group_);
    for (QAbstractButton* b : plugins_group_->findChildren<QAbstractButton*>()) b->setFocusPolicy(Qt::NoFocus);
    library_ = new LibraryWindow(*this, *plugin_host_, this);

    actions_.library = new QAction("Library", this);
    actions_.library->setStatusTip("The image library");
    // Library sits in the menu bar just before Window.
    menuBar()->insertAction(window_menu_->menuAction(), actions_.library);
    connect(actions_.library, &QAction::triggered, library_, &LibraryWindow::open_from_menu);
    actions_.cut_off = menuBar()->addAction("Cut off!");
    actions_.cut_off->setStatusTip("Stop waiting for the plug-in (it keeps running)");
    // Stays disabled until plugin_waiting enables it.
    actions_.cut_off->setEnabled(false);
    connect(actions_.cut_off, &QAction::triggered, plugin_host_, &PluginHost::cut_off);

    LayerControl* lc = layer_control_;
    const std::pair<QPushButton*, PluginSend> sends[] = {
        {lc->send_bitmap_button, PluginSend::Bitmap}, {lc->send_opacity_button, PluginSend::Opacity},
        {lc->send_both_button, PluginSend::Both},     {lc->send_both_e_button, PluginSend::BothEffect},
        {lc->send_area_button, PluginSend::Area},     {lc->send_area_e_button, PluginSend::AreaEffect},
    };
    // Each send button of the layer control asks the host to send its own kind of data.
    for (const auto& [button, kind] : sends)
        connect(button, &QPushButton::clicked, plugin_host_, [this, kind = kind] { plugin_host_->send(kind); });
    connect(tool_panel_->send_selection_button, &QToolButton::clicked, plugin_host_,
            [this] { plugin_host_->send(PluginSend::Selection); });
    connect(lc->library_bitmap_button, &QPushButton::clicked, library_,
            [this] { library_->open_for_layer(commands::PictureTarget::Bitmap); });
    connect(lc->library_opacity_button, &QPushButton::clicked, library_,
            [this] { library_->open_for_layer(commands::PictureTarget::Opacity); });
    connect(lc->cut_off_button, &QPushButton::clicked, plugin_host_, &PluginHost::cut_off);
    connect(plugin_host_, &PluginHost::waiting_changed, this, &TMainForm::plugin_waiting);
    // The group shows the active document's choice (through this window, which the destructor
    // disconnects from the document area first).
    connect(mdi_, &QMdiArea::subWindowActivated, this, [this] { plugins_group_->rebuild(); });
    // The registry is loaded only after everything that listens for its changes, the library
    // window included, has been connected.
    plugin_host_->load();
}

// Disables only what is enabled at that moment and keeps guarded pointers to it. When the wait
// ends, exactly those objects are enabled again and any destroyed meanwhile are skipped, while
// items disabled before the wait stay disabled. Panel groups are disabled whole, except the layer
// control, whose direct children are disabled one by one so its "Cut off!" button stays usable.
void TMainForm::plugin_waiting(bool waiting) {
    if (waiting) {
        // Nothing can edit a document meanwhile: the menus (and their shortcuts), the control panel
        // but its "Cut off!", and the document windows (which still repaint) wait.
        disabled_while_waiting_.clear();
        // enabled is the object's state read just before the call.
        auto disable = [this](QObject* o, bool enabled) {
            if (!enabled) return;
            disabled_while_waiting_.emplace_back(o);
            if (auto* a = qobject_cast<QAction*>(o)) a->setEnabled(false);
            else if (auto* w = qobject_cast<QWidget*>(o)) w->setEnabled(false);
        };
        // Recurses into submenus, so their items and shortcuts wait too.
        std::function<void(QMenu*)> disable_menu = [&](QMenu* m) {
            for (QAction* item : m->actions()) {
                disable(item, item->isEnabled());
                if (item->menu()) disable_menu(item->menu());
            }
        };
        for (QAction* a : menuBar()->actions()) {
            if (a == actions_.cut_off) continue;
            disable(a, a->isEnabled());
            if (a->menu()) disable_menu(a->menu());
        }
        for (QWidget* w : panel_inner_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != layer_control_) disable(w, w->isEnabled());
        for (QWidget* w : layer_control_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != layer_control_->cut_off_button) disable(w, w->isEnabled());
        disable(mdi_, mdi_->isEnabled());
        if (temporary_) disable(temporary_, temporary_->isEnabled());  // its pastes edit documents too
        // The menu bar's "Cut off!" was skipped above and is enabled only now.
        actions_.cut_off->setEnabled(true);
        status_[1]->setText("Waiting for the plug-in to close (\"Cut off!\" stops waiting)");
        return;
    }
    status_[1]->clear();
    for (const QPointer<QObject>& o : disabled_while_waiting_) {
        if (!o) continue;
        if (auto* a = qobject_cast<QAction*>(o.data())) a->setEnabled(true);
        else if (auto* w = qobject_cast<QWidget*>(o.data())) w->setEnabled(true);
    }
    disabled_while_waiting_.clear();
    actions_.cut_off->setEnabled(false);
}

} // namespace vlr
