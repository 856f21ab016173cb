// Runs the seeds of one fuzz target through the target once, as an ordinary test built with the
// normal compiler: test_fuzz_seeds TARGET PATH... where each PATH is a file or a folder whose files
// (in all its subfolders, in name order) are the inputs. Every fuzz_*.cpp is compiled into this one
// program with its entry points renamed to <source>_test_one_input and <source>_initialize; the
// generated list below names them. A target signals a fault as under the fuzzer, by aborting (or
// crashing); an exception escaping it fails the run too. Succeeds when every input ran, and fails
// when there was none, so a seed folder that went missing does not pass unnoticed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Declarations: every target has the test function; the initializer is optional, so it is a weak
// reference that stays null when the source defines none.
#define VLR_FUZZ_TARGET(name, source)                                   \
    extern "C" int source##_test_one_input(const uint8_t*, size_t);     \
    extern "C" int source##_initialize(int*, char***) __attribute__((weak));
#include "fuzz_targets.inc"
#undef VLR_FUZZ_TARGET

namespace {

namespace fs = std::filesystem;

struct FuzzTarget {
    std::string_view name;
    int (*test_one_input)(const uint8_t*, size_t);
    int (*initialize)(int*, char***);
};

const FuzzTarget kTargets[] = {
#define VLR_FUZZ_TARGET(name, source) {#name, source##_test_one_input, source##_initialize},
#include "fuzz_targets.inc"
#undef VLR_FUZZ_TARGET
};

std::vector<fs::path> inputs_under(const fs::path& path) {
    std::vector<fs::path> files;
    if (fs::is_directory(path)) {
        for (const auto& e : fs::recursive_directory_iterator(path))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
    } else if (fs::is_regular_file(path)) {
        files.push_back(path);
    }
    return files;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s TARGET PATH...\ntargets:", argv[0]);
        for (const FuzzTarget& t : kTargets) std::fprintf(stderr, " %.*s", int(t.name.size()), t.name.data());
        std::fprintf(stderr, "\n");
        return 2;
    }
    const std::string_view wanted = argv[1];
    const auto target =
        std::find_if(std::begin(kTargets), std::end(kTargets), [&](const FuzzTarget& t) { return t.name == wanted; });
    if (target == std::end(kTargets)) {
        std::fprintf(stderr, "no fuzz target \"%s\"\n", argv[1]);
        return 2;
    }

    std::vector<fs::path> files;
    for (int i = 2; i < argc; ++i) {
        const std::vector<fs::path> found = inputs_under(argv[i]);
        if (found.empty()) std::fprintf(stderr, "no inputs in %s\n", argv[i]);
        files.insert(files.end(), found.begin(), found.end());
    }
    if (files.empty()) return 1;

    // As libFuzzer does: the initializer once, with the program's arguments.
    if (target->initialize) target->initialize(&argc, &argv);
    for (const fs::path& file : files) {
        // Named before it runs, so that the output of a crash shows which input it was.
        std::printf("%s\n", file.c_str());
        std::fflush(stdout);
        std::ifstream in(file, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", file.c_str());
            return 1;
        }
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A buffer of exactly the input's size, as the fuzzer hands it over, so that a sanitizer build
        // catches reads past the end.
        const size_t size = bytes.size();
        const std::unique_ptr<uint8_t[]> data(new uint8_t[std::max<size_t>(size, 1)]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        try {
            target->test_one_input(data.get(), size);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: exception escaped the target: %s\n", file.c_str(), e.what());
            return 1;
        } catch (...) {
            std::fprintf(stderr, "%s: exception escaped the target\n", file.c_str());
            return 1;
        }
    }
    std::printf("%zu inputs through %s\n", files.size(), argv[1]);
    return 0;
}
