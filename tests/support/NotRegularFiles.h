// Test helper: a scratch folder holding what an open that takes only regular
// files must refuse at once: a FIFO nobody opens, a FIFO at whose other end
// a thread waits in its open (a reader or a writer), and a socket bound to a
// path. The folder and all in it go with the object, the waiting thread let
// through first.
//
// Threads: one owner thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/WaitingFifoEnd.h"

class TNotRegularFiles {
public:
    // The folder is named after AStem and the process; AWaiting is the end
    // the thread waits at on the second FIFO.
    TNotRegularFiles(const std::string& AStem, TWaitingFifoEnd::TEnd AWaiting);
    ~TNotRegularFiles();
    TNotRegularFiles(const TNotRegularFiles&) = delete;
    TNotRegularFiles& operator=(const TNotRegularFiles&) = delete;

    // True when everything was made and the thread waits in its open.
    bool Made() const { return FMade; }
    TWaitingFifoEnd& WaitingEnd() { return *FWaitingEnd; }

    const std::filesystem::path Dir;
    const std::string Fifo, Waited, Socket;

private:
    int FListener = -1;
    bool FMade = false;
    std::unique_ptr<TWaitingFifoEnd> FWaitingEnd;
};
