// Loads the benchmark corpus that ../shared/bench/make-corpus.sh builds: every regular file
// under the folder named by ZVIT_CORPUS, as one sample each (path relative to the folder).
// Without the variable the benchmarks fall back to seeded synthetic data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archiver/testing/sample_data.h"

namespace bench {

struct Sample {
    std::string name;                    // "class/file", or "synthetic/..." when no corpus
    std::vector<std::uint8_t> original;
};

std::vector<Sample> load_corpus();
using archiver::testing::seeded_bytes;

}  // namespace bench
