#pragma once
// Where a decoder can put its rows instead of a map of the whole picture: batches of rows handed on as
// soon as they are decoded (a converter writes them to the output file while the next batch decodes).
#include "imaging/map.h"

namespace vlr {

class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture's size, once checked; false stops the decoding (the sink keeps its reason).
    virtual bool begin(int width, int height) noexcept = 0;
    // Room for rows [y, y + rows) of `width` pixels each, or null to stop the decoding.
    virtual Rgb* room(int y, int rows) noexcept = 0;
    // Rows [y, y + rows) are in the room given last; false stops the decoding.
    virtual bool filled(int y, int rows) noexcept = 0;
};

// Rows per batch the decoders ask room for.
inline constexpr int kSinkBatchRows = 64;

} // namespace vlr
