/*
 * Shows the active document's history as a list and forwards each button to a command on the
 * editor window's session. The list's current row is the step each command acts on, and the "last"
 * variants select the final row before delegating to the "selected" ones. Remove, Clear and Select
 * reload the lines through update_list only when their Change reports a history change. rebuild
 * also refreshes the steps caption and the Activate state and regenerates the document's lines
 * before copying them. Errors thrown by the commands are shown through the window.
 */
#include "velarium/ui/history_panel.h"

#include "velarium/canvas/history.h"
#include "velarium/commands/history_commands.h"
#include "velarium/document/clipboard.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"

#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace vlr {

HistoryPanel::HistoryPanel(EditorWindow& window, QWidget* parent) : QGroupBox("History", parent), window_(window) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);
    // Buttons are not auto-default, so Enter in an enclosing dialog does not click one of them.
    auto button = [this](const char* text) {
        auto* b = new QPushButton(text, this);
        b->setAutoDefault(false);
        return b;
    };
    list = new QListWidget(this);
    list->setFixedHeight(96);
    list->setFocusPolicy(Qt::ClickFocus);
    grid->addWidget(list, 0, 0, 1, 4);
    activate = button("Activate");
    // Activate is a toggle mirroring the document's recording flag; its toggled signal turns
    // recording on or off.
    activate->setCheckable(true);
    activate->setChecked(true);
    grid->addWidget(activate, 1, 0, 1, 2);
    fader_button = button("Fader");
    grid->addWidget(fader_button, 1, 2, 1, 2);
    undo_last_button = button("Undo/Redo Last Step (Ctrl+Z)");
    grid->addWidget(undo_last_button, 2, 0, 1, 4);
    undo_selected_button = button("Undo/Redo Selected");
    grid->addWidget(undo_selected_button, 3, 0, 1, 4);
    clear_button = button("Clear");
    grid->addWidget(clear_button, 4, 0, 1, 2);
    remove_button = button("Remove");
    grid->addWidget(remove_button, 4, 2, 1, 2);
    grid->addWidget(new QLabel("Preview:", this), 5, 0, 1, 2);
    preview_bitmap = button("Bitmap");
    grid->addWidget(preview_bitmap, 5, 2);
    preview_opacity = button("Opacity");
    grid->addWidget(preview_opacity, 5, 3);
    select_button = button("Select");
    grid->addWidget(select_button, 6, 0, 1, 2);
    // The caption keeps this text until rebuild sets it from history_caption of the active
    // document.
    steps_label = new QLabel("Store 10 steps.", this);
    grid->addWidget(steps_label, 6, 2, 1, 2);

    connect(activate, &QPushButton::toggled, this,
            [this](bool on) { commands::set_history_recording(window_.session(), on); });
    connect(undo_last_button, &QPushButton::clicked, this, &HistoryPanel::undo_last);
    connect(undo_selected_button, &QPushButton::clicked, this, &HistoryPanel::undo_selected);
    connect(fader_button, &QPushButton::clicked, this, &HistoryPanel::fader_selected);
    connect(clear_button, &QPushButton::clicked, this, &HistoryPanel::clear_all);
    connect(remove_button, &QPushButton::clicked, this, &HistoryPanel::remove_selected);
    connect(preview_bitmap, &QPushButton::clicked, this, [this] { preview(true); });
    connect(preview_opacity, &QPushButton::clicked, this, [this] { preview(false); });
    connect(select_button, &QPushButton::clicked, this, &HistoryPanel::select_depth);
}

void HistoryPanel::rebuild() {
    TMDIChild* child = window_.active_child();
    // Without an active child the list is emptied, but the caption and Activate keep their last
    // state.
    if (!child) {
        list->clear();
        return;
    }
    Document& doc = child->document();
    steps_label->setText(QString::fromStdString(history_caption(doc)));
    {
        // Blocking the signal keeps this sync from calling set_history_recording back on the
        // session.
        const QSignalBlocker block(activate);
        activate->setChecked(doc.history_recording);
    }
    // The lines are regenerated in the document first, because update_list only copies them into
    // the widget.
    rebuild_history_lines(doc);
    update_list();
}

