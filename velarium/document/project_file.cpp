// Project file reading and writing.
//
// Reader conventions:
// - A string takes its whole line, up to CR or LF; the rest of the line through its LF is skipped.
// - A number may be preceded by blanks and line breaks (any byte up to ' '); it ends at the next such
//   byte; after each value, or group of values on one line, the rest of the line is skipped.
// - Each value takes at least one line of its own, so a count of blocks is refused when the lines
//   left cannot hold that many blocks, before anything is reserved for them.
// - Sections after the layer blocks are optional: when only blanks and line breaks remain, the
//   stored views (and then the splines) are absent.
// - Loading is all or nothing: the text and every layer bitmap are read and checked before the
//   document is returned.
#include "velarium/document/project_file.h"

#include "velarium/document/composite.h"

#include "imaging/bmp.h"
#include "base/error.h"
#include "imaging/file_io.h"
#include "imaging/numbers.h"
#include "imaging/parallel.h"
#include "imaging/picture.h"

#include <atomic>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vlr {

namespace fs = std::filesystem;

namespace {

// Lines a block takes at the least: a layer 15, a stored view 7, a curve 4 plus 2 per key point.
constexpr uint64_t kLayerLines = 15;
constexpr uint64_t kViewLines = 7;
constexpr uint64_t kCurveLines = 4;
constexpr uint64_t kKeyPointLines = 2;

const char* const kChannelNames[3] = {"red", "green", "blue"};

std::string layer_label(size_t index, const std::string& name) {
    return "layer " + std::to_string(index + 1) + " (\"" + name + "\")";
}

// ---- reading --------------------------------------------------------------------------------------

class ProjectReader {
public:
    ProjectReader(std::string_view text, const std::string& name) : text_(text), name_(name) {
        for (char c : text_)
            if (c == '\n') ++total_lines_;
        if (!text_.empty() && text_.back() != '\n') ++total_lines_;
    }

    [[noreturn]] void fail(const std::string& what) const {
        throw Error(name_ + ": line " + std::to_string(line_ + 1) + ": " + what);
    }

    // The whole line (without its line end); the reader moves to the next line.
    std::string read_string(const std::string& what) {
        if (pos_ >= text_.size()) fail("the file ends before the " + what);
        size_t end = pos_;
        while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
        std::string out(text_.substr(pos_, end - pos_));
        pos_ = end;
        skip_line();
        return out;
    }

    // A whole decimal integer in [lo, hi]; the rest of its line stays for the next value or skip_line.
    int64_t read_integer(const std::string& what, int64_t lo, int64_t hi) {
        const std::string_view t = token(what);
        std::string_view digits = t;
        if (digits.size() > 1 && digits[0] == '+' && digits[1] != '-') digits.remove_prefix(1);
        int64_t v = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
        if (ec == std::errc::result_out_of_range && end == digits.data() + digits.size()) out_of_range(what, t);
        if (ec != std::errc() || end != digits.data() + digits.size()) not_a_number(what, t);
        if (v < lo || v > hi) out_of_range(what, t);
        return v;
    }

