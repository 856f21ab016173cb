#include "velarium/ui/clipboard_commands.h"

#include "velarium/ui/main_form.h"

namespace vlr {

ClipboardCommands::ClipboardCommands(TMainForm& form) : QObject(&form), form_(form) {}

} // namespace vlr
