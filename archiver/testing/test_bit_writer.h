// Test-only helpers that write streams of the current method bit by bit, so each test shows
// the fields it sends. TestBitWriter packs most significant bit first, like the stream;
// TestCode gives a canonical code for chosen code lengths (the standard construction, written
// independently of the decoder's tables).
#pragma once

#include <cassert>
#include <cstdint>
#include <map>
#include <vector>

namespace archiver::testing {

class TestBitWriter {
public:
    // Appends the low n bits of value, most significant first.
    void put(unsigned n, std::uint32_t value)
    {
        for (unsigned i = n; i-- > 0;) {
            if (bit_count_ % 8 == 0)
                bytes_.push_back(0);
            if ((value >> i) & 1u)
                bytes_.back() |= static_cast<std::uint8_t>(0x80u >> (bit_count_ % 8));
            ++bit_count_;
        }
    }
    std::size_t bit_count() const { return bit_count_; }
    // The bytes written so far, the last one padded with zero bits.
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bit_count_ = 0;
};

struct TestCode {
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint32_t> codes;

    explicit TestCode(std::vector<std::uint8_t> lens);
    // Lengths from a {symbol: length} map over an alphabet of n symbols.
    static TestCode of(std::size_t n, const std::map<unsigned, unsigned>& lens);
    void put(TestBitWriter& w, unsigned symbol) const
    {
        assert(lengths[symbol] != 0);
        w.put(lengths[symbol], codes[symbol]);
    }
};

// Length alphabet used by the helpers: 0..12 get 4 bits, 13..18 get 5 bits (a complete code).
TestCode default_length_code();

// Sends a table block: audio flag, keep flag, channels, the 19 length-alphabet lengths and the
// entries, each coded against `prev` (all zero when keep is false); zero runs of 3 or more
// become symbols 17/18, everything else a delta symbol.
void put_table_block(TestBitWriter& w, bool audio, bool keep, unsigned channels,
    const std::vector<std::uint8_t>& lengths, const std::vector<std::uint8_t>& prev = {});

// The 374 LZ lengths from the three alphabets' codes.
std::vector<std::uint8_t> lz_lengths(const TestCode& main, const TestCode& dist, const TestCode& rep);

}  // namespace archiver::testing
