// Test helper: a thread that opens one end of a FIFO and waits in that open
// for the other end, as a writer (`cat Demo.wav > f.wav`) or a reader (a
// player started on the FIFO before the program that writes it) does.
// Waiting tells that the thread sits in its open; Through that the open has
// returned, because the code under test opened the other end. Release opens
// the other end itself, which lets the thread through, and ends the thread;
// the destructor releases too. Release before the FIFO goes.
//
// Threads: one owner thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <string>
#include <thread>

class TWaitingFifoEnd {
public:
    enum TEnd { Reader, Writer };
    TWaitingFifoEnd(std::string AFifo, TEnd AEnd);
    ~TWaitingFifoEnd();
    TWaitingFifoEnd(const TWaitingFifoEnd&) = delete;
    TWaitingFifoEnd& operator=(const TWaitingFifoEnd&) = delete;

    void Release();
    // True once the thread waits in its open (its system call, read from /proc).
    bool Waiting() const;
    bool Through() const { return FThrough.load(); }
    // True when the thread is still in its open half a second on: a thread
    // let through would be past it at once.
    bool StillWaiting() const;

private:
    std::string FFifo;
    TEnd FEnd;
    std::atomic<pid_t> FTid{0};
    std::atomic<bool> FThrough{false};
    int FFd = -1; // the thread's end; read after the thread is joined
    std::thread FThread;
};
