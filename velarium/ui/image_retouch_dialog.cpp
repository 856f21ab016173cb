/*
 * Builds the Image retouch dialog around one commands::RetouchCopy. Initialize makes a working
 * copy from the active document, the three Calculate buttons run a filter on that copy, Preview
 * shows it and Apply writes it to the window's command layer, while FreeMem or hiding the dialog
 * drops it. Initialize and the filters go through run, which hands the command a local Session
 * whose work runner is a GaugeRunner, so the gauge and the X toggle appear for the run and X stops
 * it. Each space filter grid is rebuilt from its group's order, space tolerance and level fields
 * whenever one changes, and the filters read the grid cells as they stand at the click.
 */
#include "velarium/ui/image_retouch_dialog.h"

#include "base/error.h"
#include "imaging/numbers.h"
#include "velarium/document/clipboard.h"
#include "velarium/ui/editor_window.h"
#include "velarium/ui/mdi_child.h"
#include "velarium/ui/preview_window.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vlr {

namespace {

// Runs work with the dialog's gauge and "X": the gauge follows the progress, and "X" pressed makes
// the progress answer false.
class GaugeRunner : public WorkRunner {
public:
    // Keeps the dialog's gauge and X button without owning them; one runner lives for a single
    // run.
    GaugeRunner(QProgressBar* gauge, QToolButton* cancel) : gauge_(gauge), cancel_(cancel) {}
    void run(const std::string&, const std::function<void(const ProgressFn&)>& work) override {
        // X is cleared first so a press left over from an earlier run cannot stop this one.
        cancel_->setChecked(false);
        gauge_->setValue(0);
        gauge_->show();
        cancel_->show();
        // The guard's destructor hides the gauge and X and clears X both when work returns and
        // when it throws, as on a cancel.
        struct Hide {
            GaugeRunner* r;
            ~Hide() {
                r->gauge_->hide();
                r->cancel_->hide();
                r->cancel_->setChecked(false);
            }
        } hide{this};
        work([this](double done) {
            // The progress fraction maps onto the 0..100 bar: 0.37 shows as 37.
            gauge_->setValue(int(done * 100));
            // Processing events here lets the bar repaint and an X click register while the work
            // runs on this thread; returning false once X is checked asks the work to stop.
            QCoreApplication::processEvents();
            return !cancel_->isChecked();
        });
    }

private:
    QProgressBar* gauge_;
    QToolButton* cancel_;
};

QTableWidget* make_grid(QWidget* parent) {
    auto* grid = new QTableWidget(parent);
    grid->horizontalHeader()->hide();
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setDefaultSectionSize(120);
    grid->setWordWrap(false);
    grid->setMinimumHeight(140);
    return grid;
}

void set_grid(QTableWidget* grid, const SpaceMask& mask) {
    // The grid takes the mask's side, and cell (dx, dy) goes to row dy + order, column dx + order:
    // with order 2, dx and dy from -2 to 2 fill rows and columns 0 to 4.
    grid->setRowCount(mask.side());
    grid->setColumnCount(mask.side());
    for (int dy = -mask.order; dy <= mask.order; ++dy)
        for (int dx = -mask.order; dx <= mask.order; ++dx) {
            QTableWidgetItem* item = grid->item(dy + mask.order, dx + mask.order);
            // Existing items are reused; a cell without one gets a new item before its text is
            // set.
            if (!item) grid->setItem(dy + mask.order, dx + mask.order, item = new QTableWidgetItem);
            item->setText(QString::fromStdString(mask.cell(dx, dy)));
        }
}

QLineEdit* field(const char* text, QWidget* parent) {
    auto* edit = new QLineEdit(text, parent);
    edit->setMaximumWidth(70);
    return edit;
}

QSpinBox* spin(int lo, int hi, int value, QWidget* parent) {
    auto* s = new QSpinBox(parent);
    s->setRange(lo, hi);
    s->setValue(value);
    return s;
}

} // namespace

