#include "platform/core/PlatformFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Why a file that is not a regular file is refused.
const char* NotRegularReason(mode_t AMode) {
    if (S_ISDIR(AMode))
        return "Is a directory";
    if (S_ISFIFO(AMode))
        return "is a pipe or FIFO, not a regular file";
    if (S_ISCHR(AMode) || S_ISBLK(AMode))
        return "is a device, not a regular file";
    if (S_ISSOCK(AMode))
        return "is a socket, not a regular file";
    return "not a regular file";
}

// True when AStatus, filled by a stat call that returned AResult, is that of
// a file of AKinds; otherwise false with the reason in ADetail.
bool IsFileOfKinds(int AResult, const struct stat& AStatus, TFileKinds AKinds, std::string& ADetail) {
    if (AResult != 0)
        ADetail = std::strerror(errno);
    else if (S_ISREG(AStatus.st_mode) || (AKinds == TFileKinds::RegularOrCharacterDevice && S_ISCHR(AStatus.st_mode)))
        return true;
    else
        ADetail = NotRegularReason(AStatus.st_mode);
    return false;
}

} // namespace

int OpenFileWithoutWaiting(const char* APath, int AFlags, unsigned ACreateMode, TFileKinds AKinds,
                           std::string& ADetail) {
    struct stat Named {};
    const int Looked = ::stat(APath, &Named);
    const bool ToCreate = Looked != 0 && errno == ENOENT && (AFlags & O_CREAT) != 0;
    if (!ToCreate && !IsFileOfKinds(Looked, Named, AKinds, ADetail))
        return -1;
    const int Fd = ::open(APath, AFlags | O_NONBLOCK, static_cast<mode_t>(ACreateMode));
    if (Fd < 0) {
        ADetail = std::strerror(errno);
        return -1;
    }
    struct stat Status {};
    int Flags = -1;
    if (!IsFileOfKinds(::fstat(Fd, &Status), Status, AKinds, ADetail)) {
        // refused with the reason
    } else if ((Flags = ::fcntl(Fd, F_GETFL)) < 0 || ::fcntl(Fd, F_SETFL, Flags & ~O_NONBLOCK) != 0) {
        // Regular files never wait anyway; the flag goes all the same, so
        // that a device's reads and writes wait as usual.
        ADetail = std::strerror(errno);
    } else {
        return Fd;
    }
    ::close(Fd);
    return -1;
}

} // namespace platform
