#pragma once
// The Layer Control commands that change the layer stack and a layer's maps: they connect to the
// panel's buttons and menus, run the document logic on the active document and redraw.
#include "velarium/document/layer_geometry.h"

#include <QObject>

namespace vlr {

class TMainForm;
struct Document;

class LayerCommands : public QObject {
    Q_OBJECT
public:
    explicit LayerCommands(TMainForm& form);

    // The commands, as the buttons and menu items run them.
    void new_layer();
    void remove_layer();
    void move_down_list();  // one row down the list: one step up the stack
    void move_up_list();
    void switch_layers();   // "Move"
    void inherit();
    void preview(bool opacity);
    void transform(LayerTransform t);
    void rotate_arbitrary();
    void crop();            // opens "Redefine boundaries"
    void reduce();
    void negative();
    void reset();
    void load_bitmap();
    void load_opacity();
    void choose_load_mode(OpacityLoadMode mode);
    void choose_edge_mode(EdgeMode mode);

    // Loads the picture file `path` into layer `index` of the active document's RGB map or opacity map
    // with the main window's modes; shows the loader's message and changes nothing when it fails.
    bool load_file_into_bitmap(int index, const std::string& path);
    bool load_file_into_opacity(int index, const std::string& path);

private:
    // The active document when it has layer "Layer:" - 1 (which becomes `selected_layer`), else null.
    Document* target(int& index);
    void step(int delta);

    TMainForm& form_;
};

} // namespace vlr
