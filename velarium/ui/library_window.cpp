/*
 * Drives the library dialog, which mirrors the plug-in host's image library in a list and can send
 * a chosen picture to the preview window, to a layer of the active document or to a plug-in. The
 * list, the name and description fields and selected_ all follow one chosen row. rebuild refills
 * the list whenever the host reports a library change, and fill_plugin_box refills the plug-in box
 * on each showing or registry change. While the host waits for a plug-in, every command except
 * "Cut off!" is disabled and closing is refused. "Send to layer" works only after open_for_layer
 * has armed it, and any hiding disarms it.
 */
#include "velarium/ui/library_window.h"

#include "imaging/picture.h"
#include "plugkit/qt_text.h"
#include "velarium/commands/plugin_commands.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/plugin_host.h"
#include "velarium/ui/preview_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

namespace vlr {

using plugkit::q;

namespace {

// The picture filter shared by ">>>" and the default "Add group" chooser; filters are separated by
// ";;".
constexpr const char* kPictureFilter =
    "Pictures (*.bmp *.jpg *.jpeg *.png *.ico *.gif *.tif *.tiff *.webp);;Bitmaps (*.bmp);;"
    "JPEG Image File (*.jpg *.jpeg);;All files (*)";

// Copies row by row because QImage scan lines are padded to 4-byte boundaries: a 5-pixel row holds
// 15 bytes of RGB but takes 16 bytes of line. Each source row must give width*3 packed bytes, the
// layout Format_RGB888 expects.
QImage image_of(const RgbMap& rgb) {
    QImage image(rgb.width(), rgb.height(), QImage::Format_RGB888);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(image.scanLine(y), rgb.row(y), size_t(rgb.width()) * 3);
    return image;
}

// The field's text as a UTF-8 std::string.
std::string s(const QLineEdit* e) { return e->text().toStdString(); }

} // namespace

// Builds a vertical splitter, with the list above and the command grid below, and wires every
// control. The plug-in box stays empty until fill_plugin_box runs, on the first showing or on a
// registry change.
LibraryWindow::LibraryWindow(EditorWindow& window, PluginHost& host, QWidget* parent)
    : QDialog(parent), window_(window), host_(host) {
    setWindowTitle("Library");
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Vertical, this);
    list = new QListWidget(splitter);
    list->setToolTip("Click a picture to choose it; double-click to preview it");
    auto* group = new QGroupBox("Image management", splitter);
    auto* grid = new QGridLayout(group);
    grid->setSpacing(3);
    send_button = new QPushButton("Send to ...", group);
    send_button->setToolTip("Send the chosen picture to the plug-in in the box beside; its result joins the library");
    plugin_box = new QComboBox(group);
    cut_off_button = new QPushButton("Cut off!", group);
    cut_off_button->setToolTip("Stop waiting for the plug-in (it keeps running)");
    parameters = new QLineEdit("(none)", group);
    path = new QLineEdit(group);
    path->setToolTip("The picture file \"Add\" adds");
    browse_button = new QPushButton(">>>", group);
    browse_button->setToolTip("Choose the picture file to add");
    add_button = new QPushButton("Add", group);
    remove_button = new QPushButton("Remove", group);
    modify_button = new QPushButton("Modify", group);
    modify_button->setToolTip("Give the chosen picture the name and description below");
    add_group_button = new QPushButton("Add group", group);
    add_group_button->setToolTip("Add several pictures at once");
    name = new QLineEdit(group);
    description = new QLineEdit("Description", group);
    send_to_layer_button = new QPushButton("Send to layer", group);
    send_to_layer_button->setToolTip("Load the chosen picture into the selected layer");
    // Starts disabled; only open_for_layer enables it, once a target map has been set.
    send_to_layer_button->setEnabled(false);
    close_button = new QPushButton("Close", group);
    grid->addWidget(send_button, 0, 0);
    grid->addWidget(plugin_box, 0, 1, 1, 2);
    grid->addWidget(cut_off_button, 0, 3);
    grid->addWidget(new QLabel("Parameters:", group), 1, 0);
    grid->addWidget(parameters, 1, 1, 1, 3);
    grid->addWidget(path, 2, 0, 1, 3);
    grid->addWidget(browse_button, 2, 3);
    grid->addWidget(add_button, 3, 0);
    grid->addWidget(remove_button, 3, 1);
    grid->addWidget(modify_button, 3, 2);
    grid->addWidget(add_group_button, 3, 3);
    grid->addWidget(new QLabel("Name:", group), 4, 0);
    grid->addWidget(name, 4, 1, 1, 3);
    grid->addWidget(new QLabel("Description:", group), 5, 0);
    grid->addWidget(description, 5, 1, 1, 3);
    grid->addWidget(send_to_layer_button, 6, 0, 1, 2);
    grid->addWidget(close_button, 6, 2, 1, 2);
    layout->addWidget(splitter);
    resize(484, 399);