    int32_t read_int32(const std::string& what) {
        return int32_t(read_integer(what, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }

    // A finite real.
    long double read_real(const std::string& what) { return real_token(what).value; }

    // A real stored as float32: rounded to the nearest float, which must be finite.
    float read_float(const std::string& what) {
        // From 2^128 - 2^103 (half an ulp above the largest float) on, the nearest float is infinite.
        constexpr long double kFloatLimit = 0x1.ffffffp127L;
        const RealToken r = real_token(what);
        if (std::fabs(r.value) >= kFloatLimit) out_of_range(what, r.text);
        return static_cast<float>(r.value);
    }

    // Moves past the next LF (or to the end).
    void skip_line() {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        if (pos_ < text_.size()) {
            ++pos_;
            ++line_;
        }
    }

    // True when nothing but blanks and line breaks is left.
    bool at_end() const {
        for (size_t i = pos_; i < text_.size(); ++i)
            if (!is_blank(text_[i])) return false;
        return true;
    }

    // A count of blocks, each taking at least `lines_each` lines, checked against the lines left.
    size_t read_count(const std::string& what, uint64_t lines_each) {
        const int64_t n = read_integer(what, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max());
        if (n < 0) fail("the " + what + " " + std::to_string(n) + " is negative");
        const uint64_t count_line = line_;
        skip_line();
        const uint64_t left = total_lines_ > line_ ? total_lines_ - line_ : 0;
        if (uint64_t(n) > left / lines_each) {
            line_ = count_line;  // the message names the line of the count
            fail("the " + what + " " + std::to_string(n) + " is more than the rest of the file can hold");
        }
        return size_t(n);
    }

    uint64_t line() const { return line_ + 1; }
    const std::string& name() const { return name_; }

private:
    struct RealToken {
        long double value;
        std::string_view text;
    };

    RealToken real_token(const std::string& what) {
        const std::string_view t = token(what);
        long double v = 0;
        try {
            v = parse_real(t);
        } catch (const Error&) {
            not_a_number(what, t);
        }
        if (std::isnan(v)) not_a_number(what, t);
        if (std::isinf(v)) out_of_range(what, t);
        return {v, t};
    }

    static bool is_blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

    std::string_view token(const std::string& what) {
        while (pos_ < text_.size() && is_blank(text_[pos_])) {
            if (text_[pos_] == '\n') ++line_;
            ++pos_;
        }
        if (pos_ >= text_.size()) fail("the file ends before the " + what);
        const size_t start = pos_;
        while (pos_ < text_.size() && !is_blank(text_[pos_])) ++pos_;
        return text_.substr(start, pos_ - start);
    }

    [[noreturn]] void not_a_number(const std::string& what, std::string_view t) const {
        fail(what + ": \"" + std::string(t) + "\" is not a number");
    }
    [[noreturn]] void out_of_range(const std::string& what, std::string_view t) const {
        fail(what + ": " + std::string(t) + " is out of range");
    }

    std::string_view text_;
    const std::string& name_;
    size_t pos_ = 0;
    uint64_t line_ = 0;  // 0-based line of pos_
    uint64_t total_lines_ = 0;
};

void read_layer(ProjectReader& in, size_t index, layer& l) {
    const std::string n = "layer " + std::to_string(index + 1);
    l.name = in.read_string(n + " name");
    l.parameters = in.read_string(n + " parameters");
    l.blend_mode = BlendMode(in.read_int32(n + " blending mode"));  // kept as stored, even outside the list
    in.skip_line();
    l.x = in.read_int32(n + " x");
    in.skip_line();
    l.y = in.read_int32(n + " y");
    in.skip_line();
    l.width = in.read_int32(n + " width");
    in.skip_line();
    l.height = in.read_int32(n + " height");
    if (l.width < 1 || l.height < 1)
        in.fail(layer_label(index, l.name) + " is " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                " pixels; a layer must be at least 1 x 1");
    const uint64_t pixels = uint64_t(l.width) * uint64_t(l.height);
    if (pixels > max_picture_pixels())
        in.fail(layer_label(index, l.name) + " is " + std::to_string(l.width) + " x " + std::to_string(l.height) +
                " pixels, more than the limit of " + std::to_string(max_picture_pixels()));
    in.skip_line();
    l.opacity = in.read_float(n + " opacity");
    in.skip_line();
    l.opacity_r = in.read_float(n + " red factor");
    in.skip_line();
    l.opacity_g = in.read_float(n + " green factor");
    in.skip_line();
    l.opacity_b = in.read_float(n + " blue factor");
    in.skip_line();
    for (int c = 0; c < 3; ++c) {
        const uint64_t line = in.line();
        const std::string formula = in.read_string(n + " " + kChannelNames[c] + " equation");
        try {
            l.equation(c).set_expression(formula);
        } catch (const EMathParserError& e) {
            throw Error(in.name() + ": line " + std::to_string(line) + ": " + layer_label(index, l.name) + " " +
                        kChannelNames[c] + " equation \"" + formula + "\": " + e.what());
        }
    }
    // The identifier is unsigned; a negative 32-bit value (older writers) is taken modulo 2^32.
    l.id = uint32_t(in.read_integer(n + " identifier", std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<uint32_t>::max()));
    in.skip_line();
}

void read_view(ProjectReader& in, size_t index, wsset& v) {
    const std::string n = "stored view " + std::to_string(index + 1);
    v.name = in.read_string(n + " name");
    v.id = in.read_string(n + " identifier");
    v.surface_width = in.read_int32(n + " surface width");
    in.skip_line();
    v.surface_height = in.read_int32(n + " surface height");
    in.skip_line();
    v.surface_offset_x = in.read_int32(n + " surface offset x");
    in.skip_line();
    v.surface_offset_y = in.read_int32(n + " surface offset y");
    in.skip_line();
    v.zoom = in.read_float(n + " zoom");
    in.skip_line();
}

void read_curve(ProjectReader& in, size_t index, spline_curve& s) {
    const std::string n = "curve " + std::to_string(index + 1);
    s.name = in.read_string(n + " name");
    s.k1 = in.read_real(n + " K1");
    s.k2 = in.read_real(n + " K2");
    s.k3 = in.read_real(n + " K3");
    s.k4 = in.read_real(n + " K4");
    s.tension = in.read_real(n + " tension");
    s.bias = in.read_real(n + " bias");
    s.continuity = in.read_real(n + " continuity");
    in.skip_line();
    // the flag is a byte: its low 8 bits
    s.closed = uint8_t(in.read_int32(n + " closed flag") & 0xFF);
    in.skip_line();
    const size_t points = in.read_count(n + " key point count", kKeyPointLines);
    s.points.resize(points);
    for (size_t p = 0; p < points; ++p) {
        spline_key_point& k = s.points[p];
        const std::string kn = n + " key point " + std::to_string(p + 1);
        k.x = in.read_int32(kn + " x");
        k.y = in.read_int32(kn + " y");
        in.skip_line();
        k.lx = in.read_real(kn + " tangent lx");
        k.ly = in.read_real(kn + " tangent ly");
        k.rx = in.read_real(kn + " tangent rx");
        k.ry = in.read_real(kn + " tangent ry");
        in.skip_line();
        k.computed = true;
    }
}

// Told the layer count as soon as it is read; returns how many layers may be read before loading
// must stop (the count itself when nothing is missing), and throws the error for the first one
// that may not when called with that index.
struct LayerGate {
    std::function<size_t(size_t count)> allowed;
    std::function<void(size_t index)> refuse;
};

void read_project(std::string_view text, const std::string& name, Document& doc,
                  std::vector<std::string>* warnings, const LayerGate* gate = nullptr) {
    ProjectReader in(text, name);
    const std::string header = in.read_string("header");
    if (header != kProjectHeader && warnings) warnings->push_back(kHeaderWarning);
    const size_t layer_count = in.read_count("layer count", kLayerLines);
    // Layers beyond the first missing bitmap are never made: a text declaring more layers than the
    // folder holds stops there, after the blocks before it were checked as usual.
    const size_t allowed = gate ? std::min(layer_count, gate->allowed(layer_count)) : layer_count;
    in.read_string("history marker");
    // background channels keep their low 8 bits
    doc.background_r = uint8_t(in.read_int32("background red") & 0xFF);
    in.skip_line();
    doc.background_g = uint8_t(in.read_int32("background green") & 0xFF);
    in.skip_line();
    doc.background_b = uint8_t(in.read_int32("background blue") & 0xFF);
    in.skip_line();
    doc.surface_name = in.read_string("surface name");
    doc.surface_width = in.read_int32("surface width");
    in.skip_line();
    doc.surface_height = in.read_int32("surface height");
    if (doc.surface_width < 0 || doc.surface_height < 0)
        in.fail("the surface size " + std::to_string(doc.surface_width) + " x " + std::to_string(doc.surface_height) +
                " is negative");
    if (uint64_t(doc.surface_width) * uint64_t(doc.surface_height) > max_picture_pixels())
        in.fail("the surface of " + std::to_string(doc.surface_width) + " x " + std::to_string(doc.surface_height) +
                " pixels is more than the limit of " + std::to_string(max_picture_pixels()));
    in.skip_line();
    doc.surface_offset_x = in.read_int32("surface offset x");
    in.skip_line();
    doc.surface_offset_y = in.read_int32("surface offset y");
    in.skip_line();
    doc.view_scale = in.read_float("view scale");
    if (!(doc.view_scale > 0)) {
        std::string shown = format_real(doc.view_scale);
        if (shown[0] == ' ') shown.erase(0, 1);
        in.fail("the view scale " + shown + " is not positive");
    }
    in.skip_line();

    doc.layers.clear();
    doc.layers.reserve(allowed);
    for (size_t i = 0; i < allowed; ++i) read_layer(in, i, doc.layers.emplace_back());
    if (allowed < layer_count) gate->refuse(allowed);

    doc.worksurfaces.clear();
    doc.splines.clear();
    if (!in.at_end()) {
        const size_t views = in.read_count("stored view count", kViewLines);
        doc.worksurfaces.resize(views);
        for (size_t i = 0; i < views; ++i) read_view(in, i, doc.worksurfaces[i]);
        if (!in.at_end()) {
            const size_t curves = in.read_count("curve count", kCurveLines);
            doc.splines.resize(curves);
            for (size_t i = 0; i < curves; ++i) read_curve(in, i, doc.splines[i]);
        }
    }

    if (warnings) {
        std::string listed;
        size_t count = 0;
        for (const int i : layers_with_unknown_mode(doc)) {
            const layer& l = doc.layers[size_t(i)];
            if (count++) listed += ", ";
            listed += std::to_string(i + 1) + ". " + l.name + " (mode " + std::to_string(int32_t(l.blend_mode)) + ")";
        }
        if (count == 1)
            warnings->push_back("Blending mode outside the list in layer " + listed + "; it is drawn as \"Normal\".");
        else if (count > 1)
            warnings->push_back("Blending modes outside the list in layers " + listed + "; they are drawn as \"Normal\".");
    }
}

// ---- writing --------------------------------------------------------------------------------------

// A string on one line: its line breaks become blanks.
std::string one_line(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

class ProjectWriter {
public:
    void line(const std::string& s) {
        text_ += s;
        text_ += "\r\n";
    }
    void string(const std::string& s) { line(one_line(s)); }
    void integer(int64_t v) { line(std::to_string(v)); }
    void real(long double v) { line(format_real(v)); }
    std::string take() { return std::move(text_); }

private:
    std::string text_;
};

// A file written beside its target under a temporary name, renamed over the target later.
struct PendingFile {
    std::string temp;    // the new content, under a temporary name beside the target
    std::string target;
    std::string kept;    // a second name of the old target while the renames run; empty when there was none
};

std::string errno_text() { return std::strerror(errno); }

// Writes `bytes` to a new temporary file in the folder of `target` and returns its name.
std::string write_temporary(const std::string& target, const void* bytes, size_t size) {
    return write_temporary_beside(target, std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size));
}

// Gives the file at `target` a second name beside it (a hard link, or a copy where the file system has
// none), so that it can be put back when a later rename of the same save fails. Returns that name, or
// an empty one when there is no file to keep: nothing at `target`, or a folder, which the rename refuses.
std::string keep_old_file(const std::string& target, const std::string& temp) {
    const std::string kept = temp + ".old";
    if (::link(target.c_str(), kept.c_str()) == 0) return kept;
    if (errno == ENOENT) return {};
    std::error_code ec;
    if (!fs::is_regular_file(target, ec)) return {};
    fs::copy_file(target, kept, ec);
    if (ec) throw Error("Cannot write \"" + target + "\": cannot keep the old file: " + ec.message());
    return kept;
}

std::string layer_bitmap_path(const std::string& folder, size_t index) {
    return (fs::path(folder) / (std::to_string(index) + ".bmp")).string();
}

} // namespace

std::string project_folder_of(const std::string& path) {
    fs::path p(path);
    const fs::path folder = p.parent_path() / (p.stem().string() + "_files");
    return folder.string();
}

std::string project_text(const Document& doc) {
    ProjectWriter out;
    out.line(kProjectHeader);
    out.integer(int64_t(doc.layers.size()));
    out.line("FaraIstorie");
    out.integer(doc.background_r);
    out.integer(doc.background_g);
    out.integer(doc.background_b);
    out.string(doc.surface_name);
    out.integer(doc.surface_width);
    out.integer(doc.surface_height);
    out.integer(doc.surface_offset_x);
    out.integer(doc.surface_offset_y);
    out.real(doc.view_scale);
    for (const layer& l : doc.layers) {
        out.string(l.name);
        out.string(l.parameters);
        out.integer(int32_t(l.blend_mode));
        out.integer(l.x);
        out.integer(l.y);
        out.integer(l.width);
        out.integer(l.height);
        out.real(l.opacity);
        out.real(l.opacity_r);
        out.real(l.opacity_g);
        out.real(l.opacity_b);
        for (int c = 0; c < 3; ++c) out.string(l.equation(c).expression());
        out.integer(l.id);
    }
    out.integer(int64_t(doc.worksurfaces.size()));
    for (const wsset& v : doc.worksurfaces) {
        out.string(v.name);
        out.string(v.id);
        out.integer(v.surface_width);
        out.integer(v.surface_height);
        out.integer(v.surface_offset_x);
        out.integer(v.surface_offset_y);
        out.real(v.zoom);
    }
    out.integer(int64_t(doc.splines.size()));
    for (const spline_curve& s : doc.splines) {
        out.string(s.name);
        out.line(format_real(s.k1) + " " + format_real(s.k2) + " " + format_real(s.k3) + " " + format_real(s.k4) +
                 " " + format_real(s.tension) + " " + format_real(s.bias) + " " + format_real(s.continuity));
        out.integer(s.closed);
        out.integer(int64_t(s.points.size()));
        for (const spline_key_point& k : s.points) {
            out.line(std::to_string(k.x) + " " + std::to_string(k.y));
            out.line(format_real(k.lx) + " " + format_real(k.ly) + " " + format_real(k.rx) + " " + format_real(k.ry));
        }
    }
    return out.take();
}

Document parse_project_text(std::string_view text, const std::string& name, std::vector<std::string>* warnings) {
    Document doc;
    read_project(text, name, doc, warnings);
    return doc;
}

namespace {

// 32 bits per pixel: the pixels plus headers; anything much larger is not this layer's bitmap.
uint64_t bitmap_cap(const layer& l) { return uint64_t(l.width) * uint64_t(l.height) * 4 + (uint64_t(1) << 20); }

// A layer bitmap has 32 bits per pixel and the layer's size.
void check_layer_bitmap(const std::string& bmp, const layer& l, int bits, int width, int height) {
    if (bits != 32) throw Error(bmp + ": " + std::to_string(bits) + " bits per pixel; a layer bitmap has 32");
    if (width != l.width || height != l.height)
        throw Error(bmp + ": " + std::to_string(width) + "x" + std::to_string(height) + " pixels, the layer is " +
                    std::to_string(l.width) + "x" + std::to_string(l.height));
}

// Reads and checks layer i's bitmap into the layer; `threads` as for decode_bmp.
void load_layer_bitmap(const std::string& folder, size_t i, layer& l, int threads) {
    const std::string bmp = layer_bitmap_path(folder, i);
    BmpImage image = read_bmp_file(bmp, bitmap_cap(l), max_picture_pixels(), threads);
    if (image.bits_per_pixel != 32)
        throw Error(bmp + ": " + std::to_string(image.bits_per_pixel) + " bits per pixel; a layer bitmap has 32");
    if (!image.alpha) throw Error(bmp + ": the bitmap has no opacity byte");
    check_layer_bitmap(bmp, l, image.bits_per_pixel, image.rgb.width(), image.rgb.height());
    l.bitmap = std::move(image.rgb);
    l.opacity_map = std::move(*image.alpha);
}

// Loads every layer's bitmap, several layers at once on worker threads, each layer into its own maps.
// The calling thread hears about the layers in index order, as a sequential load would report them:
// progress after each layer but the last, the error of the lowest failing layer, and a cancel stops
// the workers after their current layer.
void load_layer_bitmaps(const std::string& folder, std::vector<layer>& layers, const ProgressFn& progress) {
    const size_t n = layers.size();
    uint64_t total_pixels = 0;
    for (const layer& l : layers) total_pixels += uint64_t(l.width) * uint64_t(l.height);
    const size_t workers = std::min<size_t>(size_t(worker_count()), n);
    if (workers <= 1) {
        uint64_t pixels_read = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) report_progress(progress, double(pixels_read) / double(total_pixels));
            load_layer_bitmap(folder, i, layers[i], 0);
            pixels_read += uint64_t(layers[i].width) * uint64_t(layers[i].height);
        }
        return;
    }

