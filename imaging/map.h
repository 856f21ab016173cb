#pragma once
// Pixel maps: width x height elements stored row after row, reached as map(x, y) or map.row(y).
//
// Copies share their elements until one of them is written: copying a map (a history snapshot, a
// backup, a clipboard picture) costs no pixel copy, and the first mutable access (operator(), row(),
// data(), fill(), resize()) of a map whose elements are shared takes a private copy first. Reads through
// a const map never copy. Mutable access of one map from several threads is safe only while its
// elements are not shared; a kernel that writes a map from worker threads calls detach() (or data())
// once before it starts them. A worker that would have to copy a shared map throws instead of racing.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vlr {

namespace detail {
// Set while the current thread runs rows for parallel_rows.
inline thread_local int parallel_worker_depth = 0;

// Memory for the elements of trivially copyable maps, `align` the elements' alignment. Blocks of
// kLargeBlockBytes or more are aligned to 2 MiB and offered to the kernel for huge pages: touching a
// large map for the first time then costs a few hundred page faults instead of one per 4 KiB (the
// faults, not the writes, are most of the time spent filling a big map).
inline constexpr size_t kLargeBlockBytes = size_t(2) << 20;
void* allocate_elements(size_t bytes, size_t align);
void release_elements(void* p, size_t bytes, size_t align) noexcept;
} // namespace detail

// Asks a map for elements without a first value: for readers and kernels that write every element at
// once (plain element types only; others are value-initialised as usual).
struct NoFill {};
inline constexpr NoFill no_fill{};

template <class T>
class Map {
public:
    using value_type = T;

    Map() = default;
    Map(int width, int height, const T& fill = T{})
        : width_(std::max(width, 0)), height_(std::max(height, 0)), size_(size_t(width_) * size_t(height_)) {
        if (width_ == 0 || height_ == 0) width_ = height_ = 0, size_ = 0;
        if (size_) data_ = allocate(size_, fill);
    }
    // Elements left as the allocator gives them: every one must be written before it is read.
    Map(int width, int height, NoFill)
        : width_(std::max(width, 0)), height_(std::max(height, 0)), size_(size_t(width_) * size_t(height_)) {
        if (width_ == 0 || height_ == 0) width_ = height_ = 0, size_ = 0;
        if (size_) {
            if constexpr (kPlain) data_ = raw(size_);
            else data_ = allocate(size_, T{});
        }
    }
    Map(const Map&) = default;
    Map& operator=(const Map&) = default;
    Map(Map&& o) noexcept : width_(o.width_), height_(o.height_), size_(o.size_), data_(std::move(o.data_)) {
        o.width_ = o.height_ = 0;
        o.size_ = 0;
    }
    Map& operator=(Map&& o) noexcept {
        if (this != &o) {
            width_ = o.width_, height_ = o.height_, size_ = o.size_;
            data_ = std::move(o.data_);
            o.width_ = o.height_ = 0;
            o.size_ = 0;
        }
        return *this;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    T& operator()(int x, int y) { return data()[size_t(y) * size_t(width_) + size_t(x)]; }
    const T& operator()(int x, int y) const { return data_.get()[size_t(y) * size_t(width_) + size_t(x)]; }
    T* row(int y) { return data() + size_t(y) * size_t(width_); }
    const T* row(int y) const { return data_.get() + size_t(y) * size_t(width_); }
    T* data() {
        detach();
        return data_.get();
    }
    const T* data() const { return data_.get(); }

    // Takes a private copy of the elements when another map shares them.
    void detach() {
        if (data_ && data_.use_count() > 1) {
            if (detail::parallel_worker_depth > 0)
                throw std::logic_error("A shared picture was written from a worker thread");
            std::shared_ptr<T[]> own = allocate_copy(data_.get(), size_);
            data_ = std::move(own);
        }
    }
    // True when both maps hold the same elements in memory (a copy not yet written to).
    bool shares_with(const Map& o) const { return data_ && data_ == o.data_; }

    void fill(const T& value) {
        if (data_ && data_.use_count() > 1) {
            data_ = allocate(size_, value);
            return;
        }
        std::fill(data_.get(), data_.get() + size_, value);
    }

    // New size; elements where old and new areas overlap keep their values, new ones get `fill`.
    void resize(int width, int height, const T& fill = T{}) {
        Map next(width, height, fill);
        const int w = std::min(width_, next.width_), h = std::min(height_, next.height_);
        for (int y = 0; y < h; ++y) std::copy(std::as_const(*this).row(y), std::as_const(*this).row(y) + w, next.row(y));
        *this = std::move(next);
    }

    bool operator==(const Map& o) const {
        if (width_ != o.width_ || height_ != o.height_) return false;
        if (data_ == o.data_ || size_ == 0) return true;
        return std::equal(data_.get(), data_.get() + size_, o.data_.get());
    }

private:
    static constexpr bool kPlain = std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>;
    // Uninitialised room for n plain elements, released as it was taken.
    static std::shared_ptr<T[]> raw(size_t n) {
        const size_t bytes = n * sizeof(T);
        T* p = static_cast<T*>(detail::allocate_elements(bytes, alignof(T)));
        return std::shared_ptr<T[]>(p, [bytes](T* q) { detail::release_elements(q, bytes, alignof(T)); });
    }
    static std::shared_ptr<T[]> allocate(size_t n, const T& fill) {
        if constexpr (kPlain) {
            std::shared_ptr<T[]> p = raw(n);
            std::uninitialized_fill_n(p.get(), n, fill);
            return p;
        } else {
            std::shared_ptr<T[]> p(new T[n]);
            std::fill_n(p.get(), n, fill);
            return p;
        }
    }
    static std::shared_ptr<T[]> allocate_copy(const T* from, size_t n) {
        if constexpr (kPlain) {
            std::shared_ptr<T[]> p = raw(n);
            std::uninitialized_copy_n(from, n, p.get());
            return p;
        } else {
            std::shared_ptr<T[]> p(new T[n]);
            std::copy_n(from, n, p.get());
            return p;
        }
    }

    int width_ = 0;
    int height_ = 0;
    size_t size_ = 0;
    std::shared_ptr<T[]> data_;
};

// One RGB element: red, green, blue.
struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

using RgbMap = Map<Rgb>;          // a layer's colours
using OpacityMap = Map<uint8_t>;  // 0 transparent .. 255 opaque; the selection map has the same shape

} // namespace vlr
