/*
 * Builds a tool window that stays on top and lists the presets, with heading rows in bold. Below
 * the list, a read-only pane shows the intro text until an item with a description is chosen.
 * "Apply", a double-click or a plain click on ">>" runs the current item through run_preset with
 * the host. Holding ">>" opens a menu whose entries call the callbacks from MenuActions. Failures
 * go to `failed_`, and `applied` runs after every attempt that reaches run_preset.
 */
#include "velarium/ui/presets_window.h"

#include <QBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

namespace vlr {

// has_document and failed may be empty. apply checks each one before calling it.
PresetsWindow::PresetsWindow(PresetHost& host, std::function<bool()> has_document,
                             std::function<void(const std::exception&)> failed, MenuActions actions, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), host_(host), has_document_(std::move(has_document)),
      failed_(std::move(failed)) {
    setWindowTitle("RaraVAD");
    auto* layout = new QVBoxLayout(this);
    list = new QListWidget(this);
    for (const std::string& item : preset_items()) {
        auto* row = new QListWidgetItem(QString::fromStdString(item), list);
        // Only the font changes for heading rows; they are still ordinary, selectable list items.
        if (preset_is_heading(item)) {
            QFont f = row->font();
            f.setBold(true);
            row->setFont(f);
        }
    }
    list->setMinimumHeight(260);
    layout->addWidget(list, 1);
    description = new QPlainTextEdit(this);
    description->setReadOnly(true);
    description->setFixedHeight(110);
    QStringList intro;
    for (const std::string& line : preset_intro_lines()) intro << QString::fromStdString(line);
    // The intro lines are joined with newlines into the pane's starting text.
    description->setPlainText(intro.join('\n'));
    layout->addWidget(description);
    auto* buttons = new QHBoxLayout;
    apply_button = new QPushButton("Apply", this);
    more_button = new QToolButton(this);
    more_button->setText(">>");
    more_button->setToolTip("Apply, or (hold the button) open a settings window");
    menu = new QMenu(more_button);
    // The helper captures by reference and is used only inside the constructor. Each action's slot
    // keeps its own copy of fn, so the callback outlives the constructor. An empty callback makes
    // its menu entry do nothing.
    auto add = [&](const char* text, const std::function<void()>& fn) {
        QAction* a = menu->addAction(text);
        connect(a, &QAction::triggered, this, [fn] {
            if (fn) fn();
        });
    };
    add("Select color (constant color)", actions.select_colour);
    add("Load texture", actions.load_texture);
    add("Load texture from layer", actions.load_texture_from_layer);
    add("Load IFS file", actions.load_ifs);
    add("Load gradient", actions.load_gradient);
    menu->addSeparator();
    add("Shape settings", actions.shape_settings);
    add("Gradient settings", actions.gradient_settings);
    add("Brush settings", actions.brush_settings);
    add("Spray settings", actions.spray_settings);
    add("Effects", actions.effects);
    // A click applies; holding the button down opens the menu.
    more_button->setMenu(menu);
    more_button->setPopupMode(QToolButton::DelayedPopup);
    // Shows kNoLastPreset until set_last_preset gives it a name.
    last_label = new QLabel(kNoLastPreset, this);
    last_label->setToolTip("Last used tool");
    buttons->addWidget(apply_button);
    buttons->addWidget(more_button);
    buttons->addWidget(last_label, 1);
    layout->addLayout(buttons);
    connect(list, &QListWidget::itemClicked, this, [this] { item_clicked(); });
    // Clicks and keyboard moves both refresh the description.
    connect(list, &QListWidget::currentRowChanged, this, [this] { item_clicked(); });
    connect(list, &QListWidget::itemDoubleClicked, this, [this] { apply(); });
    connect(apply_button, &QPushButton::clicked, this, [this] { apply(); });
    // A short click on ">>" applies, the same as "Apply".
    connect(more_button, &QToolButton::clicked, this, [this] { apply(); });
    resize(230, 470);
}

void PresetsWindow::item_clicked() {
    const QListWidgetItem* item = list->currentItem();
    if (!item) return;
    // Items with no description (nullopt) leave the pane's previous text in place.
    if (const std::optional<std::string> text = preset_description(item->text().toStdString()))
        description->setPlainText(QString::fromStdString(*text));
}

QString PresetsWindow::description_text() const { return description->toPlainText(); }

void PresetsWindow::set_last_preset(const QString& name) { last_label->setText(name); }

void PresetsWindow::apply() {
    const QListWidgetItem* item = list->currentItem();
    // With no current item, an empty has_document_ or no open document, this returns before
    // `applied` is called.
    if (!item || !has_document_ || !has_document_()) return;
    try {
        run_preset(item->text().toStdString(), host_);
    } catch (const std::exception& e) {
        if (failed_) failed_(e);
    }
    // `applied`, when set, runs after run_preset whether or not it threw.
    if (applied) applied();
}

} // namespace vlr
