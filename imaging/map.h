#pragma once
// Pixel maps: width x height elements stored row after row, reached as map(x, y) or map.row(y).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vlr {

template <class T>
class Map {
public:
    using value_type = T;

    Map() = default;
    Map(int width, int height, const T& fill = T{})
        : width_(width), height_(height), data_(size_t(std::max(width, 0)) * size_t(std::max(height, 0)), fill) {}

    int width() const { return width_; }
    int height() const { return height_; }
    size_t size() const { return data_.size(); }
    bool empty() const { return data_.empty(); }

    T& operator()(int x, int y) { return data_[size_t(y) * size_t(width_) + size_t(x)]; }
    const T& operator()(int x, int y) const { return data_[size_t(y) * size_t(width_) + size_t(x)]; }
    T* row(int y) { return data_.data() + size_t(y) * size_t(width_); }
    const T* row(int y) const { return data_.data() + size_t(y) * size_t(width_); }
    T* data() { return data_.data(); }
    const T* data() const { return data_.data(); }

    void fill(const T& value) { std::fill(data_.begin(), data_.end(), value); }

    // New size; elements where old and new areas overlap keep their values, new ones get `fill`.
    void resize(int width, int height, const T& fill = T{}) {
        Map next(width, height, fill);
        const int w = std::min(width_, next.width_), h = std::min(height_, next.height_);
        for (int y = 0; y < h; ++y) std::copy(row(y), row(y) + w, next.row(y));
        *this = std::move(next);
    }

    bool operator==(const Map&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<T> data_;
};

// One RGB element: red, green, blue.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

using RgbMap = Map<Rgb>;          // a layer's colours
using OpacityMap = Map<uint8_t>;  // 0 transparent .. 255 opaque; the selection map has the same shape

} // namespace vlr