ImageRetouchDialog::ImageRetouchDialog(EditorWindow& window, QWidget* parent) : QDialog(parent), window_(window) {
    setWindowTitle("Image retouch");
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    initialize = new QPushButton("Initialize", this);
    free_mem = new QPushButton("FreeMem", this);
    preview = new QPushButton("Preview", this);
    apply = new QPushButton("Apply", this);
    gauge = new QProgressBar(this);
    gauge->setRange(0, 100);
    cancel = new QToolButton(this);
    cancel->setText("X");
    cancel->setCheckable(true);
    cancel->setToolTip("Stop the run after the current rows");
    // The gauge and X sit in the top row but stay hidden until a run shows them.
    for (QWidget* w : std::initializer_list<QWidget*>{initialize, free_mem, preview, apply, gauge, cancel})
        top->addWidget(w);
    gauge->hide();
    cancel->hide();
    outer->addLayout(top);

    auto* box = new QGroupBox("Variable kernel convolutions", this);
    auto* columns = new QHBoxLayout(box);
    outer->addWidget(box);

    // "Edge Enhance"
    auto* edge = new QGroupBox("Edge Enhance", box);
    auto* eg = new QGridLayout(edge);
    ee_order = spin(1, 10, 2, edge);
    ee_space = field("2.71", edge);
    ee_level1 = field("1", edge);
    ee_level2 = field("3", edge);
    ee_threshold = spin(1, 250, 20, edge);
    ee_width = spin(1, 20, 3, edge);
    ee_variable = field("4", edge);
    ee_constant = field("0", edge);
    grid2 = make_grid(edge);
    ee_calculate = new QPushButton("Calculate", edge);
    // r counts layout rows; each r++ sits on a row's last widget, so the Levels row places both
    // level fields on one row.
    int r = 0;
    eg->addWidget(new QLabel("Order:", edge), r, 0), eg->addWidget(ee_order, r++, 1);
    eg->addWidget(new QLabel("Space tolerance:", edge), r, 0), eg->addWidget(ee_space, r++, 1);
    eg->addWidget(new QLabel("Levels:", edge), r, 0), eg->addWidget(ee_level1, r, 1), eg->addWidget(ee_level2, r++, 2);
    eg->addWidget(new QLabel("Thres:", edge), r, 0), eg->addWidget(ee_threshold, r++, 1);
    eg->addWidget(new QLabel("Width:", edge), r, 0), eg->addWidget(ee_width, r++, 1);
    eg->addWidget(new QLabel("Variable dampening:", edge), r, 0), eg->addWidget(ee_variable, r++, 1);
    eg->addWidget(new QLabel("Constant dampening:", edge), r, 0), eg->addWidget(ee_constant, r++, 1);
    eg->addWidget(new QLabel("Space filter:", edge), r++, 0);
    eg->addWidget(grid2, r++, 0, 1, 3);
    eg->addWidget(ee_calculate, r++, 0, 1, 3);
    columns->addWidget(edge);

    // "S.U.S.A.N. (fast)"
    auto* fast = new QGroupBox("S.U.S.A.N. (fast)", box);
    auto* fg = new QGridLayout(fast);
    fast_tolerance = field("3", fast);
    // The fast filter's order is limited to 1..3, against 1..10 for the other two groups.
    fast_order = spin(1, 3, 3, fast);
    fast_space_check = new QCheckBox("Space tolerance", fast);
    fast_space = field("2.71", fast);
    fast_calculate = new QPushButton("Calculate", fast);
    r = 0;
    fg->addWidget(new QLabel("Color tolerance:", fast), r, 0), fg->addWidget(fast_tolerance, r++, 1);
    fg->addWidget(new QLabel("Order:", fast), r, 0), fg->addWidget(fast_order, r++, 1);
    fg->addWidget(fast_space_check, r, 0), fg->addWidget(fast_space, r++, 1);
    fg->addWidget(fast_calculate, r++, 0, 1, 2);
    fg->setRowStretch(r, 1);
    columns->addWidget(fast);

    // "S.U.S.A.N."
    auto* su = new QGroupBox("S.U.S.A.N.", box);
    auto* sg = new QGridLayout(su);
    su_order = spin(1, 10, 2, su);
    su_space = field("2.71", su);
    su_level1 = field("1", su);
    su_level2 = field("3", su);
    su_tolerance = field("2.71", su);
    grid1 = make_grid(su);
    su_calculate = new QPushButton("Calculate", su);
    r = 0;
    sg->addWidget(new QLabel("Order:", su), r, 0), sg->addWidget(su_order, r++, 1);
    sg->addWidget(new QLabel("Space tolerance:", su), r, 0), sg->addWidget(su_space, r++, 1);
    sg->addWidget(new QLabel("Levels:", su), r, 0), sg->addWidget(su_level1, r, 1), sg->addWidget(su_level2, r++, 2);
    sg->addWidget(new QLabel("Color tolerance:", su), r, 0), sg->addWidget(su_tolerance, r++, 1);
    sg->addWidget(new QLabel("Space filter:", su), r++, 0);
    sg->addWidget(grid1, r++, 0, 1, 3);
    sg->addWidget(su_calculate, r++, 0, 1, 3);
    columns->addWidget(su);

    // The grids follow their group's fields; "Order:" resizes the grid and writes ceil(L sqrt 2) into
    // the second "Levels:" box.
    for (auto [grid, order, space, l1, l2] :
         {std::tuple{grid1, su_order, su_space, su_level1, su_level2},
          std::tuple{grid2, ee_order, ee_space, ee_level1, ee_level2}}) {
        // Both groups share this wiring; each tuple names a grid with its order box, space
        // tolerance and two level fields, and the init-captures copy those pointers into the
        // lambdas.
        auto refill_this = [this, grid = grid, order = order, space = space, l1 = l1, l2 = l2] {
            refill(grid, order, space, l1, l2);
        };
        connect(space, &QLineEdit::textChanged, this, refill_this);
        connect(l1, &QLineEdit::textChanged, this, refill_this);
        connect(l2, &QLineEdit::textChanged, this, refill_this);
        connect(order, &QSpinBox::valueChanged, this,
                [this, grid = grid, order = order, space = space, l1 = l1, l2 = l2] {
                    order_changed(grid, order, space, l1, l2);
                });
        // Each grid is filled once here so it shows a mask before any field is edited.
        refill(grid, order, space, l1, l2);
    }
    // "Thres:" bounds "Width:" to 1..T.
    connect(ee_threshold, &QSpinBox::valueChanged, this, [this](int t) { ee_width->setRange(1, t); });

    connect(initialize, &QPushButton::clicked, this, &ImageRetouchDialog::initialize_clicked);
    connect(free_mem, &QPushButton::clicked, this, &ImageRetouchDialog::free_clicked);
    connect(preview, &QPushButton::clicked, this, &ImageRetouchDialog::preview_clicked);
    connect(apply, &QPushButton::clicked, this, &ImageRetouchDialog::apply_clicked);
    connect(su_calculate, &QPushButton::clicked, this, &ImageRetouchDialog::susan_clicked);
    connect(fast_calculate, &QPushButton::clicked, this, &ImageRetouchDialog::fast_clicked);
    connect(ee_calculate, &QPushButton::clicked, this, &ImageRetouchDialog::edge_clicked);
    // Sets FreeMem, Preview and Apply from whether a copy exists at start.
    copy_changed();
}

