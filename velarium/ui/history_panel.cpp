#include "velarium/ui/history_panel.h"

#include "velarium/ui/main_form.h"

namespace vlr {

HistoryPanel::HistoryPanel(TMainForm& form, QWidget* parent) : QGroupBox("History", parent), form_(form) {}

void HistoryPanel::rebuild() {}

void HistoryPanel::update_list() {}

} // namespace vlr
