#include "bench/corpus.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace bench {

std::vector<Sample> load_corpus()
{
    std::vector<Sample> samples;
    const char* dir = std::getenv("ZVIT_CORPUS");
    if (dir && *dir && std::filesystem::is_directory(dir)) {
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
            // Files at the top (the corpus's MANIFEST) describe it; the classes are the folders.
            if (!e.is_regular_file() || e.path().parent_path() == std::filesystem::path(dir))
                continue;
            std::ifstream in(e.path(), std::ios::binary);
            Sample s{std::filesystem::relative(e.path(), dir).generic_string(),
                     {std::istreambuf_iterator<char>(in), {}}};
            samples.push_back(std::move(s));
        }
        std::sort(samples.begin(), samples.end(),
                  [](const Sample& a, const Sample& b) { return a.name < b.name; });
    }
    if (samples.empty())
        samples.push_back({"synthetic/random-16MiB", seeded_bytes(16u << 20, 1)});
    return samples;
}

}  // namespace bench
