// Wiring of the Export window: "Export...", the format choices, the JPEG preview and "Save".
#include "velarium/ui/export_dialog.h"

#include "imaging/file_io.h"
#include "imaging/picture.h"
#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "tests/ui/form_fixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using namespace vlr;

// Each test starts with the Export window already open on a 200×100 window whose pixels differ
// from their neighbours, so JPEG quality and options change the encoded bytes.
class ExportDialogTest : public test::FormTest {
protected:
    ExportDialog* dialog = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        // A fatal failure in the base SetUp (an invalid temporary folder) returns before
        // open_form, so the steps below never run on a null form.
        if (HasFatalFailure()) return;
        open_form();
        ASSERT_NE(form->CreateMDIChild("x", 200, 100), nullptr);
        // A surface with some detail, so that JPEG settings change the file.
        layer& l = doc().layers[0];
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 200; ++x) l.bitmap(x, y) = Rgb{uint8_t(x), uint8_t(y * 2), uint8_t(x * y)};
        // Asserted here so that a failed render stops the test before the checks against
        // doc().clean.
        ASSERT_TRUE(form->refresh());
        dialog = form->export_dialog();
        form->menu_actions().export_surface->trigger();
    }
    // Builds the expected label from the current preview's byte count, so the checks follow
    // whatever the encoder produced rather than a fixed size.
    std::string size_text() const { return "Exact size: " + std::to_string(dialog->preview_bytes().size()) + " bytes"; }
};

TEST_F(ExportDialogTest, ExportShowsTheJpegPreviewOfTheSurface) {
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_FALSE(dialog->isModal());
    EXPECT_EQ(dialog->windowTitle(), "Export Rendered Surface");
    // 60000 is 200 × 100 pixels × 3 bytes for 24-bit colour.
    EXPECT_EQ(dialog->bmp_choice()->text(), "Bitmap [24bit] (*.bmp) [Dim.: 60000 bytes]");
    EXPECT_TRUE(dialog->jpeg_choice()->isChecked());
    EXPECT_EQ(dialog->quality_bar()->value(), 80);
    EXPECT_EQ(dialog->quality_bar()->minimum(), 1);
    EXPECT_EQ(dialog->quality_bar()->maximum(), 100);
    EXPECT_EQ(dialog->quality_label()->text(), "JPEG Quality: 80");
    EXPECT_EQ(dialog->export_bitmap(), doc().clean);
    ASSERT_FALSE(dialog->preview_bytes().empty());
    EXPECT_EQ(dialog->size_label()->text().toStdString(), size_text());
    EXPECT_EQ(dialog->preview_image()->pixmap().size(), QSize(200, 100));
    // The temporary file lies in a private folder, not the program's, and is gone after the preview.
    const QString tmp = dialog->temporary_folder();
    // dir is the program folder given to the form in make_form. The mask keeps only group-read,
    // other-read and other-write, and all three must be clear.
    EXPECT_FALSE(tmp.startsWith(dir.path()));
    EXPECT_TRUE(QDir(tmp).isEmpty());
    EXPECT_EQ(QFileInfo(tmp).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther), 0);

    // The quality track bar: the label always, the preview only with "Auto-preview".
    const std::vector<uint8_t> at80 = dialog->preview_bytes();
    // Auto-preview is still off here, so only the label follows the bar and the bytes stay those
    // encoded at quality 80.
    dialog->quality_bar()->setValue(20);
    EXPECT_EQ(dialog->quality_label()->text(), "Calitate JPEG : 20");
    EXPECT_EQ(dialog->preview_bytes(), at80);
    // This turns auto-preview on, so the next value change re-encodes; at quality 10 the file must
    // come out smaller than at 80.
    dialog->auto_preview_box()->click();
    dialog->quality_bar()->setValue(10);
    EXPECT_LT(dialog->preview_bytes().size(), at80.size());
    EXPECT_EQ(dialog->size_label()->text().toStdString(), size_text());

    // "Monocrom (greyshade)" and "Progressive" preview at once.
    dialog->grey_box()->click();
    // (150, 50) has three different channels in colour ({150, 100, 76}), so equal channels show
    // that the grey conversion reached the preview.
    const Rgb c = dialog->preview_picture()(150, 50);
    EXPECT_TRUE(c.r == c.g && c.g == c.b);
    const std::vector<uint8_t> baseline = dialog->preview_bytes();
    // The pixels are the same greyscale ones, so any byte difference comes from the progressive
    // encoding alone.
    dialog->progressive_box()->click();
    EXPECT_NE(dialog->preview_bytes(), baseline);
    EXPECT_EQ(dialog->size_label()->text().toStdString(), size_text());
}

TEST_F(ExportDialogTest, SaveWritesWhatThePreviewShowsUnderTheForcedExtension) {
    // FakePrompts returns save_name for every save dialog. The ".jpeg" typed here is replaced, and
    // the file appears as "shot.JPG".
    answers.save_name = path("shot.jpeg");
    dialog->save_button()->click();
    ASSERT_TRUE(std::filesystem::exists(path("shot.JPG")));
    // The saved file must be byte-for-byte the previewed JPEG, and the size label then gives the
    // size on disk.
    EXPECT_EQ(read_file(path("shot.JPG")), dialog->preview_bytes());
    EXPECT_EQ(dialog->size_label()->text().toStdString(),
              "Exact size: " + std::to_string(std::filesystem::file_size(path("shot.JPG"))) + " bytes");

    // BMP: the plain bitmap in the preview, no JPEG settings.
    dialog->bmp_choice()->click();
    // Under BMP the preview button and the JPEG group are disabled, and the preview holds the
    // uncompressed surface.
    EXPECT_FALSE(dialog->preview_button()->isEnabled());
    EXPECT_FALSE(dialog->jpeg_settings()->isEnabled());
    EXPECT_EQ(dialog->preview_picture(), doc().clean);
    // A name without an extension gets ".BMP" appended.
    answers.save_name = path("plain");
    dialog->save_button()->click();
    const Picture bmp = load_picture(path("plain.BMP"));
    EXPECT_EQ(bmp.bit_depth, 24);
    EXPECT_EQ(bmp.rgb, doc().clean);

    // PNG: lossless.
    dialog->png_choice()->click();
    // A ".bmp" name under PNG still ends as ".PNG", and its pixels read back exactly equal to the
    // surface.
    answers.save_name = path("lossless.bmp");
    dialog->save_button()->click();
    EXPECT_EQ(load_picture(path("lossless.PNG")).rgb, doc().clean);

    // Cancelled and failing saves.
    answers.save_name.clear();
    dialog->save_button()->click();
    answers.save_name = path("missing/x");
    dialog->save_button()->click();
    EXPECT_EQ(answers.errors.size(), 1u);

    // Switching back to JPEG re-enables the settings that BMP disabled.
    dialog->jpeg_choice()->click();
    EXPECT_TRUE(dialog->jpeg_settings()->isEnabled());
    dialog->close_button()->click();
    EXPECT_FALSE(dialog->isVisible());
}

} // namespace
