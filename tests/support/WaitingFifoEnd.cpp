#include "tests/support/WaitingFifoEnd.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "tests/support/ThreadTestSupport.h"

TWaitingFifoEnd::TWaitingFifoEnd(std::string AFifo, TEnd AEnd)
    : FFifo(std::move(AFifo)), FEnd(AEnd), FThread([this] {
          FTid.store(KernelThreadId());
          FFd = open(FFifo.c_str(), (FEnd == Reader ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
          FThrough.store(true);
      }) {}

TWaitingFifoEnd::~TWaitingFifoEnd() { Release(); }

void TWaitingFifoEnd::Release() {
    if (!FThread.joinable())
        return;
    // The other end, without waiting. A writer's open fails (ENXIO) until a
    // reader is there: the thread may not have reached its open yet.
    const int Other = (FEnd == Reader ? O_WRONLY : O_RDONLY) | O_NONBLOCK | O_CLOEXEC;
    int OtherFd = -1;
    WaitUntil([&] {
        OtherFd = open(FFifo.c_str(), Other);
        return OtherFd >= 0 || FThrough.load();
    });
    FThread.join();
    close(FFd);
    if (OtherFd >= 0)
        close(OtherFd);
}

bool TWaitingFifoEnd::Waiting() const { return FTid.load() != 0 && BlockedInSystemCall(FTid.load(), SYS_openat); }

bool TWaitingFifoEnd::StillWaiting() const { return !WaitUntil([this] { return Through(); }, 500) && Waiting(); }
