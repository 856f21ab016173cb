/*
 * Builds a tool window with four formula fields, one each for red, green, blue and opacity, plus
 * Apply and Close buttons. Apply only emits apply_clicked, and whoever listens then reads
 * params(), which pairs each field's current text with its channel's parameter key.
 */
#include "velarium/ui/advanced_dialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vlr {

AdvancedDialog::AdvancedDialog(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("... advanced");
    auto* group = new QGroupBox("Punctual", this);
    auto* form = new QFormLayout(group);
    const char* labels[4] = {"R:", "G:", "B:", "\u03B1:"};
    // Each field starts as the variable that the group's tooltip gives for its own channel.
    const char* defaults[4] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) {
        fields_[i] = new QLineEdit(defaults[i], group);
        fields_[i]->setMinimumWidth(260);
        form->addRow(QString::fromUtf8(labels[i]), fields_[i]);
    }
    fields_[3]->setToolTip("Opacity");
    group->setToolTip("a, b, c: red, green, blue; d: opacity; x, y: position across the layer; all in [0,1]");
    apply_ = new QPushButton("Apply", this);
    close_ = new QPushButton("Close", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(apply_);
    buttons->addWidget(close_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
    connect(apply_, &QPushButton::clicked, this, &AdvancedDialog::apply_clicked);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

void AdvancedDialog::keyPressEvent(QKeyEvent* event) {
    // Escape closes the window, as it does a dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

std::vector<ParamText> AdvancedDialog::params() const {
    const char* keys[4] = {"r", "g", "b", "a"};
    std::vector<ParamText> p;
    // The keys follow field order, so fields_[i] must stay the field of the channel keys[i].
    for (int i = 0; i < 4; ++i) p.emplace_back(keys[i], fields_[i]->text().toStdString());
    return p;
}

} // namespace vlr
