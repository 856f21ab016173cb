#include "velarium/ui/layer_commands.h"

#include "velarium/ui/main_form.h"

namespace vlr {

LayerCommands::LayerCommands(TMainForm& form) : QObject(&form), form_(form) {}

} // namespace vlr
