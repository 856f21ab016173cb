#pragma once
// The "Selection and related effects" group of the control panel: the canvas tools, the selection
// views and the selection commands.
#include <QGroupBox>

namespace vlr {

class TMainForm;
class TMDIChild;

class ToolPanel : public QGroupBox {
    Q_OBJECT
public:
    ToolPanel(TMainForm& form, QWidget* parent = nullptr);

    // Activation refresh: the tool buttons and the selection-view buttons follow the active document.
    void rebuild();
    // Connects a new document window's canvas to the tools (mouse, keys, overlay painting).
    void attach(TMDIChild* child);

private:
    TMainForm& form_;
};

} // namespace vlr
