/*
 * A tool window for ten temporary surface slots, each one able to hold a bitmap copied from or
 * pasted into the active document, saved to a file or loaded from one. Every document command goes
 * through command(): it reads the option toggles into surfaces_.options, runs the command on the
 * main window's session and passes the returned Change to the main window, so a command is only
 * run while a document is active. "Save", "Load" and "Remove" act on the current slot directly,
 * without a document. Choosing a slot only changes which slot surfaces_ works on, and the window
 * title names it.
 */
#include "velarium/ui/temporary_surfaces_window.h"

#include "velarium/document/clipboard.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"

#include <QButtonGroup>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vlr {

namespace {

// Makes a checkable tool button, already down when `down` is set, owned by `parent` and not yet
// placed in a layout.
QToolButton* toggle(const QString& text, QWidget* parent, bool down = false) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setCheckable(true);
    b->setChecked(down);
    return b;
}

// Buttons of which at most one is down (possibly none): pressing one releases the others.
void at_most_one(std::initializer_list<QToolButton*> buttons) {
    // The lambdas below capture this copy by value, so each one still holds the full list after
    // the initializer_list it came from has gone.
    const std::vector<QToolButton*> all(buttons);
    for (QToolButton* b : all)
        QObject::connect(b, &QToolButton::toggled, b, [b, all](bool on) {
            // Only the press that turns a button on releases the others. Pressing the button that
            // is already down turns it off and leaves every button up; read_options then reads
            // None.
            if (!on) return;
            for (QToolButton* other : all)
                if (other != b) other->setChecked(false);
        });
}

} // namespace

