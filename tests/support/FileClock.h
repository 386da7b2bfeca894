// Test helper: waits until a write to a file can change its modification
// time. The kernel stamps writes from its coarse real-time clock, so a
// write within the same tick as the file's last one leaves the time as it
// was; a test that changes a file in place to see whether the change is
// noticed waits for the next tick first.
//
// Threads: any.
#pragma once

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>

namespace pn_test {

// Returns once the coarse real-time clock is past the modification time of
// the file at APath (at once when there is no such file).
inline void WaitUntilFileTimeMovesOn(const std::string& APath) {
    struct stat Before {};
    if (::stat(APath.c_str(), &Before) != 0)
        return;
    for (timespec Now{}; ::clock_gettime(CLOCK_REALTIME_COARSE, &Now) == 0; ::usleep(1000))
        if (Now.tv_sec > Before.st_mtim.tv_sec ||
            (Now.tv_sec == Before.st_mtim.tv_sec && Now.tv_nsec > Before.st_mtim.tv_nsec))
            return;
}

} // namespace pn_test
