#pragma once
// The mapping field of the "Mapping settings" group: two formulas that say where each source position
// inside a brush window moves (polar: new distance and angle; Cartesian: new x and y), the weight
// window, and the grids of formula values that the weight window and the brush masks are made of.
#include "expr/parser.h"
#include "tidewarp/core/model.h"

#include <span>
#include <string>
#include <string_view>

namespace tidewarp {

// The initial text of every "f(x,y)=" field (weight window, freeze and undo masks).
inline constexpr const char* kDefaultShapeFormula = "(1-sqr(x)-sqr(y))*1.73";

// One row of "X0:", "Y0:", "X1:", "Y1:" boxes.
struct Domain {
    long double x0 = -1, y0 = -1, x1 = 1, y1 = 1;
    bool operator==(const Domain&) const = default;
};

// Refuses a domain whose values are not finite, or with X1 = X0 or Y1 = Y0 (vlr::Error).
void check_domain(const Domain& d);

// "XRad:" and "YRad:" spin limits.
inline constexpr int kMinRadius = 1, kMaxRadius = 500;
int clamp_radius(int r);

// Values of `formula` at X = xs[i], Y = ys[j] (every other variable 0), each limited to 0..1
// (a value that is not a number counts as 0); element (i, j) of the result. Columns are evaluated
// one after the other, rows in order within a column (the order of random draws).
// Throws the evaluator's errors (compilation or evaluation). `plain` evaluates point by point with
// value() instead of in batches: the reference the batches are tested against.
vlr::Map<long double> unit_grid(std::string_view formula, std::span<const long double> xs,
                                std::span<const long double> ys, bool plain = false);

// Grey picture of a 0..1 grid: Round(255 x value), halves to even.
vlr::OpacityMap grey_of(const vlr::Map<long double>& grid);

// Weight window for radii rx, ry: (2rx + 1) x (2ry + 1) values of the formula at
// X = X0 + (X1 - X0) x i / (2rx + 1), Y = Y0 + (Y1 - Y0) x j / (2ry + 1), limited to 0..1.
vlr::Map<long double> build_weight_window(std::string_view formula, const Domain& domain, int rx, int ry,
                                          bool plain = false);

enum class FieldForm { Polar, Cartesian };

// The controls of the "Mapping settings" group. Numbers are written here by the window as soon as
// their fields change (text that is not a number is ignored there); formula texts go through
// MappingField::set_first / set_second so that "Automatic" knows they were edited.
struct FieldSettings {
    FieldForm form = FieldForm::Polar;          // "Polar" / "Cartesian"
    std::string first = "sqr(d)+(1-d)*d^1.05";  // "d(...)=" (polar) or "x(...)=" (Cartesian)
    std::string second = "a";                   // "a(...)=" (polar) or "y(...)=" (Cartesian)
    Domain domain;                              // upper row "X0:", "Y0:", "X1:", "Y1:"
    int rx = 60, ry = 60;                       // "XRad:", "YRad:" (1..500); see set_radii
    long double dmax = 1;                       // "Dmax:"
    bool real_test = true;                      // "Real": the pixel itself must lie within Dmax
    bool mapped_test = false;                   // "Mapped": its current source must lie within Dmax
    bool automatic = true;                      // "Automatic" (Cartesian form only)
    std::string weight_formula = kDefaultShapeFormula;  // "f(x,y)="
    Domain weight_domain;                       // lower row "X0:", "Y0:", "X1:", "Y1:"
};

// Labels of the two formula fields for a form: "d(...)=", "a(...)=" or "x(...)=", "y(...)=".
const char* first_label(FieldForm form);
const char* second_label(FieldForm form);

class MappingField {
public:
    // Compiles the initial formulas and builds the weight window.
    MappingField();

    FieldSettings settings;

    // The formula fields were edited (the window's text-changed handlers).
    void set_first(std::string text);
    void set_second(std::string text);
    // "XRad:" / "YRad:" changed: the weight window is rebuilt before the next application.
    void set_radii(int rx, int ry);

    // Upper "Update": compiles the first formula, then the second. A formula that does not compile
    // throws the evaluator's error and leaves that evaluator without a program (the field then
    // refuses to apply until it is corrected).
    void update_formulas();
    // Lower "Update": rebuilds the weight window from "f(x,y)=", the lower domain and the radii.
    // On failure the previous window stays.
    void update_weights();
    // A preset: presses the form button, writes both formula fields and compiles them.
    void set_formulas(FieldForm form, std::string first, std::string second);

    // True when both formulas hold a compiled program.
    bool compiled() const;
    const vlr::TParser& first_parser() const { return first_; }
    const vlr::TParser& second_parser() const { return second_; }

    // The weight window in force, its radii and its grey preview.
    const vlr::Map<long double>& weights() const { return weights_; }
    int weights_rx() const { return (weights_.width() - 1) / 2; }
    int weights_ry() const { return (weights_.height() - 1) / 2; }
    vlr::OpacityMap weight_preview() const { return grey_of(weights_); }

    // Applies the field at (cx, cy) to the model's displacement map and returns the window clipped
    // to the picture (not rendered; the caller renders it). `use_freezing`: "Use freezing".
    // Refuses (vlr::Error, nothing changed) an upper domain with X1 = X0 or Y1 = Y0 and formulas that
    // do not compile. An evaluation error, or a new position that is not finite, stops the
    // application at that pixel with the evaluator's error; pixels already done keep their positions.
    // Pixels are visited column by column, rows in order within a column.
    Rect apply(Model& m, int cx, int cy, bool use_freezing);

    // Point-by-point evaluation instead of batches (the reference path; off by default).
    void set_plain(bool plain) { plain_ = plain; }

private:
    struct Window;
    void apply_plain(Model& m, const Window& w, Rect r, long double k_scale);
    void apply_batched(Model& m, const Window& w, Rect r, long double k_scale);

    vlr::TParser first_, second_;
    vlr::Map<long double> weights_;
    bool first_edited_ = false, second_edited_ = false;
    bool radii_changed_ = false;
    bool plain_ = false;
};

// The window of radii rx, ry around (cx, cy) clipped to the picture (empty when it misses it).
Rect clip_window(const Model& m, int cx, int cy, int rx, int ry);

} // namespace tidewarp