SpaceMask ImageRetouchDialog::mask_of(const QTableWidget* grid, int order) {
    SpaceMask m;
    m.order = order;
    // The vector is first sized to side x side; every cell is then overwritten row by row at index
    // row x side + col with its trimmed text, or an empty string where the table has no item.
    m.cells.assign(size_t(m.side()) * size_t(m.side()), "0");
    for (int row = 0; row < m.side(); ++row)
        for (int col = 0; col < m.side(); ++col) {
            const QTableWidgetItem* item = grid->item(row, col);
            m.cells[size_t(row * m.side() + col)] = item ? item->text().trimmed().toStdString() : std::string();
        }
    return m;
}

void ImageRetouchDialog::refill(QTableWidget* grid, QSpinBox* order, QLineEdit* space, QLineEdit* level1,
                                QLineEdit* level2) {
    try {
        // All three numbers are parsed before the grid is touched, so one bad field leaves every
        // cell unchanged; only Error is caught here.
        const long double s = real_from_text(space->text().toStdString());
        const long double r1 = real_from_text(level1->text().toStdString());
        const long double r2 = real_from_text(level2->text().toStdString());
        set_grid(grid, build_space_mask(order->value(), s, r1, r2));
    } catch (const Error&) {
        // Text that is not a number leaves the grid as it was.
    }
}

