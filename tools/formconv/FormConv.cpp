// formconv: converts a form description between its text and binary forms.
//
//     formconv INPUT OUTPUT
//     formconv --help
//
// A binary input (it begins with the form signature) is written as text, a
// text input as binary. The output is written to a temporary file next to
// OUTPUT and renamed over it only after every byte is written, flushed and
// closed, so a failed run leaves OUTPUT as it was. An OUTPUT that exists and
// is not a regular file (a symbolic link such as /dev/stdout, a device, a
// pipe) is opened and written in place instead, without that guarantee, so
// that the link or device stays what it is. Exit status
// 0 on success, 1 on a conversion error, 2 on bad usage or a file that cannot
// be read or written; every error says why on stderr.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/streaming/PlatformFiler.h"
#include "platform/streaming/PlatformFormText.h"

namespace {

const char* const Usage =
    "usage: formconv INPUT OUTPUT\n"
    "Converts a form description from binary to text or from text to binary:\n"
    "an INPUT that begins with the signature TPF0 is written to OUTPUT as text,\n"
    "any other INPUT is read as text and written to OUTPUT as binary.\n";

int Failure(const char* AWhat, const std::string& APath, int AErrno) {
    std::fprintf(stderr, "formconv: cannot %s %s: %s\n", AWhat, APath.c_str(), std::strerror(AErrno));
    return 2;
}

// Reads the whole file; false with errno set when it cannot (a directory
// opens but fails to read with EISDIR).
bool ReadFile(const std::string& APath, std::vector<std::uint8_t>& AOut) {
    int Fd = open(APath.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        return false;
    std::uint8_t Buf[65536];
    for (;;) {
        ssize_t N = read(Fd, Buf, sizeof Buf);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0) {
            int E = errno;
            close(Fd);
            errno = E;
            return false;
        }
        if (N == 0)
            break;
        AOut.insert(AOut.end(), Buf, Buf + N);
    }
    close(Fd);
    return true;
}

// Writes every byte, then flushes to the device; false with errno set.
bool WriteAll(int AFd, const std::vector<std::uint8_t>& AData, bool ASync) {
    std::size_t Done = 0;
    while (Done < AData.size()) {
        ssize_t N = write(AFd, AData.data() + Done, AData.size() - Done);
        if (N < 0 && errno == EINTR)
            continue;
        if (N < 0)
            return false;
        Done += static_cast<std::size_t>(N);
    }
    return !ASync || fsync(AFd) == 0;
}

int WriteOutput(const std::string& APath, const std::vector<std::uint8_t>& AData) {
    struct stat St;
    if (stat(APath.c_str(), &St) == 0 && S_ISDIR(St.st_mode))
        return Failure("write", APath, EISDIR);
    // A link or a device is written through, never replaced: renaming over
    // /dev/stdout would swap the link for a file.
    if (lstat(APath.c_str(), &St) == 0 && !S_ISREG(St.st_mode)) {
        int Fd = open(APath.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        if (Fd < 0)
            return Failure("write", APath, errno);
        bool Ok = WriteAll(Fd, AData, false);
        int E = errno;
        if (close(Fd) != 0 && Ok) {
            Ok = false;
            E = errno;
        }
        return Ok ? 0 : Failure("write", APath, E);
    }
    std::string::size_type Slash = APath.rfind('/');
    std::string Dir = Slash == std::string::npos ? "" : APath.substr(0, Slash + 1);
    std::string Base = Slash == std::string::npos ? APath : APath.substr(Slash + 1);
    std::string Temp = Dir + "." + Base + ".XXXXXX";
    int Fd = mkstemp(Temp.data());
    if (Fd < 0)
        return Failure("write", APath, errno);
    // The new file gets the mode a plain creation would give it.
    mode_t Mask = umask(0);
    umask(Mask);
    bool Ok = fchmod(Fd, 0666 & ~Mask) == 0 && WriteAll(Fd, AData, true);
    int E = errno;
    if (close(Fd) != 0 && Ok) {
        Ok = false;
        E = errno;
    }
    if (Ok && rename(Temp.c_str(), APath.c_str()) != 0) {
        Ok = false;
        E = errno;
    }
    if (!Ok) {
        unlink(Temp.c_str());
        return Failure("write", APath, E);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(Usage, stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    if (argc != 3) {
        std::fputs(Usage, stderr);
        return 2;
    }
    // A file size limit makes write fail with EFBIG instead of killing the
    // program halfway through the output.
    std::signal(SIGXFSZ, SIG_IGN);
    std::vector<std::uint8_t> Input;
    if (!ReadFile(argv[1], Input))
        return Failure("read", argv[1], errno);
    std::vector<std::uint8_t> Output;
    try {
        if (Input.size() >= 4 && std::memcmp(Input.data(), FilerSignature, 4) == 0) {
            std::string Text = ObjectBinaryToText(Input);
            Output.assign(Text.begin(), Text.end());
        } else {
            Output = ObjectTextToBinary(
                std::string_view(reinterpret_cast<const char*>(Input.data()), Input.size()));
        }
    } catch (const std::exception& E) {
        std::fprintf(stderr, "formconv: %s: %s\n", argv[1], E.what());
        return 1;
    }
    return WriteOutput(argv[2], Output);
}
