#pragma once
// An inclusive rectangle of pixels: columns x1..x2 and rows y1..y2, empty when either range is.
// What a brush, a tool or a render reports as changed.

namespace vlr {

struct Rect {
    int x1 = 0, y1 = 0, x2 = -1, y2 = -1;
    bool empty() const { return x2 < x1 || y2 < y1; }
    bool operator==(const Rect&) const = default;
};

} // namespace vlr