TemporarySurfacesWindow::TemporarySurfacesWindow(EditorWindow& window, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), window_(window) {
    setWindowTitle("Temporary surfaces");
    auto* row = new QHBoxLayout(this);
    auto* main = new QWidget(this);
    auto* grid = new QGridLayout(main);
    grid->setContentsMargins(0, 0, 0, 0);
    // The slot buttons have a grid of their own, spanning rows 0–1 and columns 0–4 of the main
    // grid, above the command buttons.
    auto* slot_rows = new QGridLayout;
    slot_rows->setSpacing(4);
    grid->addLayout(slot_rows, 0, 0, 2, 5);
    auto* slot_group = new QButtonGroup(this);
    // Exactly one slot is down at a time: slot 1 at the start, and a click on the down slot keeps
    // it down.
    slot_group->setExclusive(true);
    for (int i = 0; i < commands::TemporarySurfaces::kSlots; ++i) {
        slot_buttons[i] = toggle(QString::number(i + 1), main, i == 0);
        slot_buttons[i]->setFixedWidth(30);
        slot_group->addButton(slot_buttons[i], i);
        // Five per row: index 7 (caption "8") goes to row 7/5 = 1, column 7%5 = 2.
        slot_rows->addWidget(slot_buttons[i], i / 5, i % 5);
        connect(slot_buttons[i], &QToolButton::clicked, this, [this, i] { slot_clicked(i); });
    }
    auto button = [&](const char* text, int r, int c) {
        auto* b = new QPushButton(text, main);
        // Left-hand buttons start at column 0 and span 3 columns. Right-hand buttons start at
        // column 3 and span 2, so each pair fills the five columns of the slot grid.
        grid->addWidget(b, r, c, 1, c == 0 ? 3 : 2);
        return b;
    };
    copy_bitmap = button("Copy Bitmap", 2, 0);
    paste_bitmap = button("Paste Bitmap", 2, 3);
    copy_opacity = button("Copy opacity", 3, 0);
    paste_opacity = button("Paste opacity", 3, 3);
    copy_selection = button("Copy Selection", 4, 0);
    paste_selection = button("Paste Selection", 4, 3);
    copy_surface = button("Copy Surface", 5, 0);
    visualize = button("Visualize", 5, 3);
    save = button("Save", 6, 0);
    load = button("Load", 6, 3);
    remove = button("Remove", 7, 0);
    options = button("Options >>", 7, 3);
    row->addWidget(main);

    option_column = new QWidget(this);
    auto* oc = new QVBoxLayout(option_column);
    oc->setContentsMargins(0, 0, 0, 0);
    selection_opacity = toggle("Copy with selection opacity", option_column);
    layer_opacity = toggle("Copy with layer opacity", option_column);
    opacity_view = toggle("Opacity visualization", option_column);
    for (QToolButton* b : {selection_opacity, layer_opacity, opacity_view}) oc->addWidget(b);
    // Adds a labelled row of toggles to the option column. They are appended to `made` in the
    // order given, so pb[0] is "24" and po[2] is "32".
    auto bits = [&](const char* caption, std::initializer_list<std::pair<const char*, bool>> items,
                    std::vector<QToolButton*>& made) {
        auto* line = new QHBoxLayout;
        line->addWidget(new QLabel(caption, option_column));
        for (const auto& [text, down] : items) {
            made.push_back(toggle(text, option_column, down));
            line->addWidget(made.back());
        }
        oc->addLayout(line);
    };
    std::vector<QToolButton*> pb, po;
    bits("Paste bitmap:", {{"24", false}, {"32", true}}, pb);
    bits("Paste opacity:", {{"8", true}, {"24", false}, {"32", false}}, po);
    paste_bitmap_24 = pb[0], paste_bitmap_32 = pb[1];
    paste_opacity_8 = po[0], paste_opacity_24 = po[1], paste_opacity_32 = po[2];
    at_most_one({paste_bitmap_24, paste_bitmap_32});
    at_most_one({paste_opacity_8, paste_opacity_24, paste_opacity_32});
    oc->addStretch(1);
    row->addWidget(option_column);
    // The option column starts hidden; options_clicked shows and hides it.
    option_column->hide();
    setWindowTitle("Temporary surfaces");

    ask_save_name = [this]() -> std::optional<std::pair<std::string, bool>> {
        const QString bits24 = "Bitmaps 24 bit (*.bmp)", bits32 = "Bitmaps 32 bit (*.bmp)";
        // The filter entry is both an input and an output of getSaveFileName, so the dialog opens
        // on the 32-bit filter and `chosen` then holds the filter the user left selected.
        QString chosen = bits32;
        const QString name = QFileDialog::getSaveFileName(this, "Save", QString(), bits24 + ";;" + bits32, &chosen);
        if (name.isEmpty()) return std::nullopt;
        return std::pair{name.toStdString(), chosen == bits32};
    };

    connect(copy_bitmap, &QPushButton::clicked, this, [this] {
        command([this](Session& s) {
            // The copy's result is not used; the command reports Change::nothing() to show_change.
            surfaces_.copy_bitmap(s, window_.command_layer());
            return Change::nothing();
        });
    });
    connect(copy_opacity, &QPushButton::clicked, this, [this] {
        command([this](Session& s) {
            surfaces_.copy_opacity(s, window_.command_layer());
            return Change::nothing();
        });
    });
    connect(copy_surface, &QPushButton::clicked, this, [this] {
        command([this](Session& s) {
            surfaces_.copy_surface(s, window_.command_layer());
            return Change::nothing();
        });
    });
    connect(copy_selection, &QPushButton::clicked, this, [this] {
        command([this](Session& s) {
            // Copy Selection and Paste Selection work on the session's selected layer, not on
            // window_.command_layer().
            surfaces_.copy_selection(s, s.state.selected_layer);
            return Change::nothing();
        });
    });
    connect(paste_bitmap, &QPushButton::clicked, this,
            [this] { command([this](Session& s) { return surfaces_.paste_bitmap(s, window_.command_layer()); }); });
    connect(paste_opacity, &QPushButton::clicked, this,
            [this] { command([this](Session& s) { return surfaces_.paste_opacity(s, window_.command_layer()); }); });
    connect(paste_selection, &QPushButton::clicked, this,
            [this] { command([this](Session& s) { return surfaces_.paste_selection(s, s.state.selected_layer); }); });
    connect(save, &QPushButton::clicked, this, &TemporarySurfacesWindow::save_clicked);
    connect(load, &QPushButton::clicked, this, &TemporarySurfacesWindow::load_clicked);
    // Not sent through command(): it runs with no active document and without reading the options.
    connect(remove, &QPushButton::clicked, this, [this] { surfaces_.remove(); });
    connect(visualize, &QPushButton::clicked, this, &TemporarySurfacesWindow::visualize_clicked);
    connect(options, &QPushButton::clicked, this, &TemporarySurfacesWindow::options_clicked);
}

