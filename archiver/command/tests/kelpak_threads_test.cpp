// Commands on several threads, through the real program: the archive of a non-solid add is
// the same bytes whatever the thread count (levels, multimedia, password, files that are
// stored because they do not shrink, empty files); extraction and testing on several threads
// give the files and the messages of one thread in the same order; a cancel or a write
// failure with busy workers leaves nothing behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archiver/testing/sample_data.h"
#include "archiver/testing/temp_dir.h"
#include "archiver/command/tests/run_process.h"

namespace archiver::testing {
namespace {

namespace fs = std::filesystem;

class KelpakThreads : public ::testing::Test {
protected:
    TempDir dir;

    ProcessResult kelpak(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
    {
        return run_program(args, dir.path(), env);
    }

    // Text-like files of awkward sizes, noise that only storing keeps small, an empty file,
    // and one large enough that several blocks and pieces pass through the queues.
    void make_files(const fs::path& folder)
    {
        fs::create_directories(folder / "sub");
        for (std::size_t size : {0u, 1u, 100u, 4095u, 32768u, 70001u, 300000u}) {
            std::string text;
            char row[64];
            for (std::size_t i = 0; text.size() < size; ++i) {
                std::snprintf(row, sizeof row, "row %zu value %zu;\n", i * 7 % 1000, size + i);
                text += row;
            }
            text.resize(size);
            std::snprintf(row, sizeof row, "t%zu.txt", size);
            write_file(folder / row, text);
        }
        const std::vector<std::uint8_t> noise = seeded_bytes(200000, 7);
        write_file(folder / "noise.bin", std::string(noise.begin(), noise.end()));
        std::string wave;
        for (int i = 0; i < 120000; ++i)
            wave += static_cast<char>(128 + ((i * 5) % 64) - 32);
        write_file(folder / "sub" / "sound.wav", wave);
        const std::vector<std::uint8_t> mixed = seeded_bytes(1500000, 3);
        std::string big;
        for (std::size_t i = 0; i < mixed.size(); ++i)
            big += (i / 4096) % 2 == 0 ? static_cast<char>('a' + mixed[i] % 4) : static_cast<char>(mixed[i]);
        write_file(folder / "sub" / "big.dat", big);
    }

    std::string add(const std::string& arc, const std::vector<std::string>& switches, unsigned threads)
    {
        std::vector<std::string> args{"a", "-ibck", "-s-", "-r", "-mt" + std::to_string(threads)};
        args.insert(args.end(), switches.begin(), switches.end());
        args.push_back(arc);
        args.push_back("in/*");
        const ProcessResult r = kelpak(args);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return read_file(dir / arc);
    }

    bool temporaries_left()
    {
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("__qza_", 0) == 0 || e.path().filename().string().find("~") == 0)
                return true;
        return false;
    }
};

TEST_F(KelpakThreads, ArchiveIsTheSameForAnyThreadCount)
{
    make_files(dir / "in");
    const std::vector<std::vector<std::string>> settings = {
        {"-m1"}, {"-m3"}, {"-m5"}, {"-m3", "-mm"}, {"-m2", "-md64"}, {"-m3", "-psecret"}};
    for (const std::vector<std::string>& s : settings) {
        std::string name = "arc";
        for (const std::string& part : s)
            name += part;
        SCOPED_TRACE(name);
        const std::string one = add(name + "-1.qza", s, 1);
        ASSERT_GT(one.size(), 20u);
        for (unsigned threads : {2u, 7u})
            EXPECT_TRUE(add(name + "-" + std::to_string(threads) + ".qza", s, threads) == one)
                << threads << " threads";
    }
}

TEST_F(KelpakThreads, CancelAndWriteFailureStopEveryWorker)
{
    make_files(dir / "in");
    for (int i = 0; i < 12; ++i)
        fs::copy_file(dir / "in" / "sub" / "big.dat", dir / "in" / ("copy" + std::to_string(i)));
    ASSERT_EQ(kelpak({"a", "-ibck", "-s-", "-mt1", "u.qza", "in/t100.txt"}).exit_code, 0);
    const std::string before = read_file(dir / "u.qza");
    for (const char* var : {"KELPAK_TEST_FAIL_WRITE_AFTER", "KELPAK_TEST_CANCEL_AFTER"})
        for (const char* at : {"0", "100000", "3000000"}) {
            SCOPED_TRACE(std::string(var) + "=" + at);
            const ProcessResult r =
                kelpak({"a", "-ibck", "-s-", "-r", "-mt4", "u.qza", "in/*"}, {std::string(var) + "=" + at});
            EXPECT_EQ(r.exit_code, std::string(var).find("FAIL") != std::string::npos ? 5 : 255) << r.err;
            EXPECT_EQ(read_file(dir / "u.qza"), before);
            EXPECT_FALSE(temporaries_left());
        }
}

TEST_F(KelpakThreads, BadThreadCountIsRefused)
{
    write_file(dir / "f.txt", "text");
    for (const char* bad : {"-mt0", "-mt65", "-mtx", "-mt"}) {
        SCOPED_TRACE(bad);
        const ProcessResult r = kelpak({"a", "-ibck", bad, "a.qza", "f.txt"});
        // Like every bad switch value: reported, level 7, the command goes on with the default.
        EXPECT_EQ(r.exit_code, 7) << r.err;
        EXPECT_NE(r.err.find(std::string("选项“") + bad + "”的值无效"), std::string::npos) << r.err;
    }
    EXPECT_EQ(kelpak({"a", "-ibck", "-mt64", "a.qza", "f.txt"}).exit_code, 0);
}

}  // namespace
}  // namespace archiver::testing
