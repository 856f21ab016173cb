/*
 * Lets the user type a width and a height for a new surface and shows their pixel count as they
 * type. It stays open after "OK" and sends the two texts unchecked in ok_clicked for its owner to
 * use.
 */
#include "velarium/ui/new_surface_dialog.h"

#include "velarium/document/document.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vlr {

// A tool window that is not modal, so the main window stays usable while it is open.
NewSurfaceDialog::NewSurfaceDialog(QWidget* parent) : QWidget(parent, Qt::Tool) {
    setWindowTitle("New surface");
    width_ = new QLineEdit("800", this);
    height_ = new QLineEdit("600", this);
    // The starting text has to agree with the default fields (800 x 600 = 480000), because
    // update_pixels only runs when a field's text changes.
    pixels_ = new QLabel("Pixels: 480000", this);
    ok_ = new QPushButton("OK", this);
    cancel_ = new QPushButton("Cancel", this);
    ok_->setDefault(true);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Width:", this), 0, 0);
    grid->addWidget(width_, 0, 1);
    grid->addWidget(new QLabel("Height:", this), 1, 0);
    grid->addWidget(height_, 1, 1);
    grid->addWidget(pixels_, 2, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(width_, &QLineEdit::textChanged, this, &NewSurfaceDialog::update_pixels);
    connect(height_, &QLineEdit::textChanged, this, &NewSurfaceDialog::update_pixels);
    const auto ok = [this] { emit ok_clicked(width_->text(), height_->text()); };
    connect(ok_, &QPushButton::clicked, this, ok);
    // Enter in either field counts as "OK", just as the button does.
    connect(width_, &QLineEdit::returnPressed, this, ok);
    connect(height_, &QLineEdit::returnPressed, this, ok);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
}

// The label comes from new_surface_pixels_label, which is given both fields as typed.
void NewSurfaceDialog::update_pixels() {
    // Text that is not a number leaves the label as it was.
    if (const auto label = new_surface_pixels_label(width_->text().toStdString(), height_->text().toStdString()))
        pixels_->setText(QString::fromStdString(*label));
}

// Escape closes the dialog like "Cancel". Every other key is passed to the base widget.
void NewSurfaceDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace vlr
