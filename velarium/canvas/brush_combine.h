#pragma once
// How a brush stamp combines a selection byte with its mask byte: the four rules of the brush
// settings ("MAX", "MIN", "Add.", "Substr."), shared by the settings and the engine.
#include <cstdint>

namespace vlr {

// Results within 0..255: MAX max(old, b); MIN min(old, 255 - b) (erases with the brush profile);
// Add. old + b; Substr. old - b.
enum class CombineRule { Max, Min, Add, Subtract };

inline uint8_t combine(CombineRule rule, uint8_t old, uint8_t b) {
    switch (rule) {
    case CombineRule::Max: return old > b ? old : b;
    case CombineRule::Min: return old < uint8_t(255 - b) ? old : uint8_t(255 - b);
    case CombineRule::Add: return uint8_t(old + b > 255 ? 255 : old + b);
    case CombineRule::Subtract: return uint8_t(old > b ? old - b : 0);
    }
    return old;
}

} // namespace vlr
