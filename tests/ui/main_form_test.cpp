// Wiring of the main window: menus, dialogs and the Layer Control panel reach the document logic.
#include "velarium/ui/main_form.h"

#include "imaging/picture.h"
#include "velarium/document/composite.h"
#include "velarium/document/project_file.h"
#include "velarium/ui/advanced_dialog.h"
#include "velarium/ui/layer_control.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/new_surface_dialog.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>

namespace {

using namespace vlr;

using test::Answers;
using test::FakePrompts;

// Fixture whose helpers all reach through form, so open_form() must run first; doc() also needs an
// active child, since it dereferences active_child() without a check.
class MainFormTest : public test::FormTest {
protected:

    const MainActions& menu() { return form->menu_actions(); }
    LayerControl* panel() { return form->layer_control(); }
    Document& doc() { return form->active_child()->document(); }

    // Drives the New dialog as a user would: trigger the menu action, type both sizes, click OK.
    // It returns whichever child is active afterwards, so when the text is refused (as with "abc")
    // it returns the previous child rather than null.
    TMDIChild* new_surface(const char* w = "800", const char* h = "600") {
        menu().new_document->trigger();
        form->new_surface_dialog()->width_edit()->setText(w);
        form->new_surface_dialog()->height_edit()->setText(h);
        QTest::mouseClick(form->new_surface_dialog()->ok_button(), Qt::LeftButton);
        return form->active_child();
    }
    // The colour the canvas widget shows at a window pixel.
    QColor canvas_pixel(int x, int y) { return form->active_child()->canvas()->grab().toImage().pixelColor(x, y); }
};

// Creating a surface needs the New dialog's text parsed, the window numbered, and the Layer
// Control panel filled from the new document.
TEST_F(MainFormTest, NewSurfaceShowsLayerOneInWhiteAndNumbersTheWindows) {
    open_form();
    EXPECT_EQ(form->windowTitle(), "Velarium V2 by Quorvin");
    menu().new_document->trigger();
    NewSurfaceDialog* dialog = form->new_surface_dialog();
    EXPECT_TRUE(dialog->isVisible());
    // Before any edit the label shows the default 800 x 600 = 480000.
    EXPECT_EQ(dialog->pixels_label()->text(), "Pixels: 480000");
    dialog->width_edit()->setText("-640");
    dialog->height_edit()->setText("480.6");
    // The label keeps the width's sign and rounds the height: -640 x 481 = -307840, not -640 x
    // 480.6.
    EXPECT_EQ(dialog->pixels_label()->text(), "Pixels: -307840");
    dialog->width_edit()->setText("x");  // not a number: the label keeps its text
    EXPECT_EQ(dialog->pixels_label()->text(), "Pixels: -307840");

    // Uses the same dialog instance as above, so its width and height fields are overwritten here
    // with 800 and 600.
    TMDIChild* first = new_surface();
    ASSERT_NE(first, nullptr);
    // Because the dialog stays open, the later steps keep using the same dialog pointer.
    EXPECT_TRUE(dialog->isVisible());  // the dialog stays open
    // "[*]" is Qt's placeholder for the modified marker in a window title; the number counts the
    // unnamed surfaces created so far.
    EXPECT_EQ(first->windowTitle(), "NoName_VLR1[*]");
    ASSERT_EQ(panel()->layer_list->count(), 1);
    EXPECT_EQ(panel()->layer_list->item(0)->text(), "1. Layer 1");
    EXPECT_EQ(panel()->name->text(), "Layer 1");
    EXPECT_EQ(panel()->opacity->text(), "1");
    EXPECT_EQ(panel()->width->text(), "800");
    EXPECT_EQ(first->canvas()->size(), QSize(800, 600));
    EXPECT_EQ(canvas_pixel(10, 10), QColor(Qt::white));
    EXPECT_EQ(canvas_pixel(799, 599), QColor(Qt::white));
    // A new document starts with a selection the size of the surface.
    EXPECT_EQ(doc().selection.width(), 800);

    // Enter in a field acts as "OK"; the size is |w| rounded.
    dialog->width_edit()->setText("-640");
    // Traced: -640 gives 640 and 480.6 rounds to 481, which the checks below expect.
    dialog->height_edit()->setText("480.6");
    QTest::keyClick(dialog->height_edit(), Qt::Key_Return);
    EXPECT_EQ(form->children().size(), 2);
    EXPECT_EQ(form->active_child()->windowTitle(), "NoName_VLR2[*]");
    EXPECT_EQ(doc().surface_width, 640);
    EXPECT_EQ(doc().surface_height, 481);

    // A size that rounds to 0 gives an empty window; text that is not a number creates nothing.
    new_surface("0.4", "100");
    // 0.4 rounds to 0: a third window is still added, but its document holds no layers.
    EXPECT_EQ(form->children().size(), 3);
    EXPECT_TRUE(doc().empty());
    new_surface("abc", "100");
    EXPECT_EQ(form->children().size(), 3);
    // Exactly one error: the earlier "x" typed into the width field only froze the label and
    // reported nothing.
    ASSERT_EQ(answers.errors.size(), 1u);

    // Escape in a field hides the dialog instead of creating a surface.
    QTest::keyClick(dialog->width_edit(), Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
}

// The Update button copies the panel's fields into the selected layer; the cases check how bad
// text is stored.
TEST_F(MainFormTest, UpdateStoresThePanelIntoTheLayer) {
    open_form();
    new_surface("200", "100");
    struct Case {
        const char* opacity;
        const char* red_equation;
        float stored_opacity;
        const char* stored_equation;
    };
    // Traced: "-0.5" stores 0.5, "2" stores 1.0, and "abc" stores 1.0, the same value the row
    // before left. The red equation "(a" does not parse and is stored as "a", not as the previous
    // "1-a".
    const Case cases[] = {{"-0.5", "1-a", 0.5f, "1-a"}, {"2", "(a", 1.0f, "a"}, {"abc", "b*x", 1.0f, "b*x"}};
    for (const Case& c : cases) {
        panel()->opacity->setText(c.opacity);
        panel()->equations[0]->setText(c.red_equation);
        panel()->name->setText("Sky");
        panel()->x_pos->setText("12");
        panel()->y_pos->setText("seven");
        panel()->width->setText("5");  // never taken from the panel
        // Index 30 of the blending box maps to BlendMode::UserDefined.
        panel()->blending->setCurrentIndex(30);
        QTest::mouseClick(panel()->update_button, Qt::LeftButton);
        const layer& l = doc().layers[0];
        EXPECT_EQ(l.opacity, c.stored_opacity) << c.opacity;
        EXPECT_EQ(l.equation_r.expression(), c.stored_equation) << c.red_equation;
        EXPECT_EQ(l.name, "Sky");
        EXPECT_EQ(l.x, 12);
        // "seven" is not a number, so Y is stored as 0.
        EXPECT_EQ(l.y, 0);
        EXPECT_EQ(l.width, 200);
        EXPECT_EQ(l.blend_mode, BlendMode::UserDefined);
    }
    EXPECT_EQ(panel()->layer_list->item(0)->text(), "1. Sky");
    // An Update marks the child window modified.
    EXPECT_TRUE(form->active_child()->modified());

    // A stored 0.8 reads back with float32's digits.
    panel()->opacity->setText("0.8");
    // 0.8 is not exact in float32; printed with 15 significant digits it reads 0.800000011920929.
    QTest::mouseClick(panel()->update_button, Qt::LeftButton);
    panel()->opacity->clear();
    // The field was cleared first, so the text that appears can only come from reloading the layer
    // on a double click.
    emit panel()->layer_double_clicked(0);
    EXPECT_EQ(panel()->opacity->text(), "0.800000011920929");

    // The equation help.
    QTest::mouseClick(panel()->equations_about, Qt::LeftButton);
    // The help text comes through the prompts object as one information message, with "\r"
    // separating its lines.
    ASSERT_EQ(answers.informations.size(), 1u);
    EXPECT_EQ(answers.informations[0],
              "Here are the variables to be used: \r\r(a,b,c) - (R,G,B) foreground values\r"
              "(x,y,t) - (R,G,B) background values\rd       - opacity\re       - random number\r\r"
              "All values are in the interval [0,1]");
}

// Double clicks on the X and Y fields centre the layer on the surface and write the result back.
TEST_F(MainFormTest, CentringAndShiftDragSetTheFields) {
    open_form();
    new_surface("200", "100");
    // A narrower layer than the surface (the layer commands that make one come later).
    doc().layers[0] = make_white_layer("Narrow", 101, 300, 1);
    // X: (200 - 101) / 2 = 49.5, stored as 49.
    QTest::mouseDClick(panel()->x_pos, Qt::LeftButton);
    EXPECT_EQ(doc().layers[0].x, 49);
    EXPECT_EQ(panel()->x_pos->text(), "49");
    // Y: (100 - 300) / 2 = -100; a layer taller than the surface gets a negative offset.
    QTest::mouseDClick(panel()->y_pos, Qt::LeftButton);
    EXPECT_EQ(doc().layers[0].y, -100);
    EXPECT_EQ(canvas_pixel(48, 50), QColor(Qt::white));  // background and layer are both white

    // Shift + left drag writes X / width with three decimals; the layer changes only on "Update".
    QLineEdit* r = panel()->opacity_r;
    // The drag starts at x = 5 in the field and moves to x = 20 while the left button and Shift
    // are held.
    QTest::mousePress(r, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
    QMouseEvent move(QEvent::MouseMove, QPointF(20, 5), r->mapToGlobal(QPointF(20, 5)), Qt::NoButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QApplication::sendEvent(r, &move);
    EXPECT_EQ(r->text(), "0.488");
    // The layer keeps 1.0 because only the text changed; nothing is stored until Update.
    EXPECT_EQ(doc().layers[0].opacity_r, 1.0f);
}

// Changing a layer's blending mode and clicking Update recomposites the shown image with the
// form's routine and seed.
TEST_F(MainFormTest, RedrawShowsTheNewBlendingMode) {
    // A red surface under a half-transparent blue layer, opened from a project file.
    Document d = make_blank_document(40, 30);
    d.layers[0].bitmap.fill(Rgb{200, 0, 0});
    layer top = make_white_layer("Top", 40, 30, 77);
    top.bitmap.fill(Rgb{0, 0, 255});
    top.opacity = 0.5f;
    d.layers.push_back(std::move(top));
    // The document is written as a project file so that the menu's Open path loads it.
    save_vlr(d, path("two.vlr"));

    open_form();
    // The open dialog's answer is taken from answers, so the menu opens this file without user
    // input.
    answers.open_name = path("two.vlr");
    menu().open->trigger();
    ASSERT_NE(form->active_child(), nullptr);
    EXPECT_EQ(panel()->layer_list->count(), 2);
    EXPECT_EQ(panel()->layer_list->item(1)->text(), "2. Top");
    // Traced: red 200 x 0.5 = 100 and blue 255 x 0.5 = 127.5, which shows as 128.
    EXPECT_EQ(canvas_pixel(5, 5), QColor(100, 0, 128));  // Normal at 0.5

    // The double click selects layer 2 in the panel, so the Update below writes to "Top".
    emit panel()->layer_double_clicked(1);
    // Index 2 maps to BlendMode::Visible, as the expected document below assumes.
    panel()->blending->setCurrentIndex(2);  // a different mode
    QTest::mouseClick(panel()->update_button, Qt::LeftButton);
    // The expected image is built separately: the file is reloaded, the mode is set, and it is
    // composited with seed 7. The comparison can only hold if that matches the form's seed.
    Document expected = load_vlr(path("two.vlr"));
    expected.layers[1].blend_mode = BlendMode::Visible;
    composite_all(expected, CompositeRoutine::Full, 7);
    EXPECT_EQ(doc().shown, expected.shown);
    const Rgb p = expected.shown(5, 5);
    EXPECT_EQ(canvas_pixel(5, 5), QColor(p.r, p.g, p.b));

    // The quality box only chooses the routine; "Redraw Surface" (F7) uses it.
    panel()->quality->setCurrentIndex(0);
    // Changing the quality box recomposites nothing by itself; the Fast image is only compared
    // after Redraw.
    EXPECT_EQ(form->state().refresh_routine, CompositeRoutine::Fast);
    menu().redraw->trigger();
    composite_all(expected, CompositeRoutine::Fast, 7);
    EXPECT_EQ(doc().shown, expected.shown);

    // The seed field: text that is not an integer keeps the previous seed and says so when left.
    panel()->random_seed->setText("12");
    // Each text change updates the seed at once, without waiting for the field to lose focus.
    EXPECT_EQ(form->state().random_seed, 12);
    panel()->random_seed->setText("1x");
    EXPECT_EQ(form->state().random_seed, 12);
    // When editing finishes, the field returns to the last good seed, and exactly one error is
    // reported.
    emit panel()->random_seed->editingFinished();
    EXPECT_EQ(panel()->random_seed->text(), "12");
    EXPECT_EQ(answers.errors.size(), 1u);
}

// Save As writes a project file plus a companion directory, and Open restores the layers from
// them.
TEST_F(MainFormTest, SaveAsThenOpenGivesTheSameLayers) {
    open_form();
    new_surface("64", "48");
    panel()->name->setText("Base");
    panel()->opacity->setText("0.25");
    panel()->equations[2]->setText("c*t");
    QTest::mouseClick(panel()->update_button, Qt::LeftButton);
    // Field 0 is the red formula; "x" sets red to the column position, scaled from 0 to 1.
    form->advanced_dialog()->field(0)->setText("x");
    QTest::mouseClick(form->advanced_dialog()->apply_button(), Qt::LeftButton);

    answers.save_name = path("pic.bmp");  // the extension becomes ".vlr"
    menu().save_as->trigger();
    EXPECT_TRUE(std::filesystem::exists(path("pic.vlr")));
    // Saving also creates the "_files" directory next to the project file.
    EXPECT_TRUE(std::filesystem::is_directory(path("pic_files")));
    EXPECT_FALSE(form->active_child()->modified());
    EXPECT_EQ(doc().file_name, path("pic.vlr"));
    // The saved file is read back here so the reopened layer's id can be compared with it.
    const Document saved_state = load_vlr(path("pic.vlr"));

    answers.open_name = path("pic.vlr");
    // Opening the file again adds a second window rather than reusing the first.
    menu().open->trigger();
    ASSERT_EQ(form->children().size(), 2);
    const Document& reopened = doc();
    EXPECT_EQ(form->active_child()->windowTitle(), QString::fromStdString(path("pic.vlr")) + "[*]");
    ASSERT_EQ(reopened.layers.size(), 1u);
    const layer& l = reopened.layers[0];
    EXPECT_EQ(l.name, "Base");
    EXPECT_EQ(l.opacity, 0.25f);
    EXPECT_EQ(l.equation_b.expression(), "c*t");
    EXPECT_EQ(l.id, saved_state.layers[0].id);
    // Traced on a width of 64: column 63 gives x = 1, so red 255. Column 0 gives red 0, while
    // green and blue stay 255 from the white surface.
    EXPECT_EQ(l.bitmap(63, 5), (Rgb{255, 255, 255}));  // red = x: 1 at the last column
    EXPECT_EQ(l.bitmap(0, 5), (Rgb{0, 255, 255}));

    // A file that fails to load says why and opens nothing.
    { std::ofstream(path("broken.vlr")) << "not a project\r\n"; }
    answers.open_name = path("broken.vlr");
    menu().open->trigger();
    // The failed open leaves two windows and reports a single error.
    EXPECT_EQ(form->children().size(), 2);
    EXPECT_EQ(answers.errors.size(), 1u);
    // Sub-windows are listed in creation order, so the last one is the reopened pic.vlr, made
    // active again before Save.
    form->mdi_area()->setActiveSubWindow(form->mdi_area()->subWindowList().back());

    // "&Save" on a document with a file writes without asking.
    answers.save_name.clear();
    // save_name is now empty, so the test shows that a document with a file name is written
    // without asking for a name.
    panel()->name->setText("Renamed");
    QTest::mouseClick(panel()->update_button, Qt::LeftButton);
    menu().save->trigger();
    EXPECT_EQ(load_vlr(path("pic.vlr")).layers[0].name, "Renamed");
}

TEST_F(MainFormTest, TheCanvasShowsTheSurfaceAtTheViewScale) {
    open_form();
    new_surface("40", "30");
    doc().layers[0].bitmap(10, 6) = Rgb{0, 0, 0};
    doc().view_scale = 0.5f;  // two window pixels per surface pixel
    menu().redraw->trigger();
    CanvasView* canvas = form->active_child()->canvas();
    // The window size is the surface size divided by view_scale: 40 / 0.5 = 80 and 30 / 0.5 = 60.
    EXPECT_EQ(canvas->size(), QSize(80, 60));
    // Surface pixel (10,6) covers window pixels (20,12) to (21,13).
    EXPECT_EQ(canvas_pixel(20, 12), QColor(Qt::black));
    EXPECT_EQ(canvas_pixel(21, 13), QColor(Qt::black));
    // Window pixel (22,12) belongs to surface pixel (11,6), which is still white.
    EXPECT_EQ(canvas_pixel(22, 12), QColor(Qt::white));
    // A repaint of one surface pixel covers its whole 2 x 2 block of window pixels.
    const QImage before = canvas->grab().toImage();
    EXPECT_EQ(canvas->window_rect_of(SurfaceRect{10, 6, 10, 6}).contains(QRect(20, 12, 2, 2)), true);
    // The last window pixel (79,59) maps to surface pixel (39,29).
    EXPECT_EQ(before.pixelColor(79, 59), QColor(Qt::white));
}

// Closing a child or the whole form asks about unsaved work only when the child is modified, and
// each answer is checked.
TEST_F(MainFormTest, ClosingModifiedWorkAsksFirst) {
    open_form();
    new_surface("30", "20");
    menu().close->trigger();  // unchanged: closes without a question
    // Lets queued events run before the window count is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->children().isEmpty());
    EXPECT_TRUE(answers.save_questions.empty());
    // With no document left, the panel's layer list is emptied.
    EXPECT_EQ(panel()->layer_list->count(), 0);

    new_surface("30", "20");
    // An Update, even with unchanged fields, marks the child modified, so the close below has to
    // ask.
    QTest::mouseClick(panel()->update_button, Qt::LeftButton);
    answers.save = SaveAnswer::Cancel;
    menu().close->trigger();
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.save_questions.size(), 1u);
    EXPECT_EQ(answers.save_questions[0], "Save changes to NoName_VLR1?");
    // Cancel keeps the window open.
    EXPECT_EQ(form->children().size(), 1);

    // Closing the program asks too; "Cancel" keeps it running.
    form->close();
    EXPECT_TRUE(form->isVisible());
    // Closing the form asks again for the same modified child.
    EXPECT_EQ(answers.save_questions.size(), 2u);

    // "Save" on a document without a file asks for a name; cancelling that keeps the window.
    answers.save = SaveAnswer::Save;
    // save_name was never set in this test, so the name prompt returns nothing and the window
    // stays open.
    menu().close->trigger();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->children().size(), 1);
    // The name has no extension; saving appends ".vlr", as the exists check below shows.
    answers.save_name = path("kept");
    menu().close->trigger();
    QCoreApplication::processEvents();
    EXPECT_TRUE(form->children().isEmpty());
    EXPECT_TRUE(std::filesystem::exists(path("kept.vlr")));

    new_surface("30", "20");
    QTest::mouseClick(panel()->update_button, Qt::LeftButton);
    answers.save = SaveAnswer::Discard;
    form->close();
    // Discard lets the form close without writing anything.
    EXPECT_FALSE(form->isVisible());
}

// Each new form checks for an already running instance and asks whether to go on.
TEST_F(MainFormTest, ASecondInstanceAsksAndNoEndsIt) {
    const std::string picture = path("start.bmp");
    // A picture file is written so the second form is given something to open from its command
    // line.
    save_picture(picture, RgbMap(7, 5, Rgb{1, 2, 3}), nullptr);
    open_form();
    EXPECT_TRUE(form->instance_allowed());
    EXPECT_TRUE(answers.questions.empty());

    Answers second_answers;
    // The second form answers No to the question.
    second_answers.yes = false;
    auto second = make_form({picture}, &second_answers);
    second->show();
    // The question and its result are handled from the event loop, so the test runs the loop
    // before checking.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(second_answers.questions.size(), 1u);
    EXPECT_EQ(second_answers.questions[0],
              "Previous VLR instance detected.\rIt is abnormal for two instances to run simultaneously\r"
              "It is highly recommended that you restart!\rDo you want to run VLR anyway?");
    EXPECT_FALSE(second->instance_allowed());
    EXPECT_FALSE(second->isVisible());
    // Refusing ends the form before its command-line file is opened.
    EXPECT_TRUE(second->children().isEmpty());  // no file opened

    Answers third_answers;
    third_answers.yes = true;
    auto third = make_form({}, &third_answers);
    third->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(third_answers.questions.size(), 1u);
    EXPECT_TRUE(third->instance_allowed());
    // Destroying third and second leaves first running.
    third.reset();
    second.reset();

    // Closing one of two running instances leaves the other's marker: a fourth is still asked.
    Answers fourth_answers;
    auto fourth = make_form({}, &fourth_answers);
    fourth->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(fourth_answers.questions.size(), 1u);
}

TEST_F(MainFormTest, TheCommandLineFileOpensOnce) {
    const std::string picture = path("start.bmp");
    save_picture(picture, RgbMap(7, 5, Rgb{10, 20, 30}), nullptr);
    // Only the first argument is opened; "ignored.bmp" is never tried.
    open_form({picture, "ignored.bmp"});
    QCoreApplication::processEvents();
    ASSERT_EQ(form->children().size(), 1);
    // A picture opened from the command line takes its path as the caption.
    EXPECT_EQ(doc().caption, picture);
    EXPECT_EQ(doc().surface_width, 7);
    EXPECT_EQ(canvas_pixel(3, 3), QColor(10, 20, 30));
    form->hide();
    // Showing the form again does not open the file a second time.
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->children().size(), 1);

    auto other = make_form({path("missing.bmp")});
    other->show();
    QCoreApplication::processEvents();
    // A file that does not exist opens no window.
    EXPECT_TRUE(other->children().isEmpty());
}

// The Advanced dialog applies its four formulas to the active layer, and any error leaves the
// layer untouched.
TEST_F(MainFormTest, AdvancedFormulasAndTheirErrors) {
    open_form();
    new_surface("256", "4");
    AdvancedDialog* advanced = form->advanced_dialog();
    // Fields 0 to 2 are red, green and blue; field 3 is the opacity formula.
    for (int c = 0; c < 3; ++c) advanced->field(c)->setText("x");
    advanced->field(3)->setText("1-d");
    QTest::mouseClick(advanced->apply_button(), Qt::LeftButton);
    const layer& l = doc().layers[0];
    EXPECT_EQ(l.bitmap(0, 0), (Rgb{0, 0, 0}));
    // Traced on a width of 256: column 200 gives x = 200 / 255, which stores as 200 in every
    // channel.
    EXPECT_EQ(l.bitmap(200, 3), (Rgb{200, 200, 200}));
    // Field 3 is "1-d" and the layer's opacity d is 1, so the stored opacity is 0.
    EXPECT_EQ(l.opacity_map(7, 1), 0);
    EXPECT_EQ(doc().shown(200, 3), (Rgb{255, 255, 255}));  // transparent over white

    // An evaluation error stops with its message and leaves the layer as it was.
    const RgbMap before = l.bitmap;
    // "a/x" parses but fails while evaluating, unlike "(" below, which does not parse; both paths
    // must keep the bitmap.
    advanced->field(0)->setText("a/x");
    QTest::mouseClick(advanced->apply_button(), Qt::LeftButton);
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(doc().layers[0].bitmap, before);
    advanced->field(0)->setText("(");
    QTest::mouseClick(advanced->apply_button(), Qt::LeftButton);
    EXPECT_EQ(answers.errors.size(), 2u);
    EXPECT_EQ(doc().layers[0].bitmap, before);
}

TEST_F(MainFormTest, UndoAfterAdvancedRestoresTheLayer) {
    open_form();
    new_surface("32", "16");
    layer& l = doc().layers[0];
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) l.bitmap(x, y) = Rgb{uint8_t(x * 8), uint8_t(y * 16), uint8_t(x + y)};
    const RgbMap original = l.bitmap;
    const OpacityMap original_opacity = l.opacity_map;

