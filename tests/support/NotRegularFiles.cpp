/*
 * Builds the scratch folder step by step and stops at the first step that fails, leaving FMade
 * false so a test can tell the set was not made. The destructor releases the waiting FIFO end
 * first, then closes the listening socket and removes the folder with everything in it.
 */
#include "tests/support/NotRegularFiles.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/ThreadTestSupport.h"

TNotRegularFiles::TNotRegularFiles(const std::string& AStem, TWaitingFifoEnd::TEnd AWaiting)
    : Dir(std::filesystem::temp_directory_path() / (AStem + "_" + std::to_string(getpid()))),
      Fifo((Dir / "fifo.wav").string()), Waited((Dir / "waited.wav").string()),
      Socket((Dir / "socket.wav").string()) {
    std::filesystem::create_directories(Dir);
    // Both FIFOs are made before the thread that opens Waited is started.
    if (mkfifo(Fifo.c_str(), 0600) != 0 || mkfifo(Waited.c_str(), 0600) != 0)
        return;
    FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // The path and its terminating zero must fit in sun_path; Address is zero-initialised, so
    // copying only Socket.size() bytes leaves that zero in place.
    if (FListener < 0 || Socket.size() >= sizeof Address.sun_path)
        return;
    std::memcpy(Address.sun_path, Socket.c_str(), Socket.size());
    if (bind(FListener, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0)
        return;
    FWaitingEnd = std::make_unique<TWaitingFifoEnd>(Waited, AWaiting);
    // FMade is true only when the other end is seen waiting within WaitUntil's default deadline.
    FMade = WaitUntil([&] { return FWaitingEnd->Waiting(); });
}

TNotRegularFiles::~TNotRegularFiles() {
    // Released first, so the waiting thread is let through before the folder is removed.
    FWaitingEnd.reset();
    if (FListener >= 0)
        close(FListener);
    std::error_code Ignored;
    std::filesystem::remove_all(Dir, Ignored);
}
