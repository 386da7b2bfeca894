// Files opened without waiting, and only of the kinds a caller takes: the
// media file reader takes regular files, the WAV-file output regular files
// and character devices (/dev/null). Both need seeks, and neither may wait
// in its open, as an open of a FIFO without its other end does.
//
// Ownership: the descriptor returned belongs to the caller, who closes it.
// Threads: callable from any thread.
#pragma once

#include <string>

namespace platform {

// The kinds of file an open takes.
enum class TFileKinds {
    Regular,                  // regular files only
    RegularOrCharacterDevice, // also character devices (/dev/null, /dev/full)
};

// Opens APath with AFlags (the flags of open(2); ACreateMode with O_CREAT)
// when it names a file of AKinds; the descriptor, its O_NONBLOCK cleared.
// Otherwise -1 with the reason in ADetail: the system's for a call that
// failed, or what the file is ("is a pipe or FIFO, not a regular file",
// "is a device, not a regular file", "is a socket, not a regular file",
// "Is a directory").
// What the path names is looked at before it is opened, so that a FIFO is
// never opened (that would let a process waiting at its other end through);
// a path that does not exist is left to the open when AFlags has O_CREAT.
// The open never waits all the same (O_NONBLOCK: the path may name a FIFO
// by then), and the opened file is looked at again.
int OpenFileWithoutWaiting(const char* APath, int AFlags, unsigned ACreateMode, TFileKinds AKinds,
                           std::string& ADetail);

} // namespace platform
