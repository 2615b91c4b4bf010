#include "archiver/engine/unpack.h"

namespace archiver::engine {

Unpack::Unpack(StreamIO& io) : io_(io) {}
Unpack::~Unpack() = default;

void Unpack::init_window(std::uint8_t* external_or_null)
{
    if (external_or_null != nullptr) {
        window_ = external_or_null;
    } else {
        if (!own_window_)
            own_window_ = std::make_unique<std::uint8_t[]>(kWindowSize);
        window_ = own_window_.get();
    }
    reset_state(false);
}

void Unpack::reset_state(bool /*solid*/) {}
void Unpack::unpack(bool /*current_method*/, bool /*solid*/) {}

}  // namespace archiver::engine
