/*
 * Turns the argument list into a LaunchPlan, with checks in a fixed order: a leading "--map" or
 * "--blur" wins outright, then "--help"/"-h" anywhere, then any other dash-led argument is an
 * error; otherwise everything goes to the window.
 */
#include "loomwarp/core/command_line.h"

namespace loomwarp {

LaunchPlan plan_launch(const std::vector<std::string>& args) {
    LaunchPlan plan;
    if (!args.empty() && args[0] == "--map") {
        plan.launch = Launch::Map;
        return plan;
    }
    if (!args.empty() && args[0] == "--blur") {
        plan.launch = Launch::Blur;
        return plan;
    }
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            plan.launch = Launch::Help;
            return plan;
        }
    for (const std::string& a : args)
        if (a.size() > 1 && a[0] == '-') {
            plan.launch = Launch::Error;
            plan.error = "unknown option \"" + a + "\"";
            return plan;
        }
    plan.window_args = args;
    if (args.size() == 1) plan.open_file = args[0];
    return plan;
}

} // namespace loomwarp
