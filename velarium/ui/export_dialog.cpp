/*
 * The dialog keeps its own copy of a surface handed in by export_surface and saves it as BMP, PNG
 * or JPEG. export_surface shows the window and calls format_clicked, which either shows the plain
 * bitmap with the JPEG settings disabled (BMP, PNG) or runs preview_clicked. preview_clicked
 * encodes the bitmap as JPEG through a file in the dialog's temporary folder, keeps the encoded
 * bytes and shows the decoded picture with its size. save_clicked writes those kept bytes, or the
 * BMP or PNG encoding of the shown picture, so the file matches what the preview shows.
 */
#include "velarium/ui/export_dialog.h"

#include "velarium/document/clipboard.h"
#include "velarium/ui/editor_window.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

namespace vlr {

ExportDialog::ExportDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Export Rendered Surface");
    setModal(false);

    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left);

    auto* formats = new QGroupBox(this);
    auto* formats_layout = new QVBoxLayout(formats);
    bmp_ = new QRadioButton("Bitmap [24bit] (*.bmp)", formats);
    jpeg_ = new QRadioButton("JPEG (*.jpg)", formats);
    png_ = new QRadioButton("PNG (*.png)", formats);  // lossless, beside the two classic formats
    // JPEG is the starting choice, so the first export_surface ends in a JPEG preview.
    jpeg_->setChecked(true);
    // Room for the byte count "Export..." writes into the BMP caption.
    bmp_->setMinimumWidth(QRadioButton(QString::fromStdString(bmp_choice_caption(50000, 50000))).sizeHint().width());
    for (QRadioButton* b : {bmp_, jpeg_, png_}) {
        formats_layout->addWidget(b);
        // Every format choice goes through format_clicked, which switches between the plain bitmap
        // and the JPEG preview.
        connect(b, &QRadioButton::clicked, this, &ExportDialog::format_clicked);
    }
    left->addWidget(formats);

    settings_ = new QGroupBox("JPEG Settings", this);
    auto* s = new QVBoxLayout(settings_);
    quality_label_ = new QLabel("JPEG Quality: 80", settings_);
    quality_ = new QSlider(Qt::Horizontal, settings_);
    quality_->setRange(1, 100);
    quality_->setTickInterval(5);
    quality_->setTickPosition(QSlider::TicksBelow);
    quality_->setValue(80);
    size_label_ = new QLabel("Exact size:", settings_);
    progressive_ = new QCheckBox("Progressive", settings_);
    grey_ = new QCheckBox("Monocrom (greyshade)", settings_);
    auto_preview_ = new QCheckBox("Auto-preview", settings_);
    s->addWidget(quality_label_);
    s->addWidget(quality_);
    s->addWidget(size_label_);
    s->addWidget(progressive_);
    s->addWidget(grey_);
    s->addWidget(auto_preview_);
    left->addWidget(settings_);
    // Connected after setValue(80), so the starting value does not run quality_changed; the label
    // was given its text "80" directly.
    connect(quality_, &QSlider::valueChanged, this, &ExportDialog::quality_changed);
    // Progressive and Monocrom re-encode the preview at once, whether or not Auto-preview is
    // checked.
    connect(progressive_, &QCheckBox::clicked, this, &ExportDialog::preview_clicked);
    connect(grey_, &QCheckBox::clicked, this, &ExportDialog::preview_clicked);

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton("Save", this);
    close_ = new QPushButton("Close", this);
    preview_button_ = new QPushButton("Preview", this);
    for (QPushButton* b : {save_, close_, preview_button_}) {
        // With auto-default off, no button becomes the dialog's default, so Enter does not press
        // Save, Close or Preview.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    left->addLayout(buttons);
    left->addStretch(1);
    connect(save_, &QPushButton::clicked, this, &ExportDialog::save_clicked);
    // Close only hides the dialog; it and its temporary folder stay for the next export.
    connect(close_, &QPushButton::clicked, this, &ExportDialog::hide);
    connect(preview_button_, &QPushButton::clicked, this, &ExportDialog::preview_clicked);

    preview_scroll_ = new QScrollArea(this);
    preview_image_ = new QLabel(preview_scroll_);
    preview_image_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview_scroll_->setWidget(preview_image_);
    preview_scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    preview_scroll_->setFixedSize(520, 420);
    root->addWidget(preview_scroll_);

    // The window is fixed at its layout's size; larger pictures scroll inside the 520 by 420
    // preview area.
    setFixedSize(sizeHint());
}

