// Heap-based Huffman construction with a length limit.
//
// The heap holds node numbers ordered by frequency; the two least frequent nodes merge until one
// remains. Leaves leave the heap least frequent first, and that order (kept in the `codes`
// array as scratch) later receives the lengths from the longest down, so the least frequent
// symbols get the longest codes even after the limit has reshaped the depth counts. Depths past
// 15 are counted at 15 and the overfull count is repaired by moving one leaf at a time up from
// level 15 and splitting the deepest shorter leaf, which lowers the Kraft sum by one unit per
// round until it is exactly 2^15.
#include "archiver/engine/code_length_builder.h"

#include <cassert>
#include <cstring>

namespace archiver::engine {

void ensure_two_symbols(std::uint32_t* freq, std::size_t symbol_count)
{
    std::size_t used = 0;
    std::size_t which = 0;
    for (std::size_t i = 0; i < symbol_count; ++i) {
        if (freq[i] != 0) {
            ++used;
            which = i;
        }
    }
    if (used == 1)
        freq[which == 0 ? 1 : 0] = 1;
}

void CodeLengthBuilder::sift_down(std::size_t i, const std::uint32_t* freq)
{
    const std::uint32_t k = heap_[i];
    while (2 * i <= heap_size_) {
        std::size_t j = 2 * i;
        if (j < heap_size_ && freq[heap_[j]] > freq[heap_[j + 1]])
            ++j;   // equal frequencies keep the left child
        if (freq[k] <= freq[heap_[j]])
            break;
        heap_[i] = heap_[j];
        i = j;
    }
    heap_[i] = k;
}

std::uint32_t CodeLengthBuilder::build_code_lengths(std::size_t n, std::uint32_t* freq,
                                                    std::uint8_t* lengths, std::uint32_t* codes)
{
    assert(n >= 2 && n <= kBuilderSymbolsMax);
    std::memset(lengths, 0, n);
    heap_size_ = 0;
    heap_[1] = 0;
    for (std::size_t i = 0; i < n; ++i)
        if (freq[i] != 0)
            heap_[++heap_size_] = static_cast<std::uint32_t>(i);
    if (heap_size_ < 2) {
        codes[heap_[1]] = 0;
        return 0;
    }
    for (std::size_t i = heap_size_ / 2; i >= 1; --i)
        sift_down(i, freq);

    std::uint32_t* leaves = codes;   // scratch: leaves in the order they leave the heap
    std::size_t leaf_count = 0;
    std::uint32_t next_node = static_cast<std::uint32_t>(n);
    std::uint32_t root = 0;
    do {
        const std::uint32_t i = heap_[1];
        if (i < n)
            leaves[leaf_count++] = i;
        heap_[1] = heap_[heap_size_];
        --heap_size_;
        sift_down(1, freq);
        const std::uint32_t j = heap_[1];
        if (j < n)
            leaves[leaf_count++] = j;
        const std::uint32_t k = next_node++;
        freq[k] = freq[i] + freq[j];
        heap_[1] = k;
        sift_down(1, freq);
        left_[k] = i;
        right_[k] = j;
        root = k;
    } while (heap_size_ > 1);

    // Depths by an explicit stack: a degenerate tree can be ~300 levels deep.
    len_count_.fill(0);
    std::array<std::uint32_t, 2 * kBuilderSymbolsMax> node_stack;
    std::array<std::uint32_t, 2 * kBuilderSymbolsMax> depth_stack;
    std::size_t top = 0;
    node_stack[top] = root;
    depth_stack[top++] = 0;
    while (top > 0) {
        --top;
        const std::uint32_t node = node_stack[top];
        const std::uint32_t depth = depth_stack[top];
        if (node < n) {
            ++len_count_[depth < kMaxCodeLength ? depth : kMaxCodeLength];
        } else {
            node_stack[top] = right_[node];
            depth_stack[top++] = depth + 1;
            node_stack[top] = left_[node];
            depth_stack[top++] = depth + 1;
        }
    }

    std::uint32_t kraft = 0;
    for (unsigned l = 1; l <= kMaxCodeLength; ++l)
        kraft += len_count_[l] << (kMaxCodeLength - l);
    while (kraft != 0x8000u) {
        assert(kraft > 0x8000u);
        --len_count_[kMaxCodeLength];
        for (unsigned l = kMaxCodeLength - 1; l >= 1; --l) {
            if (len_count_[l] != 0) {
                --len_count_[l];
                len_count_[l + 1] += 2;
                break;
            }
        }
        --kraft;
    }

    std::size_t next_leaf = 0;
    for (unsigned l = kMaxCodeLength; l >= 1; --l)
        for (std::uint32_t c = 0; c < len_count_[l]; ++c)
            lengths[leaves[next_leaf++]] = static_cast<std::uint8_t>(l);
    assert(next_leaf == leaf_count);

    canonical_codes(n, lengths, codes);
    return root;
}

void CodeLengthBuilder::canonical_codes(std::size_t n, const std::uint8_t* lengths, std::uint32_t* codes)
{
    std::array<std::uint32_t, kMaxCodeLength + 2> count{};
    for (std::size_t s = 0; s < n; ++s)
        ++count[lengths[s] & 15];
    std::array<std::uint32_t, kMaxCodeLength + 2> start{};
    for (unsigned l = 1; l <= kMaxCodeLength; ++l)
        start[l + 1] = 2 * (start[l] + count[l]);
    for (std::size_t s = 0; s < n; ++s) {
        const unsigned l = lengths[s] & 15;
        codes[s] = l == 0 ? 0 : start[l]++;
    }
}

}  // namespace archiver::engine
