#include "archiver/engine/pack_chunks.h"

#include <algorithm>
#include <cstring>

namespace archiver::engine {

// The parsing Pack's stream: the current piece in, coded blocks (kept only for their prices)
// dropped.
class ChunkParser::Input : public StreamIO {
public:
    Input(StopCheck stop, const void* context) : stop_(stop), context_(context) {}

    void set(const std::uint8_t* data, std::size_t size)
    {
        data_ = data;
        size_ = size;
        pos_ = 0;
    }

    std::int64_t pack_read(std::uint8_t* buffer, std::size_t size) override
    {
        if (stop_ != nullptr && stop_(context_))
            throw ChunkParseStopped{};
        const std::size_t n = std::min(size, size_ - pos_);
        std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return static_cast<std::int64_t>(n);
    }
    void pack_write(const std::uint8_t*, std::size_t) override {}
    std::int64_t unpack_read(std::uint8_t*, std::size_t) override { return 0; }
    void unpack_write(const std::uint8_t*, std::size_t) override {}

private:
    StopCheck stop_;
    const void* context_;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;
};

ChunkParser::ChunkParser(std::uint32_t win_size, StopCheck stop, const void* context)
    : win_size_(win_size), input_(std::make_unique<Input>(stop, context))
{
}

ChunkParser::~ChunkParser() = default;

void ChunkParser::parse(std::span<const std::uint8_t> before, const std::uint8_t* data,
                        std::span<const std::size_t> pieces, int level_index, std::vector<ChunkParse>& out)
{
    if (!pack_)
        pack_ = std::make_unique<Pack>(win_size_, *input_);
    out.resize(pieces.size());
    try {
        pack_->prime_chunk(before.data(), before.size());
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            out[i].clear();
            pack_->set_recording(&out[i], Pack::level_uses_prices(level_index));
            input_->set(data, pieces[i]);
            pack_->pack_file(!before.empty() || i > 0, level_index);
            data += pieces[i];
        }
    } catch (...) {
        pack_.reset();   // left in the middle of a parse: the next chunk gets a fresh one
        throw;
    }
    pack_->set_recording(nullptr, true);
}

}  // namespace archiver::engine
