/*
 * Builds the "Plug-ins" group. The buttons pass the list's current row to PluginHost, which does
 * the range checks. The host's registry_changed and choice_changed signals both call rebuild.
 * rebuild refills the list from the registry and then selects and names the active document's
 * plug-in.
 */
#include "velarium/ui/plugins_group.h"

#include "plugkit/qt_text.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/plugin_host.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace vlr {

using plugkit::q;

PluginsGroup::PluginsGroup(EditorWindow& window, PluginHost& host, QWidget* parent)
    : QGroupBox("Plug-ins", parent), window_(window), host_(host) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    list = new QListWidget(this);
    list->setMinimumHeight(60);
    list->setMaximumHeight(84);
    list->setToolTip("The registered plug-in programs; double-click one to send to it");
    layout->addWidget(list);
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    add_button = new QPushButton("Add", this);
    add_button->setToolTip("Register a plug-in program");
    remove_button = new QPushButton("Remove", this);
    remove_button->setToolTip("Remove the selected plug-in from the list");
    about_button = new QPushButton("About", this);
    about_button->setToolTip("Name, description and path of the selected plug-in");
    select_button = new QPushButton("Select", this);
    select_button->setToolTip("Make the selected plug-in the one this document sends to");
    // The four buttons share one grid row, in columns 0 to 3, with the same fixed height and
    // padding.
    QPushButton* all[4] = {add_button, remove_button, about_button, select_button};
    for (int i = 0; i < 4; ++i) {
        all[i]->setFixedHeight(22);
        all[i]->setStyleSheet("padding: 1px 2px;");
        buttons->addWidget(all[i], 0, i);
    }
    layout->addLayout(buttons);
    name_label = new QLabel("Name: ", this);
    layout->addWidget(name_label);

    connect(add_button, &QPushButton::clicked, this, [this] { host_.add_plugin(); });
    // currentRow is -1 when nothing is selected. remove_plugin and about_plugin ignore that
    // through their own range checks.
    connect(remove_button, &QPushButton::clicked, this, [this] { host_.remove_plugin(list->currentRow()); });
    connect(about_button, &QPushButton::clicked, this, [this] { host_.about_plugin(list->currentRow()); });
    connect(select_button, &QPushButton::clicked, this, &PluginsGroup::select_clicked);
    // A double-click takes the same path as "Select", so it also only changes the active
    // document's choice.
    connect(list, &QListWidget::itemDoubleClicked, this, &PluginsGroup::select_clicked);
    connect(&host_, &PluginHost::registry_changed, this, &PluginsGroup::rebuild);
    connect(&host_, &PluginHost::choice_changed, this, &PluginsGroup::rebuild);
}

void PluginsGroup::select_clicked() {
    // Nothing is selected, so there is no row to hand to the host.
    if (list->currentRow() < 0) return;
    host_.select_plugin(list->currentRow());
}

void PluginsGroup::rebuild() {
    // clear() drops the current row, so it is saved first for the case with no document.
    const int keep = list->currentRow();
    list->clear();
    for (const about_plug_in& e : host_.registry()) list->addItem(q(e.name));
    const Document* doc = window_.session().document;
    if (!doc) {
        // With no document, the previous row is restored only if it still exists after the refill.
        // The name label is left as it was.
        if (keep >= 0 && keep < list->count()) list->setCurrentRow(keep);
        return;
    }
    const int32_t choice = doc->current_plugin;
    // With a document, its stored choice decides the selection, and only a valid choice is
    // selected. The label is set from plugin_label even when the choice is invalid.
    if (valid_plugin_choice(host_.registry(), choice)) list->setCurrentRow(choice);
    name_label->setText(q(plugin_label(host_.registry(), choice)));
}

} // namespace vlr
