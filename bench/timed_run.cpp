// timed_run: the wall time of one run of a command, for the whole-process comparisons.
//   timed_run [-s SECONDS] [-r ROUNDS] IN OUT CMD...
// Runs CMD with standard input from IN and standard output to OUT (truncated each run), again
// and again until a round has lasted SECONDS (default 1) or at least once, and takes the round's
// time per run; prints the best of ROUNDS (default 3) rounds in seconds, then the largest
// resident size of any run in KiB. A decode of 0.03 s is thereby timed over some thirty runs
// instead of once against a clock that `/usr/bin/time` reads in 10 ms steps.
// CMD is run directly (no shell); a pipeline is measured as `sh -c '...'`. Every child inherits
// this process's CPU affinity, so `taskset -c N timed_run ...` pins each process of the
// pipeline to that one CPU. A run that fails ends the measurement with status 1.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: timed_run [-s SECONDS] [-r ROUNDS] IN OUT CMD...\n");
    return 2;
}

// One run; false when it could not start or ended with a non-zero status.
bool run_once(const char* in, const char* out, char** cmd, long& max_rss_kib)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int i = open(in, O_RDONLY);
        const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0) {
            std::perror("timed_run: open");
            _exit(126);
        }
        dup2(i, 0);
        dup2(o, 1);
        close(i);
        close(o);
        execvp(cmd[0], cmd);
        std::perror("timed_run: exec");
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) {
        std::perror("timed_run");
        return false;
    }
    if (usage.ru_maxrss > max_rss_kib)
        max_rss_kib = usage.ru_maxrss;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "timed_run: %s failed (status %d)\n", cmd[0], status);
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    double round_seconds = 1.0;
    int rounds = 3;
    int a = 1;
    for (; a + 1 < argc && argv[a][0] == '-'; a += 2) {
        if (std::strcmp(argv[a], "-s") == 0)
            round_seconds = std::atof(argv[a + 1]);
        else if (std::strcmp(argv[a], "-r") == 0)
            rounds = std::atoi(argv[a + 1]);
        else
            return usage();
    }
    if (argc - a < 3 || rounds < 1)
        return usage();
    const char* in = argv[a];
    const char* out = argv[a + 1];
    char** cmd = argv + a + 2;

    using Clock = std::chrono::steady_clock;
    double best = 0;
    long max_rss_kib = 0;
    for (int r = 0; r < rounds; ++r) {
        const Clock::time_point start = Clock::now();
        long count = 0;
        double elapsed = 0;
        do {
            if (!run_once(in, out, cmd, max_rss_kib))
                return 1;
            ++count;
            elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        } while (elapsed < round_seconds);
        const double per_run = elapsed / static_cast<double>(count);
        if (r == 0 || per_run < best)
            best = per_run;
    }
    std::printf("%.6f %ld\n", best, max_rss_kib);
    return 0;
}
