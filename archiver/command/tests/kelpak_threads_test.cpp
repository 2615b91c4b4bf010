// Commands on several threads, through the real program: the archive of a non-solid add is
// the same bytes whatever the thread count (levels, multimedia, password, files that are
// stored because they do not shrink, empty files); extraction and testing on several threads
// give the files and the messages of one thread in the same order; a cancel or a write
// failure with busy workers leaves nothing behind.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>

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

    // Adds in/* with `switches` at 1, 2 and 7 threads: the archives must be the same bytes.
    // Returns the name part of the archives ("<prefix><switches>-<threads>.qza").
    std::string expect_same_for_any_thread_count(const std::string& prefix, const std::vector<std::string>& switches)
    {
        std::string name = prefix;
        for (const std::string& part : switches)
            name += part;
        SCOPED_TRACE(name);
        const std::string one = add(name + "-1.qza", switches, 1);
        EXPECT_GT(one.size(), 20u);
        for (unsigned threads : {2u, 7u})
            EXPECT_TRUE(add(name + "-" + std::to_string(threads) + ".qza", switches, threads) == one)
                << threads << " threads";
        return name;
    }

    // Every file and folder under `folder`, one a line, with the contents, mode and time of
    // the files (a folder's time is that of the last file put in it).
    std::string tree_of(const fs::path& folder)
    {
        std::string tree;
        for (const auto& e : fs::recursive_directory_iterator(folder)) {
            tree += fs::relative(e.path(), folder).string() + "=";
            if (e.is_regular_file()) {
                struct stat st{};
                ::stat(e.path().c_str(), &st);
                tree += read_file(e.path()) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_mtime);
            } else {
                tree += "<dir>";
            }
            tree += "\n";
        }
        return tree;
    }

    // A file the extraction finds in place, with a time of its own (1995), so that trees of
    // two runs compare alike.
    void write_existing(const fs::path& path, const std::string& text)
    {
        write_file(path, text);
        const struct timespec times[2] = {{800000000, 0}, {800000000, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }

    bool temporaries_left()
    {
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().filename().string().rfind("__qza_", 0) == 0 ||
                e.path().filename().string().find(".kelpak-") != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(KelpakThreads, ArchiveIsTheSameForAnyThreadCount)
{
    make_files(dir / "in");
    const std::vector<std::vector<std::string>> settings = {
        {"-m1"}, {"-m3"}, {"-m5"}, {"-m3", "-mm"}, {"-m2", "-md64"}, {"-m3", "-psecret"},
        {"-m3", "-os", "-ow"}};   // the workers keep every file open for the command thread
    for (const std::vector<std::string>& s : settings)
        expect_same_for_any_thread_count("arc", s);
}

// A file of three chunks (4 MB each, the last one short): table-like rows, stretches of
// noise, and a copy of an earlier stretch that crosses the boundary of the second chunk.
std::string chunked_file(std::size_t size, std::uint32_t seed)
{
    const std::vector<std::uint8_t> noise = seeded_bytes(size, seed);
    std::string s;
    char row[96];
    for (std::size_t i = 0; s.size() < size; ++i) {
        if (i % 4000 == 3999) {
            s.append(noise.begin() + static_cast<std::ptrdiff_t>(s.size()),
                     noise.begin() + static_cast<std::ptrdiff_t>(std::min(size, s.size() + 50000)));
            continue;
        }
        std::snprintf(row, sizeof row, "%zu;item %u;%u.%02zu;%s\n", i, noise[i] % 200u, noise[i + 1] * 7u, i % 100u,
                      i % 3 == 0 ? "yes" : "no");
        s += row;
    }
    s.resize(size);
    const std::size_t boundary = 8u << 20;
    if (size > boundary + 200000)
        s.replace(boundary - 100000, 200000, s, boundary - 700000, 200000);
    return s;
}

// One file longer than a chunk is parsed in chunks on every thread count, with the same
// archive from one thread and from several (also enciphered); it is read back by t and x.
TEST_F(KelpakThreads, LargeFileIsTheSameForAnyThreadCount)
{
    fs::create_directories(dir / "in");
    write_file(dir / "in" / "large.dat", chunked_file(9u << 20, 11));
    write_file(dir / "in" / "small.txt", "a small file beside it\n");
    const std::vector<std::vector<std::string>> settings = {
        {"-m1"}, {"-m3"}, {"-m5"}, {"-m3", "-md64"}, {"-m2", "-psecret"}};
    for (const std::vector<std::string>& s : settings) {
        const std::string name = expect_same_for_any_thread_count("large", s);
        SCOPED_TRACE(name);
        std::vector<std::string> t_args{"t", "-ibck"}, x_args{"x", "-ibck", "-y", "-mt4"};
        if (s.back().rfind("-p", 0) == 0) {
            t_args.push_back(s.back());
            x_args.push_back(s.back());
        }
        t_args.push_back(name + "-7.qza");
        x_args.insert(x_args.end(), {name + "-7.qza", "out-" + name + "/"});
        const ProcessResult t = kelpak(t_args);
        EXPECT_EQ(t.exit_code, 0) << t.err;
        const ProcessResult x = kelpak(x_args);
        ASSERT_EQ(x.exit_code, 0) << x.err;
        EXPECT_TRUE(read_file(dir / ("out-" + name) / "in" / "large.dat") == read_file(dir / "in" / "large.dat"));
        EXPECT_EQ(read_file(dir / ("out-" + name) / "in" / "small.txt"), read_file(dir / "in" / "small.txt"));
    }
}

// A solid run of files crossing the chunk boundaries (in the archive's order: a.dat and b.dat
// end exactly at the first one, an empty file follows it, d.dat crosses the second), with one
// stream, a new stream per extension, and groups of two files.
TEST_F(KelpakThreads, SolidRunIsTheSameForAnyThreadCount)
{
    fs::create_directories(dir / "in" / "sub");
    write_file(dir / "in" / "a.dat", chunked_file(3u << 20, 21));
    write_file(dir / "in" / "b.dat", chunked_file(1u << 20, 22));
    write_file(dir / "in" / "c.dat", "");
    write_file(dir / "in" / "d.dat", chunked_file(4500000, 23));
    write_file(dir / "in" / "sub" / "e.txt", "a few bytes\n");
    write_file(dir / "in" / "sub" / "f.txt", chunked_file(1500000, 24));
    for (int i = 0; i < 40; ++i)   // more files than the header queue holds before a block is cut
        write_file(dir / "in" / "sub" / std::string("n").append(std::to_string(i)).append(".txt"),
                   chunked_file(100 + 97 * static_cast<std::size_t>(i), 30 + static_cast<std::uint32_t>(i)));
    const std::vector<std::vector<std::string>> settings = {
        {"-m1", "-s"}, {"-m3", "-s"}, {"-m4", "-s"}, {"-m3", "-se"}, {"-m2", "-s2", "-md64"}};
    for (const std::vector<std::string>& s : settings) {
        std::string name = "solid";
        for (const std::string& part : s)
            name += part;
        SCOPED_TRACE(name);
        auto add_solid = [&](unsigned threads) {
            std::vector<std::string> args{"a", "-ibck", "-r", "-mt" + std::to_string(threads)};
            args.insert(args.end(), s.begin(), s.end());
            args.push_back(name + "-" + std::to_string(threads) + ".qza");
            args.push_back("in/*");
            const ProcessResult r = kelpak(args);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            return read_file(dir / (name + "-" + std::to_string(threads) + ".qza"));
        };
        const std::string one = add_solid(1);
        ASSERT_GT(one.size(), 20u);
        for (unsigned threads : {2u, 7u})
            EXPECT_TRUE(add_solid(threads) == one) << threads << " threads";
        const ProcessResult t = kelpak({"t", "-ibck", name + "-7.qza"});
        EXPECT_EQ(t.exit_code, 0) << t.err;
        const fs::path out = dir / ("out-" + name);
        const ProcessResult x = kelpak({"x", "-ibck", "-y", name + "-7.qza", out.string() + "/"});
        ASSERT_EQ(x.exit_code, 0) << x.err;
        for (const char* f : {"a.dat", "b.dat", "c.dat", "d.dat", "sub/e.txt", "sub/f.txt"})
            EXPECT_TRUE(read_file(out / "in" / f) == read_file(dir / "in" / f)) << f;
    }
}

TEST_F(KelpakThreads, CancelAndWriteFailureStopEveryWorker)
{
    make_files(dir / "in");
    for (int i = 0; i < 12; ++i)
        fs::copy_file(dir / "in" / "sub" / "big.dat", dir / "in" / ("copy" + std::to_string(i)));
    write_file(dir / "in" / "large.dat", chunked_file(9u << 20, 12));   // parsed in chunks
    ASSERT_EQ(kelpak({"a", "-ibck", "-s-", "-mt1", "u.qza", "in/t100.txt"}).exit_code, 0);
    const std::string before = read_file(dir / "u.qza");
    for (const char* var : {"KELPAK_TEST_FAIL_WRITE_AFTER", "KELPAK_TEST_CANCEL_AFTER"})
        for (const auto& [what, at] : std::vector<std::pair<std::string, std::string>>{
                 {"in/*", "0"}, {"in/*", "100000"}, {"in/*", "3000000"}, {"in/large.dat", "100000"},
                 {"in/large.dat", "1500000"}}) {
            SCOPED_TRACE(std::string(var) + "=" + at + " " + what);
            const ProcessResult r =
                kelpak({"a", "-ibck", "-s-", "-r", "-mt4", "u.qza", what}, {std::string(var) + "=" + at});
            EXPECT_EQ(r.exit_code, std::string(var).find("FAIL") != std::string::npos ? 5 : 255) << r.err;
            EXPECT_EQ(read_file(dir / "u.qza"), before);
            EXPECT_FALSE(temporaries_left());
        }
    // A new solid archive is packed in chunks too; it is never written at all.
    for (const char* var : {"KELPAK_TEST_FAIL_WRITE_AFTER", "KELPAK_TEST_CANCEL_AFTER"}) {
        SCOPED_TRACE(std::string(var) + " solid");
        const ProcessResult r =
            kelpak({"a", "-ibck", "-s", "-r", "-mt4", "solid.qza", "in/*"}, {std::string(var) + "=2000000"});
        EXPECT_EQ(r.exit_code, std::string(var).find("FAIL") != std::string::npos ? 5 : 255) << r.err;
        EXPECT_FALSE(fs::exists(dir / "solid.qza"));
        EXPECT_FALSE(temporaries_left());
    }
}

// Files, messages and exit codes of x and t on 1 and 4 threads, on the intact archive and on
// copies damaged in the middle of entries' data and headers (CRC failures, broken headers,
// -kb keeping the broken files) and with an existing file that is not replaced.
TEST_F(KelpakThreads, ExtractionAndTestGiveTheSameFilesAndMessagesInOrder)
{
    make_files(dir / "in");
    for (int i = 0; i < 8; ++i)
        write_file(dir / "in" / (std::to_string(i) + ".fill"),
                   std::string(static_cast<std::size_t>(30000 + i * 1000), static_cast<char>('a' + i)));
    add("good.qza", {"-m3"}, 1);
    const std::string good = read_file(dir / "good.qza");
    struct Variant { const char* name; std::vector<std::size_t> flips; std::size_t cut; };
    const std::vector<Variant> variants = {
        {"intact", {}, 0},
        {"damaged", {good.size() / 5, good.size() / 2, good.size() * 4 / 5}, 0},
        {"truncated", {}, good.size() * 2 / 3},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        std::string bytes = good;
        for (std::size_t at : v.flips)
            for (std::size_t k = 0; k < 16; ++k)
                bytes[at + k] = static_cast<char>(bytes[at + k] ^ 0x5A);
        if (v.cut != 0)
            bytes.resize(v.cut);
        const std::string arc = std::string(v.name) + ".qza";
        write_file(dir / arc, bytes);
        std::map<std::string, std::string> outputs;
        ProcessResult results[2][3];
        for (int t = 0; t < 2; ++t) {
            const std::string threads = t == 0 ? "-mt1" : "-mt4";
            const std::string out = std::string("out-") + v.name + threads;
            fs::create_directories(dir / out);
            write_existing(dir / out / "t100.txt", "mine");
            results[t][0] = kelpak({"t", "-ibck", threads, arc});
            results[t][1] = kelpak({"x", "-ibck", threads, arc, out + "/"});
            results[t][2] = kelpak({"x", "-ibck", "-kb", "-o+", threads, arc, out + "-kb/"});
            for (const std::string& o : {out, out + "-kb"}) {
                const std::string tree = tree_of(dir / o);
                const std::string key = o.substr(o.find("-mt") + 4);
                if (t == 0)
                    outputs[key] = tree;
                else
                    EXPECT_TRUE(outputs[key] == tree) << o;
            }
        }
        for (int c = 0; c < 3; ++c) {
            SCOPED_TRACE(c);
            EXPECT_EQ(results[0][c].exit_code, results[1][c].exit_code);
            EXPECT_EQ(results[0][c].err, results[1][c].err);
            EXPECT_EQ(results[0][c].out, results[1][c].out);
        }
        if (std::string(v.name) == "intact")
            EXPECT_EQ(results[1][0].exit_code, 0) << results[1][0].err;
        else
            EXPECT_NE(results[1][0].exit_code, 0);
    }
}

// Workers write the outputs (unnamed until the command thread names them in order), except
// where the command passes most entries by (-u, -o-) or the file system has no unnamed
// temporaries: each way gives the files, messages and exit code of one thread. With a file
// size limit the first entry over it fails with a write error on any thread count, the
// entries before it are in place and nothing half-written is left.
TEST_F(KelpakThreads, OutputsWrittenByWorkersMatchOneThread)
{
    make_files(dir / "in");
    for (int i = 0; i < 40; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/%d/f%d", i % 5, i);
        fs::create_directories((dir / "in" / name).parent_path());
        write_file(dir / "in" / name, std::string(static_cast<std::size_t>(i * 37), static_cast<char>('a' + i % 26)));
    }
    add("a.qza", {"-m3"}, 1);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> env;
        rlim_t size_limit;
    };
    const std::vector<Case> cases = {
        {"plain", {"x"}, {}, 0},
        {"e", {"e", "-o-"}, {}, 0},
        {"update", {"x", "-u"}, {}, 0},
        {"named", {"x"}, {"ZVIT_NAMED_TEMPORARIES=1"}, 0},
        {"limit", {"x", "-o+"}, {}, 40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessResult results[2];
        std::string trees[2];
        for (int t = 0; t < 2; ++t) {
            std::string out = "o-";
            out += c.name;
            out += t == 0 ? "-1" : "-4";
            fs::create_directories(dir / out / "many" / "3");
            write_existing(dir / out / "t100.txt", "mine");
            write_existing(dir / out / "many" / "3" / "f8", "older");
            std::vector<std::string> args = c.args;
            args.insert(args.end(), {"-ibck", t == 0 ? "-mt1" : "-mt4", "a.qza", out + "/"});
            rlimit old{};
            ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
            if (c.size_limit != 0) {
                rlimit small = old;
                small.rlim_cur = c.size_limit;
                ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
            }
            results[t] = kelpak(args, c.env);
            ::setrlimit(RLIMIT_FSIZE, &old);
            trees[t] = tree_of(dir / out);
        }
        EXPECT_EQ(results[0].exit_code, results[1].exit_code);
        EXPECT_EQ(results[0].err, results[1].err);
        EXPECT_EQ(results[0].out, results[1].out);
        EXPECT_TRUE(trees[0] == trees[1]);
        EXPECT_EQ(results[1].exit_code, c.size_limit != 0 ? 5 : 0) << results[1].err;
        EXPECT_FALSE(temporaries_left());
    }
}

// A folder inside the destination that is another mount (a tmpfs, a bind mount of a folder
// of the same file system): the worker's file cannot be linked there and is copied. Run in a
// mount namespace of its own, so no mount outlives the test.
TEST_F(KelpakThreads, OutputsOnAnotherMountInsideTheDestinationAreCopied)
{
    const fs::path unshare = "/usr/bin/unshare";
    if (!fs::exists(unshare) ||
        run_program({"-m", "--propagation", "private", "true"}, dir.path(), {}, unshare).exit_code != 0)
        GTEST_SKIP() << "no mount namespace here";
    for (const char* folder : {"top", "tmp", "bound"})
        for (int i = 0; i < 12; ++i) {
            fs::create_directories(dir / "in" / folder);
            std::string text;
            for (int k = 0; k < 200 * i; ++k)
                text += std::to_string(k * i) + " ";
            char name[16];
            std::snprintf(name, sizeof name, "f%d", i);
            write_file(dir / "in" / folder / name, text);
        }
    add("m.qza", {"-m3"}, 1);
    ASSERT_EQ(kelpak({"x", "-ibck", "-mt1", "m.qza", "one/"}).exit_code, 0);
    for (const char* folder : {"o/in/tmp", "o/in/bound", "elsewhere", "copied"})
        fs::create_directories(dir / folder);
    std::string script = "mount -t tmpfs none o/in/tmp && mount --bind elsewhere o/in/bound || exit 99\n'";
    script.append(kKelpak.string());
    script.append("' x -ibck -mt4 m.qza o/; rc=$?\ncp -a o/in/tmp o/in/bound copied/ && exit $rc\n");
    const ProcessResult r =
        run_program({"-m", "--propagation", "private", "sh", "-c", script}, dir.path(), {}, unshare);
    if (r.exit_code == 99)
        GTEST_SKIP() << "mounting is not allowed here: " << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(tree_of(dir / "copied" / "tmp") == tree_of(dir / "one" / "in" / "tmp"));
    EXPECT_TRUE(tree_of(dir / "copied" / "bound") == tree_of(dir / "one" / "in" / "bound"));
    EXPECT_TRUE(tree_of(dir / "o" / "in" / "top") == tree_of(dir / "one" / "in" / "top"));
    EXPECT_FALSE(temporaries_left());
}

// Workers that have filled their queues while the command waits at a question are stopped by
// the cancel; nothing half-written stays.
TEST_F(KelpakThreads, CancelAtAQuestionStopsTheWorkers)
{
    make_files(dir / "in");
    for (int i = 0; i < 6; ++i)
        fs::copy_file(dir / "in" / "sub" / "big.dat", dir / "in" / ("copy" + std::to_string(i)));
    add("a.qza", {"-m1"}, 4);
    fs::create_directories(dir / "o");
    write_file(dir / "o" / "copy0", "old");
    int master = -1;
    const pid_t pid = start_on_terminal({"e", "-mt4", "a.qza", "o/"}, dir.path(), test_environment(dir.path(), {}), master);
    ASSERT_GE(pid, 0);
    std::string seen;
    ASSERT_TRUE(wait_for_text(master, seen, "替换吗")) << seen;
    int status = 0;
    const bool ended = signal_and_wait(pid, SIGTERM, status);
    ::close(master);
    ASSERT_TRUE(ended) << "the cancel did not end the command";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 255);
    EXPECT_EQ(read_file(dir / "o" / "copy0"), "old");
    EXPECT_FALSE(temporaries_left());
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
