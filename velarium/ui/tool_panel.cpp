#include "velarium/ui/tool_panel.h"

#include "velarium/ui/main_form.h"

namespace vlr {

ToolPanel::ToolPanel(TMainForm& form, QWidget* parent) : QGroupBox("Selection and related effects", parent), form_(form) {}

void ToolPanel::rebuild() {}

void ToolPanel::attach(TMDIChild* child) { (void)child; }

} // namespace vlr
