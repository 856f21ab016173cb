#pragma once
// The Layer Control commands that change the layer stack and a layer's maps: they connect to the
// panel's buttons and menus, run the document logic on the active document and redraw.
#include <QObject>

namespace vlr {

class TMainForm;

class LayerCommands : public QObject {
    Q_OBJECT
public:
    explicit LayerCommands(TMainForm& form);

private:
    TMainForm& form_;
};

} // namespace vlr