    enum class State { Waiting, Done, Failed };
    std::vector<State> state(n, State::Waiting);
    std::vector<std::exception_ptr> errors(n);
    std::mutex mutex;
    std::condition_variable changed;
    std::atomic<size_t> next{0};
    std::atomic<bool> stop{false};
    auto work = [&] {
        for (;;) {
            const size_t i = next.fetch_add(1);
            if (i >= n || stop.load()) return;
            // The last layers, when fewer are left than workers, split their rows instead.
            const int threads = n - i < workers ? 0 : 1;
            State result = State::Done;
            std::exception_ptr error;
            try {
                load_layer_bitmap(folder, i, layers[i], threads);
            } catch (...) {
                error = std::current_exception();
                result = State::Failed;
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                state[i] = result;
                errors[i] = error;
            }
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(workers);
    auto finish = [&] {
        stop.store(true);
        for (std::thread& t : threads) t.join();
    };
    try {
        for (size_t w = 0; w < workers; ++w) threads.emplace_back(work);
        uint64_t pixels_read = 0;
        for (size_t i = 0; i < n; ++i) {
            if (i > 0) report_progress(progress, double(pixels_read) / double(total_pixels));
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return state[i] != State::Waiting; });
            if (state[i] == State::Failed) std::rethrow_exception(errors[i]);
            pixels_read += uint64_t(layers[i].width) * uint64_t(layers[i].height);
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// The project text read and checked, its layers stopping at the first missing bitmap.
void read_project_file(const std::string& path, Document& doc, std::vector<std::string>& found) {
    // A project text is small; a cap keeps a wrong file from being read whole.
    const std::vector<uint8_t> bytes = read_file(path, uint64_t(64) << 20);
    const std::string folder = project_folder_of(path);
    // The layers the folder can hold: up to the first bitmap that is not there.
    LayerGate gate;
    int missing_errno = 0;
    gate.allowed = [&](size_t count) {
        for (size_t i = 0; i < count; ++i) {
            struct stat st {};
            if (::stat(layer_bitmap_path(folder, i).c_str(), &st) != 0) {
                missing_errno = errno;
                return i;
            }
        }
        return count;
    };
    gate.refuse = [&](size_t index) {
        const std::string bmp = layer_bitmap_path(folder, index);
        throw Error("Cannot open \"" + bmp + "\": " + std::strerror(missing_errno) + " (the project declares " +
                    "more layers than its folder holds bitmaps)");
    };
    read_project(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path, doc, &found, &gate);
}

} // namespace

Document describe_vlr(const std::string& path, std::vector<std::string>* warnings) {
    Document doc;
    std::vector<std::string> found;
    read_project_file(path, doc, found);
    const std::string folder = project_folder_of(path);
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        const layer& l = doc.layers[i];
        const std::string bmp = layer_bitmap_path(folder, i);
        uint64_t size = 0;
        const ByteBuffer head = read_file_head(bmp, size_t(bmp_head_bytes()), bitmap_cap(l), size);
        const BmpHeader h = read_bmp_header(head, size, bmp, max_picture_pixels());
        check_layer_bitmap(bmp, l, h.bits_per_pixel, h.width, h.height);
    }
    if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
    return doc;
}

Document load_vlr(const std::string& path, std::vector<std::string>* warnings, const ProgressFn& progress) {
    report_progress(progress, 0);
    Document doc = new_document_state();
    std::vector<std::string> found;
    read_project_file(path, doc, found);

    load_layer_bitmaps(project_folder_of(path), doc.layers, progress);
    report_progress(progress, 1);

    doc.selection = OpacityMap(doc.surface_width, doc.surface_height, 0);
    doc.has_file = true;
    doc.file_name = path;
    doc.caption = path;
    if (warnings) warnings->insert(warnings->end(), found.begin(), found.end());
    return doc;
}

void save_vlr(const Document& doc, const std::string& path) {
    if (doc.layers.empty()) return;
    for (size_t i = 0; i < doc.layers.size(); ++i) {
        const layer& l = doc.layers[i];
        const std::string size = std::to_string(l.width) + "x" + std::to_string(l.height);
        if (l.width < 1 || l.height < 1)
            throw Error("Cannot save \"" + path + "\": " + layer_label(i, l.name) + " is " + size + " pixels");
        if (l.bitmap.width() != l.width || l.bitmap.height() != l.height || l.opacity_map.width() != l.width ||
            l.opacity_map.height() != l.height)
            throw Error("Cannot save \"" + path + "\": the maps of " + layer_label(i, l.name) + " are not " + size);
    }

    const std::string folder = project_folder_of(path);
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        fs::create_directory(folder, ec);
        if (ec) throw Error("Cannot create the folder \"" + folder + "\": " + ec.message());
    }