void TemporarySurfacesWindow::read_options() {
    commands::TemporaryOptions& o = surfaces_.options;
    o.selection_opacity = selection_opacity->isChecked();
    o.layer_opacity = layer_opacity->isChecked();
    o.opacity_visualization = opacity_view->isChecked();
    // The order of the tests decides the result if both were down. at_most_one keeps that from
    // happening, so None means both are up.
    o.paste_bitmap = paste_bitmap_24->isChecked()   ? commands::PasteBitmapBits::Bits24
                     : paste_bitmap_32->isChecked() ? commands::PasteBitmapBits::Bits32
                                                    : commands::PasteBitmapBits::None;
    o.paste_opacity = paste_opacity_8->isChecked()    ? commands::PasteOpacityBits::Bits8
                      : paste_opacity_24->isChecked() ? commands::PasteOpacityBits::Bits24
                      : paste_opacity_32->isChecked() ? commands::PasteOpacityBits::Bits32
                                                      : commands::PasteOpacityBits::None;
}

void TemporarySurfacesWindow::slot_clicked(int index) {
    // The title becomes whatever string choose() returns for the new slot.
    setWindowTitle(QString::fromStdString(surfaces_.choose(index)));
}

void TemporarySurfacesWindow::command(const std::function<Change(Session&)>& fn) {
    // With no active document the click does nothing: no options are read and no error is shown.
    if (!window_.active_child()) return;
    // The toggles are read at the moment of each command, so a change in the option column takes
    // effect at the next click.
    read_options();
    try {
        window_.show_change(fn(window_.session()));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void TemporarySurfacesWindow::save_clicked() {
    // An empty slot has nothing to save, so no dialog opens.
    if (!surfaces_.slot().loaded) return;
    const auto answer = ask_save_name();
    if (!answer) return;
    try {
        // answer->second is true when the 32-bit filter was left selected.
        surfaces_.save(answer->first, answer->second);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void TemporarySurfacesWindow::load_clicked() {
    const std::string name = window_.session().prompts.open_file_name(
        "Open", "Pictures (*.bmp *.jpg *.jpeg *.png *.gif *.tif *.tiff *.webp *.ico);;All files (*)");
    // An empty name means the dialog was cancelled.
    if (name.empty()) return;
    try {
        surfaces_.load(name);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void TemporarySurfacesWindow::visualize_clicked() {
    PreviewWindow* p = window_.preview_window();
    if (!p) return;
    read_options();
    // The slot number is shown one-based: current() == 2 gives "Preview surface - ST[3]".
    const QString caption = QString("Preview surface - ST[%1]").arg(surfaces_.current() + 1);
    const surff& sl = surfaces_.slot();
    if (!sl.loaded) {
        // An empty slot keeps the preview's picture: only the caption changes.
        if (p->image().isNull()) {
            p->setWindowTitle(caption);
            p->show();
        } else {
            // The preview is shown at no more than 800×600. A 1024×400 image gives 800×400.
            p->show_picture(p->image(), caption,
                            QSize(std::min(800, p->image().width()), std::min(600, p->image().height())));
        }
        return;
    }
    // The slot is shown through surfaces_.visualization(), read after read_options so that
    // "Opacity visualization" applies.
    p->show_picture(picture_of_map(surfaces_.visualization()), caption,
                    QSize(std::min(800, sl.width), std::min(600, sl.height)));
}

void TemporarySurfacesWindow::options_clicked() {
    // The option column shows at a width of 500 and hides at 335.
    if (option_column->isVisible()) {
        option_column->hide();
        options->setText("Options >>");
        // Resizes the window to fit the layout with the option column shown or hidden.
        adjustSize();
    } else {
        option_column->show();
        options->setText("Options<<");
        adjustSize();
    }
}

} // namespace vlr
