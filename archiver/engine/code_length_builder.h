// Huffman code lengths for the compressor's alphabets. The builder turns symbol frequencies into
// code lengths of at most kMaxCodeLength bits and canonical codes, exactly as the decoder's
// tables expect: a complete code (the Kraft sum is exactly 2^15), shorter codes to the more
// frequent symbols, and ties broken the same way every time, so equal input gives equal output.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "archiver/engine/alphabets.h"

namespace archiver::engine {

// The largest alphabet the builder serves (the main alphabet).
inline constexpr std::size_t kBuilderSymbolsMax = kMainSymbols;
// A frequency array handed to the builder needs room for the inner nodes as well.
inline constexpr std::size_t frequency_room(std::size_t symbol_count) { return 2 * symbol_count - 1; }

// Gives a second symbol frequency 1 when exactly one symbol occurs, so that every alphabet
// in use has a proper two-code tree (symbol 1 pairs with symbol 0, symbol 0 with any other).
void ensure_two_symbols(std::uint32_t* freq, std::size_t symbol_count);

// Working storage for one build at a time; one builder per encoder, not shared between threads.
class CodeLengthBuilder {
public:
    // Fills `lengths` (0 = absent, else 1..15) and canonical `codes` for n <= 298 symbols.
    // `freq` must have room for 2n-1 entries: inner nodes keep their summed frequencies there.
    // Returns the root node number (0 when fewer than two symbols occur).
    std::uint32_t build_code_lengths(std::size_t n, std::uint32_t* freq, std::uint8_t* lengths,
                                     std::uint32_t* codes);

    // The canonical numbering on its own: codes in order of length, then of symbol number.
    // Symbols of length 0 get code 0, which is never sent.
    static void canonical_codes(std::size_t n, const std::uint8_t* lengths, std::uint32_t* codes);

private:
    void sift_down(std::size_t i, const std::uint32_t* freq);

    std::array<std::uint32_t, kBuilderSymbolsMax + 1> heap_{};   // 1-based
    std::size_t heap_size_ = 0;
    std::array<std::uint32_t, 2 * kBuilderSymbolsMax> left_{};
    std::array<std::uint32_t, 2 * kBuilderSymbolsMax> right_{};
    std::array<std::uint32_t, kMaxCodeLength + 1> len_count_{};
};

}  // namespace archiver::engine
