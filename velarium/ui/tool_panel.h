#pragma once
// The "Selection and related effects" group of the control panel: the canvas tools, the selection
// views and the selection commands.
#include <QGroupBox>

namespace vlr {

class TMainForm;

class ToolPanel : public QGroupBox {
    Q_OBJECT
public:
    ToolPanel(TMainForm& form, QWidget* parent = nullptr);

    // Activation refresh: the tool buttons and the selection-view buttons follow the active document.
    void rebuild();

private:
    TMainForm& form_;
};

} // namespace vlr
