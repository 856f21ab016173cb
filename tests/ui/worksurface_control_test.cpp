// Wiring of the "Worksurface Control" group: its buttons reach the work-surface logic and redraw.
#include "velarium/ui/worksurface_control.h"

#include "velarium/ui/main_form.h"
#include "velarium/ui/mdi_child.h"
#include "tests/ui/form_fixture.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vlr;

// Every test starts with one 40 x 30 document open and its surface shown in the control. Error
// reports the form raises are read from answers.
class WorksurfaceControlTest : public test::FormTest {
protected:
    WorksurfaceControl* control = nullptr;
    TMDIChild* child = nullptr;

    void SetUp() override {
        FormTest::SetUp();
        if (HasFatalFailure()) return;
        open_form();
        child = form->CreateMDIChild("x", 40, 30);
        ASSERT_NE(child, nullptr);
        // Pending events run before control is read, since the tests expect its fields to show the
        // new document at once.
        QCoreApplication::processEvents();
        control = form->worksurface_control();
    }
    // Sets the text without key events; the fields are read only when a button is clicked.
    void type(QLineEdit* e, const char* text) { e->setText(text); }
    Document& doc() { return child->document(); }
};

TEST_F(WorksurfaceControlTest, ActivationShowsTheSurfaceAndApplyResizesTheImages) {
    EXPECT_LE(control->minimumSizeHint().width(), 220);  // fits the control panel
    EXPECT_EQ(control->width->text(), "40");
    EXPECT_EQ(control->height->text(), "30");
    EXPECT_EQ(control->scale->text(), "1");
    EXPECT_EQ(control->id->text().toStdString(), doc().surface_id);

    type(control->width, "60");
    type(control->height, "20");
    type(control->tx, "5");
    type(control->scale, "2");
    // The scale field is a divisor: "2" gives view_scale 0.5. Apply resizes clean, shown and
    // selection together and marks the document modified.
    control->apply_button->click();
    EXPECT_EQ(doc().surface_width, 60);
    EXPECT_EQ(doc().surface_offset_x, 5);
    EXPECT_EQ(doc().view_scale, 0.5f);
    EXPECT_EQ(doc().clean.width(), 60);
    EXPECT_EQ(doc().shown.height(), 20);
    EXPECT_EQ(doc().selection.width(), 60);
    EXPECT_TRUE(child->modified());
    // the layer is 40 wide at offset 5: columns 45.. show the white background, the rest the layer
    EXPECT_EQ(doc().clean(59, 0), (Rgb{255, 255, 255}));

    // Width 0 is refused with exactly one kSurfaceWidthTooSmall report, and the surface keeps its
    // width of 60.
    type(control->width, "0");
    control->apply_button->click();
    ASSERT_EQ(answers.errors.size(), 1u);
    EXPECT_EQ(answers.errors[0], kSurfaceWidthTooSmall);
    EXPECT_EQ(doc().surface_width, 60);
}

TEST_F(WorksurfaceControlTest, AddAndLoadRoundTrip) {
    type(control->width, "30");
    type(control->height, "25");
    type(control->tx, "-2");
    type(control->scale, "2");
    // An empty name makes Add fill in "Surface #1". The list item shows the name and the id in
    // brackets, and the stored set is not applied.
    type(control->name, "");
    control->add_button->click();
    ASSERT_EQ(control->list->count(), 1);
    ASSERT_EQ(doc().worksurfaces.size(), 1u);
    const wsset set = doc().worksurfaces[0];
    EXPECT_EQ(set.name, "Surface #1");
    EXPECT_EQ(control->list->item(0)->text().toStdString(), "Surface #1 [" + set.id + "]");
    EXPECT_EQ(control->id->text().toStdString(), set.id);
    EXPECT_EQ(doc().surface_width, 40);  // adding does not apply

    // Load needs a current row; it applies the set and refills the fields.
    control->list->setCurrentRow(0);
    control->load_button->click();
    EXPECT_EQ(doc().surface_width, 30);
    EXPECT_EQ(doc().surface_height, 25);
    EXPECT_EQ(doc().surface_offset_x, -2);
    EXPECT_EQ(doc().view_scale, 0.5f);
    EXPECT_EQ(doc().surface_name, "Surface #1");
    EXPECT_EQ(control->width->text(), "30");

    // Row 0 is still current, so Remove deletes both the list item and the stored set.
    control->remove_button->click();
    EXPECT_EQ(control->list->count(), 0);
    EXPECT_TRUE(doc().worksurfaces.empty());
}

TEST_F(WorksurfaceControlTest, SelectAreaAndShowAll) {
    // With these arguments the surface keeps its 40 x 30 size and only the offset moves, to (-10,
    // -10), which the tx field shows.
    control->select_area(50, 40, 10, 10);
    EXPECT_EQ(doc().surface_width, 40);
    EXPECT_EQ(doc().surface_height, 30);
    EXPECT_EQ(doc().surface_offset_x, -10);
    EXPECT_EQ(doc().surface_offset_y, -10);
    EXPECT_EQ(control->tx->text(), "-10");

    control->show_all_button->click();
    EXPECT_EQ(doc().surface_offset_x, 0);
    EXPECT_EQ(doc().surface_width, 40);
    EXPECT_EQ(control->width->text(), "40");
}

} // namespace
