#include "archiver/testing/test_bit_writer.h"

namespace archiver::testing {

TestCode::TestCode(std::vector<std::uint8_t> lens) : lengths(std::move(lens)), codes(lengths.size())
{
    unsigned count[16] = {};
    for (auto l : lengths)
        ++count[l];
    count[0] = 0;
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (unsigned l = 1; l < 16; ++l) {
        code = (code + count[l - 1]) << 1;
        next[l] = code;
    }
    for (std::size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0)
            codes[s] = next[lengths[s]]++;
}

TestCode TestCode::of(std::size_t n, const std::map<unsigned, unsigned>& lens)
{
    std::vector<std::uint8_t> l(n, 0);
    for (auto [s, len] : lens)
        l[s] = static_cast<std::uint8_t>(len);
    return TestCode(l);
}

TestCode default_length_code()
{
    std::vector<std::uint8_t> l(19, 4);
    for (unsigned s = 13; s < 19; ++s)
        l[s] = 5;
    return TestCode(l);
}

void put_table_block(TestBitWriter& w, bool audio, bool keep, unsigned channels,
    const std::vector<std::uint8_t>& lengths, const std::vector<std::uint8_t>& prev)
{
    const TestCode lc = default_length_code();
    w.put(1, audio ? 1 : 0);                        // audio flag
    w.put(1, keep ? 1 : 0);                         // keep flag
    if (audio)
        w.put(2, channels - 1);                     // channels - 1
    for (unsigned s = 0; s < 19; ++s)
        w.put(4, lc.lengths[s]);                    // length-alphabet lengths
    const std::size_t n = lengths.size();
    for (std::size_t p = 0; p < n;) {
        std::size_t run = 0;
        while (p + run < n && lengths[p + run] == 0 && run < 138)
            ++run;
        if (run >= 11) {
            lc.put(w, 18);
            w.put(7, static_cast<std::uint32_t>(run - 11));   // 11..138 zeros
            p += run;
        } else if (run >= 3) {
            lc.put(w, 17);
            w.put(3, static_cast<std::uint32_t>(run - 3));    // 3..10 zeros
            p += run;
        } else {
            const unsigned base = keep && p < prev.size() ? prev[p] : 0;
            lc.put(w, (lengths[p] - base) & 15u);             // delta to the previous length
            ++p;
        }
    }
}

std::vector<std::uint8_t> lz_lengths(const TestCode& main, const TestCode& dist, const TestCode& rep)
{
    std::vector<std::uint8_t> l = main.lengths;
    l.insert(l.end(), dist.lengths.begin(), dist.lengths.end());
    l.insert(l.end(), rep.lengths.begin(), rep.lengths.end());
    return l;
}

}  // namespace archiver::testing
