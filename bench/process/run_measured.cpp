// Runs a command and prints what it cost: wall seconds, CPU seconds (user + system), peak
// resident memory in KB, bytes read through system calls (rchar), bytes read from the disk
// (read_bytes) and the exit code, on one line. The command's standard output is discarded.
//
//     run_measured COMMAND [ARG...]
//
// A small launcher, so that the peak memory of the command is not that of the benchmark
// driver that forked it (a process keeps the peak of its parent from before exec).
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: run_measured COMMAND [ARG...]\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return 2;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::execvp(argv[1], argv + 1);
        _exit(127);
    }
    // Wait without reaping: /proc/PID/io still holds the finished process's counts.
    siginfo_t info {};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    unsigned long long rchar = 0, readBytes = 0;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/io", static_cast<int>(pid));
    if (FILE* f = std::fopen(path, "r")) {
        char key[64];
        unsigned long long value;
        while (std::fscanf(f, "%63[^:]: %llu\n", key, &value) == 2) {
            if (std::strcmp(key, "rchar") == 0)
                rchar = value;
            else if (std::strcmp(key, "read_bytes") == 0)
                readBytes = value;
        }
        std::fclose(f);
    }
    int status = 0;
    rusage usage {};
    ::wait4(pid, &status, 0, &usage);
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::printf("%.6f %.6f %ld %llu %llu %d\n", wall, cpu, usage.ru_maxrss, rchar, readBytes,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 0;
}
