#include "tidewarp/core/headless.h"

#include "exchange/map_file.h"
#include "base/error.h"
#include "imaging/picture.h"
#include "tidewarp/core/map_load.h"
#include "tidewarp/core/render.h"

#include <new>
#include <optional>
#include <ostream>

namespace tidewarp {

namespace {

std::optional<Extrapolation> parse_mode(const std::string& text) {
    if (text == "boundary") return Extrapolation::Boundary;
    if (text == "mirror") return Extrapolation::Mirror;
    if (text == "wrap") return Extrapolation::Wrap;
    return std::nullopt;
}

struct Options {
    std::string map, in, out;
    Extrapolation mode = Extrapolation::Boundary;
};

// Throws vlr::Error with the usage when the arguments do not fit.
Options parse(const std::vector<std::string>& args) {
    Options o;
    std::vector<std::string> names;
    size_t i = (!args.empty() && args[0] == "--apply-map") ? 1 : 0;
    bool mode_seen = false;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--extrapolation") {
            if (mode_seen) throw vlr::Error("--extrapolation given twice\n" + std::string(kApplyMapUsage));
            if (i + 1 >= args.size()) throw vlr::Error("--extrapolation needs a mode\n" + std::string(kApplyMapUsage));
            const auto mode = parse_mode(args[++i]);
            if (!mode)
                throw vlr::Error("unknown extrapolation mode \"" + args[i] + "\" (boundary, mirror or wrap)");
            o.mode = *mode;
            mode_seen = true;
        } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
            throw vlr::Error("unknown option \"" + a + "\"\n" + std::string(kApplyMapUsage));
        } else {
            names.push_back(a);
        }
    }
    if (names.size() != 3) throw vlr::Error(std::string("expected MAP.dat IN OUT\n") + kApplyMapUsage);
    o.map = names[0];
    o.in = names[1];
    o.out = names[2];
    return o;
}

} // namespace

int run_apply_map(const std::vector<std::string>& args, std::ostream& /*out*/, std::ostream& err) {
    try {
        const Options o = parse(args);
        Model m;
        m.extrapolation = o.mode;
        open_picture(m, vlr::load_picture(o.in));
        const vlr::MapFileData data = vlr::load_map_file(o.map);
        if (!data.tags_ok()) throw vlr::Error(o.map + ": File seems to contain a different data type.");
        apply_map_data(m, data, /*extrapolate=*/true, /*render=*/false);
        save_output_picture(m, o.out);
        return 0;
    } catch (const std::bad_alloc&) {
        err << "tidewarp: out of memory\n";
    } catch (const std::exception& e) {
        std::string msg = e.what();
        if (msg.empty() || msg.back() != '\n') msg += '\n';
        err << "tidewarp: " << msg;
    }
    return 1;
}

} // namespace tidewarp