    // The default group chooser. It may be replaced, and an empty std::function makes add_group do
    // nothing.
    choose_group = [this] {
        return QFileDialog::getOpenFileNames(this, "Add group", QString(), kPictureFilter);
    };

    // A row of -1 arrives when no row is current; it must not reach row_clicked.
    connect(list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0) row_clicked(row);
    });
    // A double-click previews that item's row, and preview also makes it selected_.
    connect(list, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem* item) { preview(list->row(item)); });
    connect(browse_button, &QPushButton::clicked, this, [this] {
        // An empty answer, as from a cancelled prompt, leaves the path field unchanged.
        const std::string chosen = window_.session().prompts.open_file_name("Open Picture", kPictureFilter);
        if (!chosen.empty()) path->setText(q(chosen));
    });
    connect(add_button, &QPushButton::clicked, this, &LibraryWindow::add);
    connect(add_group_button, &QPushButton::clicked, this, &LibraryWindow::add_group);
    connect(remove_button, &QPushButton::clicked, this, &LibraryWindow::remove);
    connect(modify_button, &QPushButton::clicked, this, &LibraryWindow::modify);
    connect(send_to_layer_button, &QPushButton::clicked, this, &LibraryWindow::send_to_layer);
    connect(send_button, &QPushButton::clicked, this, &LibraryWindow::send_to_plugin);
    connect(cut_off_button, &QPushButton::clicked, this, [this] { host_.cut_off(); });
    connect(close_button, &QPushButton::clicked, this, [this] { close(); });
    // Every library change reported by the host, including one from a plug-in's result, refills
    // the list.
    connect(&host_, &PluginHost::library_changed, this, &LibraryWindow::rebuild);
    connect(&host_, &PluginHost::registry_changed, this, &LibraryWindow::fill_plugin_box);
    // While a plug-in runs the library's commands wait; "Cut off!" stays usable.
    connect(&host_, &PluginHost::waiting_changed, this, [this](bool waiting) {
        for (QWidget* w : std::initializer_list<QWidget*>{send_button, plugin_box, add_button, remove_button,
                                                           modify_button, add_group_button, browse_button,
                                                           close_button, list})
            w->setEnabled(!waiting);
        // "Send to layer" comes back only if its "armed" property is set. If it was armed, a wait
        // disables it and the end of the wait enables it again; if it was never armed, it stays
        // disabled.
        send_to_layer_button->setEnabled(!waiting && send_to_layer_button->property("armed").toBool());
    });
    rebuild();
}

// Signals are blocked so that clearing and refilling do not call row_clicked and overwrite the
// name and description fields. The selected_ row is made current again only if it still exists.
// After remove, for example, selected_ is -1 and no row is current.
void LibraryWindow::rebuild() {
    const QSignalBlocker block(list);
    list->clear();
    for (int i = 0; i < host_.library().size(); ++i) list->addItem(q(host_.library().row_text(i)));
    if (selected_ >= 0 && selected_ < list->count()) list->setCurrentRow(selected_);
}

// The choice is kept by position. Index 2 stays chosen if the refilled box has at least three
// entries; otherwise the first entry is current, or none if the registry is empty.
void LibraryWindow::fill_plugin_box() {
    const int keep = plugin_box->currentIndex();
    plugin_box->clear();
    for (const about_plug_in& e : host_.registry()) plugin_box->addItem(q(e.name));
    if (keep >= 0 && keep < plugin_box->count()) plugin_box->setCurrentIndex(keep);
}

// Does nothing without an active document. Otherwise it records which map of the layer the picture
// will replace and arms the button, which is enabled at once unless a plug-in is being waited for.
void LibraryWindow::open_for_layer(commands::PictureTarget target) {
    if (!window_.active_child()) return;
    target_ = target;
    send_to_layer_button->setProperty("armed", true);
    send_to_layer_button->setEnabled(!host_.waiting());
    show();
    raise();
    activateWindow();
}

// Leaves the armed state alone. A window that was hidden was disarmed by hideEvent, so "Send to
// layer" is on here only if the window was already open from a layer.
void LibraryWindow::open_from_menu() {
    show();
    raise();
    activateWindow();
}

// Refilled on every showing, before the dialog itself is shown.
void LibraryWindow::showEvent(QShowEvent* event) {
    fill_plugin_box();
    QDialog::showEvent(event);
}

void LibraryWindow::hideEvent(QHideEvent* event) {
    // Hidden by any means: "Send to layer" waits for the next opening from a layer.
    send_to_layer_button->setProperty("armed", false);
    send_to_layer_button->setEnabled(false);
    QDialog::hideEvent(event);
}

