/*
 * Stores the calling thread's name under Lock before bumping Calls, so a test that waits on Calls
 * can then read that name.
 */
#include "ThreadsTestSupport.h"

#include "platform/core/PlatformThreads.h"

void TCallCounter::Tick() {
    {
        std::lock_guard<std::mutex> Guard(Lock);
        LastThreadName = CurrentThreadName();
    }
    Calls.fetch_add(1);
}
