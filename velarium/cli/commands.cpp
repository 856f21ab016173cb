#include "velarium/cli/commands.h"

#include <ostream>

namespace vlr::cli {

int run(const std::vector<std::string>&, std::ostream&, std::ostream& err) {
    err << "vlr: not built yet\n";
    return 1;
}

} // namespace vlr::cli