// The close box is refused while a plug-in is waited for; Esc goes through reject, which is
// refused in the same case.
void LibraryWindow::closeEvent(QCloseEvent* event) {
    if (host_.waiting()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void LibraryWindow::reject() {
    if (host_.waiting()) return;
    QDialog::reject();
}

// These fields are what Modify writes back and what Add and "Add group" give new entries.
void LibraryWindow::row_clicked(int row) {
    if (row < 0 || row >= host_.library().size()) return;
    selected_ = row;
    name->setText(q(host_.library().entries()[size_t(row)].name));
    description->setText(q(host_.library().entries()[size_t(row)].description));
}

// Loads the entry's file each time it runs. If loading fails, the user is offered removal, and
// remove acts on selected_, which was set to this row just above.
void LibraryWindow::preview(int row) {
    if (row < 0 || row >= host_.library().size()) return;
    selected_ = row;
    const elmnt& e = host_.library().entries()[size_t(row)];
    try {
        const Picture p = load_picture(e.image_file);
        // The picture size capped at 800 by 600, with 5 extra rows of height: a 1024x300 picture
        // asks for 800x305.
        const QSize client(std::min(800, p.rgb.width()), std::min(600, p.rgb.height() + 5));
        window_.preview_window()->show_picture(image_of(p.rgb), q(library_preview_caption(e.name)), client);
    } catch (const std::exception&) {
        if (window_.session().prompts.ask_yes_no("Confirm", kUnableToLoadLibraryFile)) remove();
    }
}

// A true result from add_file means an entry was added. On an exception the list is still rebuilt
// before the error shows, so it matches whatever the library now holds.
void LibraryWindow::add() {
    try {
        if (host_.library().add_file(s(path), s(name), s(description))) rebuild();
    } catch (const std::exception& e) {
        rebuild();
        window_.show_error(e);
    }
}

// Every chosen file goes to the library with the shared name and description. For each file that
// fails, the callback asks the user, and the yes/no answer goes back to the library. The list is
// rebuilt whether or not an exception ended the group.
void LibraryWindow::add_group() {
    const QStringList files = choose_group ? choose_group() : QStringList{};
    if (files.isEmpty()) return;
    std::vector<std::string> paths;
    for (const QString& f : files) paths.push_back(f.toStdString());
    Prompts& prompts = window_.session().prompts;
    try {
        host_.library().add_group(paths, s(name), s(description), [&prompts](const std::string& p) {
            return prompts.ask_yes_no("Confirm", library_group_error_question(p));
        });
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
    rebuild();
}

// Acts on selected_, not on the list's current row. selected_ becomes -1 even when removal threw,
// so afterwards no row is current and Remove and Modify do nothing until a row is clicked.
void LibraryWindow::remove() {
    if (selected_ < 0 || selected_ >= host_.library().size()) return;
    try {
        host_.library().remove(selected_);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
    selected_ = -1;
    rebuild();
}

// Writes the name and description fields into the selected_ entry; the list is rebuilt even after
// an error.
void LibraryWindow::modify() {
    if (selected_ < 0 || selected_ >= host_.library().size()) return;
    try {
        host_.library().modify(selected_, s(name), s(description));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
    rebuild();
}

// Reads the file name before hiding, and hiding disarms the button. The document check comes after
// hide, so the window goes away even when there is nothing to load into.
void LibraryWindow::send_to_layer() {
    const int row = list->currentRow();
    if (row < 0 || row >= host_.library().size()) return;
    selected_ = row;
    const std::string file = host_.library().entries()[size_t(row)].image_file;
    hide();
    if (!window_.active_child()) return;
    try {
        // command_layer takes the layer in the spin box and records it as the selected layer;
        // target_ picks its bitmap or its opacity map.
        window_.show_change(commands::load_library_picture(window_.session(), window_.command_layer(), target_, file));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

// Returns at once if the plug-in box has no valid choice. Changing a window flag hides the window
// in Qt, which is why show() follows each setWindowFlag call.
void LibraryWindow::send_to_plugin() {
    const int row = plugin_box->currentIndex();
    if (row < 0 || size_t(row) >= host_.registry().size()) return;
    // The window stays above the others while its plug-in runs.
    sending_ = true;
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    show();
    // The chosen library row is passed only when the list has a current row, and -1 otherwise.
    // After remove, for example, no row is current and -1 is sent.
    const int chosen = list->currentRow() >= 0 ? selected_ : -1;
    host_.send_library(chosen, row, s(parameters));
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    show();
    sending_ = false;
    // The list is refilled once send_library has returned.
    rebuild();
}

} // namespace vlr
