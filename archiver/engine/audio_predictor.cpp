#include "archiver/engine/audio_predictor.h"

namespace archiver::engine::audio_detail {

std::size_t smallest_error(std::array<std::uint32_t, 12> err)
{
    std::size_t best = 0;
    for (std::size_t i = 1; i < kErrLane.size(); ++i)
        if (err[kErrLane[i]] < err[kErrLane[best]])
            best = i;
    return best;
}

}  // namespace archiver::engine::audio_detail