    // Every file is written under a temporary name first; the targets are replaced only when all
    // were written. The text is renamed last, after the bitmaps it describes. Each old file keeps a
    // second name until every rename has succeeded: when one fails, the files already replaced get
    // their old content back (or are removed when they are new), so the old project stays whole.
    std::vector<PendingFile> pending;
    pending.reserve(doc.layers.size() + 1);
    size_t renamed = 0;
    try {
        for (size_t i = 0; i < doc.layers.size(); ++i) {
            const layer& l = doc.layers[i];
            const std::string target = layer_bitmap_path(folder, i);
            PendingWrite bmp(target);
            write_bmp(bmp, l.bitmap, &l.opacity_map);
            pending.push_back({bmp.finish(), target, {}});
        }
        const std::string text = project_text(doc);
        pending.push_back({write_temporary(path, text.data(), text.size()), path, {}});
        for (PendingFile& f : pending) f.kept = keep_old_file(f.target, f.temp);
        for (; renamed < pending.size(); ++renamed) {
            const PendingFile& f = pending[renamed];
            if (std::rename(f.temp.c_str(), f.target.c_str()) != 0)
                throw Error("Cannot write \"" + f.target + "\": " + errno_text());
        }
    } catch (...) {
        for (size_t i = renamed; i-- > 0;) {
            PendingFile& f = pending[i];
            if (f.kept.empty())
                ::unlink(f.target.c_str());
            else if (std::rename(f.kept.c_str(), f.target.c_str()) == 0)
                f.kept.clear();
        }
        for (size_t i = renamed; i < pending.size(); ++i) ::unlink(pending[i].temp.c_str());
        for (size_t i = renamed; i < pending.size(); ++i)
            if (!pending[i].kept.empty()) ::unlink(pending[i].kept.c_str());
        throw;
    }
    for (const PendingFile& f : pending)
        if (!f.kept.empty()) ::unlink(f.kept.c_str());
}

} // namespace vlr
