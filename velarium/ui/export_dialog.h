#pragma once
// "Export Rendered Surface": writes the clean composite as BMP, JPEG or PNG, with a JPEG preview.
#include "imaging/map.h"
#include "velarium/document/export.h"

#include <QDialog>
#include <QImage>
#include <QTemporaryDir>

#include <cstdint>
#include <vector>

class QCheckBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSlider;

namespace vlr {

class EditorWindow;

class ExportDialog : public QDialog {
    Q_OBJECT
public:
    ExportDialog(EditorWindow& window, QWidget* parent);

    // "Export...": `surface` (the clean composite, copied before the redraw) becomes the export bitmap;
    // the window shows, the BMP choice's caption gives the byte count of the surface, and the preview is
    // brought up to date for the chosen format.
    void export_surface(const RgbMap& surface, int32_t surface_width, int32_t surface_height);

    // The chosen format.
    ExportFormat format() const;
    // The format choice: the preview shows the plain bitmap (BMP, PNG) or the JPEG preview runs.
    void format_clicked();
    // "Preview": encodes, writes the temporary file, shows the decoded JPEG and its size.
    void preview_clicked();
    void save_clicked();

    QRadioButton* bmp_choice() const { return bmp_; }
    QRadioButton* jpeg_choice() const { return jpeg_; }
    QRadioButton* png_choice() const { return png_; }
    QGroupBox* jpeg_settings() const { return settings_; }
    QSlider* quality_bar() const { return quality_; }
    QLabel* quality_label() const { return quality_label_; }
    QLabel* size_label() const { return size_label_; }
    QCheckBox* progressive_box() const { return progressive_; }
    QCheckBox* grey_box() const { return grey_; }
    QCheckBox* auto_preview_box() const { return auto_preview_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* close_button() const { return close_; }
    QPushButton* preview_button() const { return preview_button_; }
    QLabel* preview_image() const { return preview_image_; }
    // What the preview shows, and the JPEG data of the last preview (what "Save" writes for JPEG).
    const RgbMap& preview_picture() const { return preview_map_; }
    const std::vector<uint8_t>& preview_bytes() const { return preview_bytes_; }
    const RgbMap& export_bitmap() const { return export_; }
    // The private folder that holds the preview's temporary file while it runs.
    QString temporary_folder() const { return temp_.path(); }

private:
    void show_preview(const RgbMap& picture);
    void quality_changed(int value);

    EditorWindow& window_;
    RgbMap export_;
    RgbMap preview_map_;
    std::vector<uint8_t> preview_bytes_;
    QTemporaryDir temp_;  // owner-only, removed with the window

    QRadioButton* bmp_ = nullptr;
    QRadioButton* jpeg_ = nullptr;
    QRadioButton* png_ = nullptr;
    QGroupBox* settings_ = nullptr;
    QSlider* quality_ = nullptr;
    QLabel* quality_label_ = nullptr;
    QLabel* size_label_ = nullptr;
    QCheckBox* progressive_ = nullptr;
    QCheckBox* grey_ = nullptr;
    QCheckBox* auto_preview_ = nullptr;
    QScrollArea* preview_scroll_ = nullptr;
    QLabel* preview_image_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* close_ = nullptr;
    QPushButton* preview_button_ = nullptr;
};

} // namespace vlr
