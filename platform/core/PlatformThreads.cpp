/*
 * Keeps each thread's full name in a thread-local string while the system gets a shortened copy,
 * reads kernel thread ids, maps priorities to nice values, and runs TThread objects: Start
 * launches Run on a std::thread once, and Run records the identifier, names the thread, calls
 * Execute and keeps any exception. Run then either frees the object or marks it finished.
 */
#include "platform/core/PlatformThreads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/core/PlatformSync.h"

namespace {
thread_local std::string ThreadFullName;
// Linux keeps 15 bytes and the terminating zero.
constexpr std::size_t OSNameLimit = 15;
} // namespace

void SetCurrentThreadName(const std::string& AName) {
    ThreadFullName = AName;
    // pthread_setname_np rejects names over 15 bytes, so the system gets the cut copy and
    // CurrentThreadName still returns the full name.
    std::string Short = AName.substr(0, OSNameLimit);
    pthread_setname_np(pthread_self(), Short.c_str());
}

std::string CurrentThreadName() { return ThreadFullName; }

std::string CurrentOSThreadName() {
    char Buffer[64] = {};
    pthread_getname_np(pthread_self(), Buffer, sizeof Buffer);
    return Buffer;
}

int CurrentKernelThread() { return static_cast<int>(syscall(SYS_gettid)); }

bool SetThreadPriority(int AKernelThread, TThreadPriority APriority) {
    static constexpr int Nice[] = {19, 10, 5, 0, -5, -10, -20};
    if (AKernelThread <= 0 || APriority > tpTimeCritical)
        return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(AKernelThread), Nice[APriority]) == 0;
}

TThread::~TThread() {
    if (FThread.joinable()) {
        // A thread cannot join itself, so a destructor running on its own thread detaches instead.
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach();
        } else {
            Terminate();
            FThread.join();
        }
    }
}

void TThread::AfterConstruction() {
    TObject::AfterConstruction();
    if (!FCreateSuspended)
        Start();
}

void TThread::Start() {
    std::lock_guard<std::mutex> Guard(FStartLock);
    if (!FThread.joinable() && !Finished())
        FThread = std::thread([this] { Run(); });
}

void TThread::Terminate() { FTerminated.store(true, std::memory_order_release); }

void TThread::WaitFor() {
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TThread::Run() {
    FThreadID.store(CurrentThreadId(), std::memory_order_release);
    if (!FName.empty())
        SetCurrentThreadName(FName);
    try {
        Execute();
    } catch (...) {
        FFatalException = std::current_exception();
    }
    // Detaching under FStartLock before Free leaves the destructor nothing to join.
    if (FreeOnTerminate.load(std::memory_order_acquire)) {
        {
            std::lock_guard<std::mutex> Guard(FStartLock);
            FThread.detach();
        }
        FFinished.store(true, std::memory_order_release);
        Free();
        return;
    }
    FFinished.store(true, std::memory_order_release);
}
