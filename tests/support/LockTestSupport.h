// Test helper for the framework lock: whether another thread can take it.
//
// Threads: starts and joins one thread per call.
#pragma once

#include <thread>

#include "framework/PNPinsLocks.h"

// True when a thread other than the caller can take the lock at once.
inline bool FreeForOthers(TPNLock* ALock) {
    bool Got = false;
    std::thread T([&] {
        Got = ALock->TryLock(1);
        if (Got)
            ALock->Unlock(CurrentThreadId(), true);
    });
    T.join();
    return Got;
}
