#pragma once
// The Layer Control buttons and menus that change the layer stack and a layer's maps: each reads the
// panel, runs its command on the active document and shows what changed.
#include "velarium/document/layer_geometry.h"

#include <QObject>

#include <string>

namespace vlr {

class EditorWindow;
class RedefineBoundariesDialog;
struct Change;

class LayerCommands : public QObject {
    Q_OBJECT
public:
    // `redefine`: the dialog "Crop" opens.
    LayerCommands(EditorWindow& window, RedefineBoundariesDialog* redefine, QObject* parent);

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

private:
    // Runs `command(session, "Layer:" - 1)` on the active document; shows its error, or what changed.
    template <class Command>
    void run(Command command);

    EditorWindow& window_;
    RedefineBoundariesDialog* redefine_;
};

} // namespace vlr