    menu().advanced->trigger();
    AdvancedDialog* advanced = form->advanced_dialog();
    ASSERT_TRUE(advanced->isVisible());
    advanced->field(0)->setText("1-a");
    QTest::mouseClick(advanced->apply_button(), Qt::LeftButton);
    // Traced at (5,3): red 5 x 8 = 40 becomes 255 - 40 = 215, while green 3 x 16 = 48 and blue 5 +
    // 3 = 8 are unchanged.
    EXPECT_EQ(doc().layers[0].bitmap(5, 3), (Rgb{255 - 40, 48, 8}));
    ASSERT_EQ(doc().history.size(), 1u);
    // The Advanced apply leaves one history entry, which the undo below takes back.
    EXPECT_EQ(doc().history[0].description, "... advanced");

    menu().undo->trigger();
    EXPECT_EQ(doc().layers[0].bitmap, original);
    EXPECT_EQ(doc().layers[0].opacity_map, original_opacity);
    EXPECT_TRUE(answers.errors.empty());
}

// The Window menu's check actions show and hide the panels independently of each other.
TEST_F(MainFormTest, WindowMenuTogglesAndHelp) {
    open_form();
    QAction* control_panel = menu().control_panel;
    QAction* layer_panel = menu().layer_control;
    EXPECT_TRUE(control_panel->isChecked());
    control_panel->trigger();
    EXPECT_FALSE(form->control_panel()->isVisible());
    control_panel->trigger();
    EXPECT_TRUE(form->control_panel()->isVisible());
    layer_panel->trigger();
    EXPECT_FALSE(panel()->isVisible());
    // Hiding the Layer Control leaves the control panel as it was.
    EXPECT_TRUE(form->control_panel()->isVisible());
    layer_panel->trigger();

    // The status bar: three panels, hints' long parts in the first.
    EXPECT_EQ(form->status_panel(0)->width(), 118);
    EXPECT_EQ(form->status_panel(1)->width(), 400);
    EXPECT_EQ(form->status_panel(0)->text(), "Velarium V2");
    // A hovered action's status tip is shown in panel 0.
    menu().open->showStatusText(form.get());
    EXPECT_EQ(form->status_panel(0)->text(), "Open a file");

    // Help opens the page beside the program in the program's own window (shell_test.cpp); the web
    // site goes to the desktop.
    menu().website->trigger();
    // The web site request goes through answers.urls instead of opening a browser.
    EXPECT_EQ(answers.urls.size(), 1u);

    // The background swatch and "B"/"NB" act only on a document with layers.
    new_surface("20", "10");
    // The colour dialog's answer comes from answers.colour.
    answers.colour = Rgb{0, 0, 255};
    QTest::mouseClick(panel()->background_swatch, Qt::LeftButton);
    EXPECT_EQ(doc().background_b, 255);
    EXPECT_EQ(doc().background_r, 0);
    // The button starts as "NB", clicking it switches to "B" and shows a boundary covering the
    // whole 20 x 10 window.
    EXPECT_EQ(panel()->boundary_button->text(), "NB");
    QTest::mouseClick(panel()->boundary_button, Qt::LeftButton);
    EXPECT_EQ(panel()->boundary_button->text(), "B");
    EXPECT_TRUE(form->active_child()->canvas()->boundary_visible());
    EXPECT_EQ(form->active_child()->canvas()->boundary(), (WindowRect{0, 0, 20, 10}));
}

} // namespace