// Any state in which neither BMP nor PNG is checked counts as JPEG.
ExportFormat ExportDialog::format() const {
    if (bmp_->isChecked()) return ExportFormat::Bmp;
    if (png_->isChecked()) return ExportFormat::Png;
    return ExportFormat::Jpeg;
}

void ExportDialog::export_surface(const RgbMap& surface, int32_t surface_width, int32_t surface_height) {
    // The new surface is stored before format_clicked so that the preview is built from it.
    export_ = surface;
    show();
    raise();
    bmp_->setText(QString::fromStdString(bmp_choice_caption(surface_width, surface_height)));
    format_clicked();
}

void ExportDialog::show_preview(const RgbMap& picture) {
    preview_map_ = picture;
    const QPixmap pixmap = QPixmap::fromImage(picture_of_map(picture));
    preview_image_->setPixmap(pixmap);
    // Resizing the label to the pixmap lets the scroll area reach the whole picture.
    preview_image_->resize(pixmap.size());
    preview_image_->update();
}

void ExportDialog::format_clicked() {
    if (format() != ExportFormat::Jpeg) {
        preview_image_->clear();
        // Dropping the old JPEG bytes keeps a later JPEG save from writing data of an earlier
        // surface or setting.
        preview_bytes_.clear();
        show_preview(export_);
        preview_button_->setEnabled(false);
        settings_->setEnabled(false);
        return;
    }
    preview_button_->setEnabled(true);
    settings_->setEnabled(true);
    preview_clicked();
}

void ExportDialog::preview_clicked() {
    if (!temp_.isValid()) {
        // Without a usable temporary folder no preview runs; the earlier bytes and picture stay.
        window_.session().prompts.show_error("Cannot create a temporary folder: " + temp_.errorString().toStdString());
        return;
    }
    // "Progressive" selects progressive encoding, besides running the preview.
    const JpegOptions options{quality_->value(), grey_->isChecked(), progressive_->isChecked()};
    try {
        // Every preview writes the same file name in the temporary folder, replacing the previous
        // one.
        JpegPreview preview = jpeg_preview(export_, options, temp_.filePath("jpeg_tmp.jpg").toStdString());
        preview_bytes_ = std::move(preview.bytes);
        show_preview(preview.decoded);
        size_label_->setText(QString::fromStdString(exact_size_text(preview.file_size)));
        // A temporary file that could not be removed is only reported; the new preview still
        // stands.
        if (!preview.remove_error.empty()) window_.session().prompts.show_error(preview.remove_error);
    } catch (const std::exception& e) {
        // On failure the previous bytes, picture and size text are kept.
        window_.show_error(e);
    }
}

void ExportDialog::quality_changed(int value) {
    quality_label_->setText(QString::fromStdString(quality_label_text(value)));
    // With Auto-preview checked, every step of the slider re-encodes.
    if (auto_preview_->isChecked()) preview_clicked();
}

void ExportDialog::save_clicked() {
    const ExportFormat f = format();
    const std::string chosen = window_.session().prompts.save_file_name("Save As", export_filter(f));
    // An empty name means the save was cancelled.
    if (chosen.empty()) return;
    const std::string path = export_file_name(chosen, f);
    try {
        // What the preview shows is what is saved: the JPEG data of the last preview, or the bitmap.
        std::vector<uint8_t> bytes;
        if (f == ExportFormat::Jpeg) {
            // With no bytes yet, for example after a failed preview, one more preview runs; if
            // that still yields nothing, the save stops and only the preview's own message is
            // shown.
            if (preview_bytes_.empty()) preview_clicked();
            if (preview_bytes_.empty()) return;
            bytes = preview_bytes_;
        } else {
            // BMP and PNG encode preview_map_, which format_clicked set to the export bitmap.
            bytes = f == ExportFormat::Png ? export_png_bytes(preview_map_) : export_bmp_bytes(preview_map_);
        }
        save_export(path, bytes);
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

} // namespace vlr
