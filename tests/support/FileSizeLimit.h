// Test helper: a limit on the size of the regular files that this process,
// and the children it starts meanwhile, may write. A write beyond it fails
// with EFBIG ("File too large"), writing what fits, as on a full disk;
// SIGXFSZ is ignored meanwhile so that this process's write fails instead of
// the process (a child started by TChildProcess still gets the default action).
// The old limit and signal disposition come back at the end of the scope.
//
// Threads: one owner thread; other threads of the process are limited too.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(std::uint64_t ABytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        rlimit New = FOld;
        New.rlim_cur = static_cast<rlim_t>(ABytes);
        setrlimit(RLIMIT_FSIZE, &New);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~TFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = SIG_DFL;
};
