#include "loomwarp/core/systems.h"

#include "base/error.h"
#include "exchange/map_file.h"
#include "imaging/numbers.h"
#include "imaging/text_file.h"

#include <filesystem>

namespace loomwarp {

namespace {

// Lines of a stored-system file, or none when it does not exist.
bool lines_of(const std::string& path, std::vector<std::string>& lines) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    lines = vlr::read_text_lines(path, 16u << 20);
    return true;
}

// Reads N and then entries of `per` lines with `read_entry`, keeping those read whole.
template <class Entry, class Read>
StoredList<Entry> read_list(const std::string& path, size_t per, Read read_entry) {
    StoredList<Entry> list;
    std::vector<std::string> lines;
    try {
        if (!lines_of(path, lines)) return list;
        if (lines.empty()) throw vlr::Error("the count of entries is missing");
        // A count that is not a number throws vlr::Error and lands in the catch below with no
        // entries read.
        const int32_t n = vlr::integer_from_text(lines[0]);
        if (n < 0) throw vlr::Error("the count of entries is below 0");
        for (int32_t k = 0; k < n; ++k) {
            const size_t first = 1 + size_t(k) * per;
            // Checked before reading, so read_entry never indexes past the end: N = 3 with per = 4
            // needs 13 lines, and with 10 lines entry 2 fails here, keeping 2.
            if (first + per > lines.size())
                throw vlr::Error("it holds " + std::to_string(k) + " complete entries of the " + std::to_string(n) +
                                 " it announces");
            // An entry is pushed only after read_entry returns, so one whose real fails to parse
            // is dropped whole.
            list.entries.push_back(read_entry(&lines[first]));
        }
    } catch (const vlr::Error& e) {
        list.damaged = true;
        list.error = path + ": " + e.what();
    }
    return list;
}

} // namespace

StoredList<AnalyticSystem> read_analytic_systems(const std::string& path) {
    return read_list<AnalyticSystem>(path, 4, [](const std::string* l) {
        return AnalyticSystem{l[0], l[1], l[2], vlr::integer_from_text(l[3])};
    });
}

StoredList<DifferentialSystem> read_differential_systems(const std::string& path) {
    return read_list<DifferentialSystem>(path, 10, [](const std::string* l) {
        DifferentialSystem e{l[0], l[1], l[2], l[3], l[4], l[5], l[6]};
        e.t0 = vlr::parse_real(l[7]);
        e.t1 = vlr::parse_real(l[8]);
        e.dt = vlr::parse_real(l[9]);
        return e;
    });
}

std::vector<std::string> analytic_lines(const std::vector<AnalyticSystem>& entries) {
    std::vector<std::string> lines{std::to_string(entries.size())};
    for (const AnalyticSystem& e : entries) lines.insert(lines.end(), {e.name, e.x, e.y, std::to_string(e.conversion)});
    return lines;
}

std::vector<std::string> differential_lines(const std::vector<DifferentialSystem>& entries) {
    std::vector<std::string> lines{std::to_string(entries.size())};
    for (const DifferentialSystem& e : entries)
        lines.insert(lines.end(), {e.name, e.f1, e.f2, e.x0, e.y0, e.a, e.b, vlr::format_real(e.t0),
                                   vlr::format_real(e.t1), vlr::format_real(e.dt)});
    return lines;
}

void write_analytic_systems(const std::string& path, const std::vector<AnalyticSystem>& entries) {
    vlr::write_text_lines(path, analytic_lines(entries));
}

void write_differential_systems(const std::string& path, const std::vector<DifferentialSystem>& entries) {
    vlr::write_text_lines(path, differential_lines(entries));
}

std::string save_displacement_map(const std::string& path, const DisplacementMap& positions) {
    if (positions.empty()) throw vlr::Error("There is no map to save: run \"Mapping\" first.");
    // Only the extension changes: "flow.txt" becomes "flow.dat", and "flow" also becomes
    // "flow.dat".
    const std::string name = std::filesystem::path(path).replace_extension(".dat").string();
    vlr::PositionMap map(positions.width(), positions.height());
    for (int y = 0; y < positions.height(); ++y) {
        const SourcePosition* from = positions.row(y);
        vlr::SourcePos* to = map.row(y);
        for (int x = 0; x < positions.width(); ++x) to[x] = {from[x].x, from[x].y};
    }
    vlr::save_map_file(name, map);
    return name;
}

} // namespace loomwarp
