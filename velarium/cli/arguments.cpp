/*
 * Reads the command-line text shared by the vlr commands. parse_arguments walks the arguments from
 * index `first` and sorts each into positionals or a known --option. parse_int turns a field into
 * an int. Both report bad input as UsageError.
 */
#include "velarium/cli/arguments.h"

#include <algorithm>
#include <charconv>

namespace vlr::cli {

std::string printable(std::string text) {
    for (char& ch : text)
        if (ch == '\r') ch = '\n';
    return text;
}

Parsed parse_arguments(const std::vector<std::string>& args, size_t first, const std::vector<std::string>& with_value,
                       const std::vector<std::string>& flags) {
    auto contains = [](const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    };
    Parsed p;
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A bare "--" or a single-dash word such as "-x" is kept as a positional.
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (contains(with_value, a)) {
                if (i + 1 >= args.size()) throw UsageError("Option " + a + " needs a value");
                // When an option is repeated, its last value wins.
                p.options[a] = args[++i];
            } else if (contains(flags, a)) {
                p.options[a] = "";
            } else {
                throw UsageError("Unknown option " + a);
            }
        } else {
            p.positional.push_back(a);
        }
    }
    return p;
}

int parse_int(const std::string& text, const std::string& what) {
    int v = 0;
    // from_chars takes no leading '+' or blank. Trailing text such as "12x" fails the end check,
    // and a value out of int range returns an error code.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) throw UsageError("'" + text + "' is not a valid " + what);
    return v;
}

} // namespace vlr::cli