void HistoryPanel::update_list() {
    // The selection survives the reload, clamped to the new count: row 7 with 5 lines becomes row
    // 4, and no selection (-1) stays none.
    const int row = list->currentRow();
    list->clear();
    TMDIChild* child = window_.active_child();
    if (!child) return;
    for (const std::string& line : child->document().history_lines) list->addItem(QString::fromStdString(line));
    if (row >= 0 && list->count() > 0) list->setCurrentRow(std::min(row, list->count() - 1));
}

void HistoryPanel::undo_last() {
    // On an empty list the current row stays -1 and undo_selected passes that on.
    if (list->count() > 0) list->setCurrentRow(list->count() - 1);
    undo_selected();
}

void HistoryPanel::undo_selected() {
    if (!window_.active_child()) return;
    const int row = list->currentRow();
    Change change;
    try {
        // The row is passed as it stands, -1 included; undo_step decides what it means and may
        // throw.
        change = commands::undo_step(window_.session(), row);
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    // A change with nothing to redraw leaves the window and the selection untouched.
    if (change.redraw == Change::Redraw::None) return;
    // The full redraw with the activation refresh; the panel shows the current layer as it now is.
    window_.show_change(change);
    // The old row is selected again, clamped to the list's new length.
    if (list->count() > 0) list->setCurrentRow(std::clamp(row, 0, list->count() - 1));
}

void HistoryPanel::fader_last() {
    if (list->count() > 0) list->setCurrentRow(list->count() - 1);
    fader_selected();
}

void HistoryPanel::fader_selected() {
    if (!window_.active_child()) return;
    const int row = list->currentRow();
    // Without a selection no fader is requested.
    if (row < 0) return;
    emit fader_requested(row);
}

void HistoryPanel::remove_selected() {
    // remove_step gets the current row as it stands, -1 included, and the list is reloaded only
    // when it reports a history change.
    if (commands::remove_step(window_.session(), list->currentRow()).history) update_list();
}

void HistoryPanel::clear_all() {
    if (commands::clear_steps(window_.session()).history) update_list();
}

void HistoryPanel::select_depth() {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    try {
        // The depth choice can end without a history change or throw; either way the caption and
        // list stay as they were.
        if (!commands::choose_history_depth(window_.session()).history) return;
    } catch (const std::exception& e) {
        window_.show_error(e);
        return;
    }
    // The caption is rewritten because the depth it states has changed, then the lines are
    // reloaded.
    steps_label->setText(QString::fromStdString(history_caption(child->document())));
    update_list();
}

void HistoryPanel::preview(bool bitmap) {
    TMDIChild* child = window_.active_child();
    if (!child) return;
    const Document& doc = child->document();
    const int row = list->currentRow();
    // The list row indexes doc.history directly, so the lines must stay in the order of the
    // entries; a row out of range does nothing.
    if (row < 0 || row >= int(doc.history.size())) return;
    const layer_history& e = doc.history[size_t(row)];
    QImage picture;
    // Bitmap shows the entry's map picture and Opacity a grey picture; an absent or empty map
    // leaves the picture null and nothing opens.
    if (bitmap) {
        if (const auto m = history_preview_bitmap(e); m && !m->empty()) picture = picture_of_map(*m);
    } else if (const auto m = history_preview_opacity(e); m && !m->empty()) {
        picture = picture_of_grey(*m);
    }
    if (picture.isNull()) return;
    // The requested size is the picture's held to at most 800 x 600: a 1200 x 500 picture asks for
    // 800 x 500.
    window_.preview_window()->show_picture(picture, QString::fromStdString(history_preview_caption(e)),
                                         QSize(std::min(picture.width(), 800), std::min(picture.height(), 600)));
}

} // namespace vlr
