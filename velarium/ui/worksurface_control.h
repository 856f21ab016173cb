#pragma once
// The "Worksurface Control" group of the control panel: the surface's size, offset, scale, name and
// identifier, fitting it to layers, and the document's stored surface views.
#include "velarium/canvas/worksurface.h"

#include <QGroupBox>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

namespace vlr {

class EditorWindow;
struct Change;
struct Session;

class WorksurfaceControl : public QGroupBox {
    Q_OBJECT
public:
    WorksurfaceControl(EditorWindow& window, QWidget* parent = nullptr);

    // Activation refresh: the list of stored views and the fields, from the active document.
    void rebuild();
    // The "Select Area" tool released after a drag from (press_x, press_y) to (release_x, release_y)
    // in surface coordinates.
    void select_area(int press_x, int press_y, int release_x, int release_y);

    // The fields as typed, and showing values in them.
    WorksurfaceFields fields() const;
    void show_fields(const WorksurfaceFields& f);

    QLineEdit* width = nullptr;   // "Width:"
    QLineEdit* height = nullptr;  // "Height:"
    QLineEdit* tx = nullptr;      // "Tx:"
    QLineEdit* ty = nullptr;      // "Ty:"
    QLineEdit* scale = nullptr;   // "Scale:"
    QLineEdit* name = nullptr;    // "Name:"
    QLineEdit* id = nullptr;      // "ID:"
    QPushButton* apply_button = nullptr;
    QPushButton* random_button = nullptr;
    QPushButton* fit_button = nullptr;       // "Fit to Layer"
    QPushButton* show_all_button = nullptr;  // "Show All"
    QPushButton* add_button = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* load_button = nullptr;
    QListWidget* list = nullptr;  // the stored sets: name + " [" + id + "]"

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void apply_clicked();
    void random_clicked();
    void fit_clicked();
    void show_all_clicked();
    void add_clicked();
    void remove_clicked();
    void clear_clicked();
    void load_clicked();
    // Runs a surface command on the active document with the fields as typed; on success the fields
    // show what it applied and the window redraws.
    template <class Command>
    void run(Command command);
    void fill_list();

    EditorWindow& window_;
};

} // namespace vlr