void ImageRetouchDialog::order_changed(QTableWidget* grid, QSpinBox* order, QLineEdit* space, QLineEdit* level1,
                                       QLineEdit* level2) {
    // The grid takes the new size before refill, so it is resized even when a field does not
    // parse, and any added cells then stay empty.
    const int side = 2 * order->value() + 1;
    grid->setRowCount(side);
    grid->setColumnCount(side);
    // Writing the second level may itself refill the grid through its textChanged connection; the
    // explicit refill below rebuilds it either way.
    level2->setText(QString::number(outer_level_for_order(order->value())));
    refill(grid, order, space, level1, level2);
}

void ImageRetouchDialog::copy_changed() {
    const bool has = copy_.has_copy();
    free_mem->setEnabled(has);
    preview->setEnabled(has);
    apply->setEnabled(has);
}

void ImageRetouchDialog::run(const std::function<void(Session&)>& command) {
    // The runner lives on the stack only for the length of this command.
    GaugeRunner runner(gauge, cancel);
    Session& main = window_.session();
    // The command gets a session sharing the main session's state, prompts and document but
    // reporting progress through the gauge.
    Session local(main.state, main.prompts, runner);
    local.document = main.document;
    try {
        command(local);
    } catch (const Cancelled&) {
    } catch (const std::exception& e) {
        // A Cancelled exception ends the run without a message; any other, including a parse error
        // thrown inside the command, is shown here.
        window_.show_error(e);
    }
    // The command may have made or dropped the copy, so the buttons are reset after every outcome.
    copy_changed();
}

void ImageRetouchDialog::initialize_clicked() {
    if (!window_.active_child()) return;
    run([this](Session& s) { copy_.initialize(s); });
}

void ImageRetouchDialog::free_clicked() {
    copy_.free();
    copy_changed();
}

void ImageRetouchDialog::preview_clicked() {
    // Nothing opens for an empty copy or without a preview window; otherwise the window is asked
    // for at most 800 x 600.
    if (copy_.width() < 1 || copy_.height() < 1) return;
    if (PreviewWindow* p = window_.preview_window())
        p->show_picture(picture_of_map(copy_.copy()), "Preview retouch",
                        QSize(std::min(800, copy_.width()), std::min(600, copy_.height())));
}

void ImageRetouchDialog::apply_clicked() {
    if (!window_.active_child() || !copy_.has_copy()) return;
    try {
        // The copy is written to the window's command layer and the resulting change is shown; a
        // failure is reported instead.
        window_.show_change(copy_.apply(window_.session(), window_.command_layer()));
    } catch (const std::exception& e) {
        window_.show_error(e);
    }
}

void ImageRetouchDialog::susan_clicked() {
    // Each filter needs an existing copy, so Initialize must have run first.
    if (!copy_.has_copy()) return;
    run([this](Session& s) {
        // Parsing inside the command lets a bad tolerance reach run's error display.
        const long double t = real_from_text(su_tolerance->text().toStdString());
        // The mask comes from grid1's current cells, including hand edits made after the last
        // refill.
        copy_.susan(s, mask_of(grid1, su_order->value()), su_order->value(), t);
    });
}

void ImageRetouchDialog::fast_clicked() {
    if (!copy_.has_copy()) return;
    run([this](Session& s) {
        const long double t = real_from_text(fast_tolerance->text().toStdString());
        std::optional<long double> space;
        // The space tolerance is passed only when its box is checked; otherwise the optional stays
        // empty.
        if (fast_space_check->isChecked()) space = real_from_text(fast_space->text().toStdString());
        copy_.susan_fast(s, t, fast_order->value(), space);
    });
}

void ImageRetouchDialog::edge_clicked() {
    if (!copy_.has_copy()) return;
    run([this](Session& s) {
        EdgeEnhanceSettings st;
        st.order = ee_order->value();
        st.threshold = ee_threshold->value();
        st.width = ee_width->value();
        // The dampening fields are parsed as integers, and grid2's text cells become mask weights
        // for the order chosen in ee_order.
        st.variable_dampening = integer_from_text(ee_variable->text().toStdString());
        st.constant_dampening = integer_from_text(ee_constant->text().toStdString());
        st.mask = space_mask_weights(mask_of(grid2, st.order));
        copy_.edge_enhance(s, st);
    });
}

void ImageRetouchDialog::hideEvent(QHideEvent* event) {
    // Hiding the dialog frees the working copy.
    copy_.free();
    // With the copy freed, FreeMem, Preview and Apply follow it.
    copy_changed();
    QDialog::hideEvent(event);
}

} // namespace vlr
