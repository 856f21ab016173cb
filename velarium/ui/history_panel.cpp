#include "velarium/ui/history_panel.h"

#include "velarium/canvas/history.h"
#include "velarium/document/clipboard.h"
#include "velarium/ui/fader_dialog.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"

#include <QAction>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>

namespace vlr {

namespace {

constexpr const char* kConfirmTitle = "Confirm";
constexpr const char* kClearQuestion = "Are you sure you want to delete the entire surface history?";

} // namespace

HistoryPanel::HistoryPanel(TMainForm& form, QWidget* parent) : QGroupBox("History", parent), form_(form) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 4, 4, 4);
    grid->setSpacing(2);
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
    steps_label = new QLabel("Store 10 steps.", this);
    grid->addWidget(steps_label, 6, 2, 1, 2);

    connect(activate, &QPushButton::toggled, this, [this](bool on) {
        if (TMDIChild* child = form_.active_child()) child->document().history_recording = on;
    });
    connect(undo_last_button, &QPushButton::clicked, this, &HistoryPanel::undo_last);
    connect(undo_selected_button, &QPushButton::clicked, this, &HistoryPanel::undo_selected);
    connect(fader_button, &QPushButton::clicked, this, &HistoryPanel::fader_selected);
    connect(clear_button, &QPushButton::clicked, this, &HistoryPanel::clear_all);
    connect(remove_button, &QPushButton::clicked, this, &HistoryPanel::remove_selected);
    connect(preview_bitmap, &QPushButton::clicked, this, [this] { preview(true); });
    connect(preview_opacity, &QPushButton::clicked, this, [this] { preview(false); });
    connect(select_button, &QPushButton::clicked, this, &HistoryPanel::select_depth);
}

void HistoryPanel::connect_menu() {
    if (menu_connected_) return;
    QAction* undo = form_.action("Undo");
    QAction* fader = form_.action("Fader");
    if (!undo || !fader) return;
    connect(undo, &QAction::triggered, this, &HistoryPanel::undo_last);
    connect(fader, &QAction::triggered, this, &HistoryPanel::fader_last);
    menu_connected_ = true;
}

void HistoryPanel::rebuild() {
    TMDIChild* child = form_.active_child();
    if (!child) {
        list->clear();
        return;
    }
    Document& doc = child->document();
    steps_label->setText(QString::fromStdString(history_caption(doc)));
    {
        const QSignalBlocker block(activate);
        activate->setChecked(doc.history_recording);
    }
    rebuild_history_lines(doc);
    update_list();
}

void HistoryPanel::update_list() {
    const int row = list->currentRow();
    list->clear();
    TMDIChild* child = form_.active_child();
    if (!child) return;
    for (const std::string& line : child->document().history_lines) list->addItem(QString::fromStdString(line));
    if (row >= 0 && list->count() > 0) list->setCurrentRow(std::min(row, list->count() - 1));
}

void HistoryPanel::undo_last() {
    if (list->count() > 0) list->setCurrentRow(list->count() - 1);
    undo_selected();
}

void HistoryPanel::undo_selected() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    const int row = list->currentRow();
    if (row < 0 || row >= int(doc.history.size())) return;
    UndoOutcome outcome = UndoOutcome::Nothing;
    try {
        outcome = undo_history_entry(
            doc, row, [this] { return form_.prompts().ask_yes_no(kConfirmTitle, kRestoreLayerQuestion); });
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    if (outcome == UndoOutcome::Restored) update_list();
    if (outcome != UndoOutcome::Nothing) form_.mark_modified();
    after_undo(row);
}

void HistoryPanel::after_undo(int row) {
    // The full redraw with the activation refresh; the panel shows the current layer as it now is.
    if (!form_.refresh()) form_.activation_refresh();
    if (TMDIChild* child = form_.active_child(); child && !child->document().empty())
        form_.layer_double_clicked(std::clamp(child->document().current_layer, 0, int(child->document().layers.size()) - 1));
    if (list->count() > 0) list->setCurrentRow(std::clamp(row, 0, list->count() - 1));
}

void HistoryPanel::fader_last() {
    if (list->count() > 0) list->setCurrentRow(list->count() - 1);
    fader_selected();
}

void HistoryPanel::fader_selected() {
    if (!form_.active_child()) return;
    const int row = list->currentRow();
    if (row < 0) return;
    form_.fader_dialog()->start(row);
}

void HistoryPanel::remove_selected() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    const int row = list->currentRow();
    if (!remove_history_entry(child->document(), row)) return;
    update_list();
}

void HistoryPanel::clear_all() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    if (!form_.prompts().ask_yes_no(kConfirmTitle, kClearQuestion)) return;
    clear_history(child->document());
    update_list();
}

void HistoryPanel::select_depth() {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    Document& doc = child->document();
    const auto text = form_.prompts().ask_text("Maximum steps in history", "Please insert maximum number of steps in history:",
                                               std::to_string(doc.history_depth + 1));
    if (!text) return;
    int32_t depth = 0;
    try {
        depth = parse_history_depth(*text);
    } catch (const std::exception& e) {
        form_.show_error(e);
        return;
    }
    // Asked only when entries will really go, with their real number.
    const int erased = history_entries_erased_by_depth(doc, depth);
    if (erased > 0 && !form_.prompts().ask_yes_no(kConfirmTitle, history_depth_question(erased))) return;
    set_history_depth(doc, depth);
    steps_label->setText(QString::fromStdString(history_caption(doc)));
    update_list();
}

void HistoryPanel::preview(bool bitmap) {
    TMDIChild* child = form_.active_child();
    if (!child) return;
    const Document& doc = child->document();
    const int row = list->currentRow();
    if (row < 0 || row >= int(doc.history.size())) return;
    const layer_history& e = doc.history[size_t(row)];
    QImage picture;
    if (bitmap) {
        if (const auto m = history_preview_bitmap(e); m && !m->empty()) picture = picture_of_map(*m);
    } else if (const auto m = history_preview_opacity(e); m && !m->empty()) {
        picture = picture_of_grey(*m);
    }
    if (picture.isNull()) return;
    form_.preview_window()->show_picture(picture, QString::fromStdString(history_preview_caption(e)),
                                         QSize(std::min(picture.width(), 800), std::min(picture.height(), 600)));
}

} // namespace vlr
