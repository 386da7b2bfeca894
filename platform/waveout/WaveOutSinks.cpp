#include "platform/waveout/WaveOutSinks.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/PlatformFiles.h"

const Byte KSDATAFORMAT_SUBTYPE_PCM_BYTES[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

namespace waveout {

namespace {
const Byte (&PcmSubFormat)[16] = KSDATAFORMAT_SUBTYPE_PCM_BYTES;
} // namespace

MMRESULT ValidateFormat(const WAVEFORMATEX* AFormat, TPcmFormat& AOut) {
    if (AFormat == nullptr) return MMSYSERR_INVALPARAM;
    WAVEFORMATEX F;
    std::memcpy(&F, AFormat, sizeof F);
    TPcmFormat R;
    R.Tag = F.wFormatTag;
    R.Channels = F.nChannels;
    R.Rate = F.nSamplesPerSec;
    R.Bits = F.wBitsPerSample;
    R.ValidBits = F.wBitsPerSample;
    R.BlockAlign = F.nBlockAlign;
    R.BytesPerSec = F.nAvgBytesPerSec;
    R.ChannelMask = 0;
    if (F.wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
        if (F.cbSize < 22) return WAVERR_BADFORMAT;
        const Byte* Ext = reinterpret_cast<const Byte*>(AFormat) + sizeof(WAVEFORMATEX);
        std::memcpy(&R.ValidBits, Ext, 2);
        std::memcpy(&R.ChannelMask, Ext + 2, 4);
        if (std::memcmp(Ext + 6, PcmSubFormat, 16) != 0) return WAVERR_BADFORMAT;
        R.Extensible = true;
    } else if (F.wFormatTag != WAVE_FORMAT_PCM) {
        return WAVERR_BADFORMAT;
    }
    const bool BitsOk = R.Bits == 8 || R.Bits == 16 || R.Bits == 24 || R.Bits == 32;
    if (!BitsOk || R.Channels < 1 || R.Rate < 1 || R.ValidBits < 1 || R.ValidBits > R.Bits)
        return WAVERR_BADFORMAT;
    if (R.BlockAlign != static_cast<std::uint32_t>(R.Channels) * (R.Bits / 8))
        return WAVERR_BADFORMAT;
    if (static_cast<std::uint64_t>(R.Rate) * R.BlockAlign != R.BytesPerSec) return WAVERR_BADFORMAT;
    AOut = R;
    return MMSYSERR_NOERROR;
}

namespace {
// The speakers that plain PCM of one or two channels stands for: front
// centre for mono, front left and right for stereo.
constexpr Cardinal SpeakerFrontLeft = 0x1, SpeakerFrontRight = 0x2, SpeakerFrontCenter = 0x4;
Cardinal DefaultChannelMask(Word AChannels) {
    return AChannels == 1 ? SpeakerFrontCenter : AChannels == 2 ? SpeakerFrontLeft | SpeakerFrontRight : 0;
}
// Masks that plain PCM stands for as well: none, and for mono also front
// left, which players give mono as the first of 2^n - 1 speakers.
bool IsDefaultChannelMask(Word AChannels, Cardinal AMask) {
    return AMask == 0 || AMask == DefaultChannelMask(AChannels) || (AChannels == 1 && AMask == SpeakerFrontLeft);
}
} // namespace

TPcmFormat WaveFileFormat(const TPcmFormat& AFormat) {
    TPcmFormat F = AFormat;
    const bool DefaultMask = IsDefaultChannelMask(F.Channels, F.ChannelMask);
    F.Extensible = F.Channels > 2 || F.Bits > 16 || (AFormat.Extensible && (F.ValidBits != F.Bits || !DefaultMask));
    F.Tag = F.Extensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    if (!F.Extensible) {
        F.ValidBits = F.Bits;
        F.ChannelMask = 0;
    } else if (!AFormat.Extensible || (F.Channels == 1 && DefaultMask)) {
        // A plain record names no speakers: those plain PCM stands for, and
        // none (0) beyond two channels. Mono given with a default mask (none,
        // or the player's front left) gets the one mono stands for as well.
        F.ChannelMask = DefaultChannelMask(F.Channels);
    }
    return F;
}

bool EndsWithWav(const std::string& AText) {
    if (AText.size() < 4)
        return false;
    std::string Tail = AText.substr(AText.size() - 4);
    for (char& C : Tail)
        C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
    return Tail == ".wav";
}

// ---- Pacing ---------------------------------------------------------------

MMRESULT TPacedSink::Open(const TPcmFormat& AFormat) {
    FFormat = AFormat;
    return MMSYSERR_NOERROR;
}

void TPacedSink::Resume(TClock::time_point ANow) {
    FAnchor = ANow;
    FSinceAnchor = 0;
}

std::int64_t TPacedSink::Writable(TClock::time_point ANow) {
    if (!FRealTime) return -1;
    // Bytes due since the anchor, in whole frames.
    const auto Us = std::chrono::duration_cast<std::chrono::microseconds>(ANow - FAnchor).count();
    const std::uint64_t Frames = static_cast<std::uint64_t>(Us) * FFormat.Rate / 1000000u;
    const std::uint64_t Due = Frames * FFormat.BlockAlign;
    return Due > FSinceAnchor ? static_cast<std::int64_t>(Due - FSinceAnchor) : 0;
}

TClock::time_point TPacedSink::WritableAt(std::uint64_t ABytes) const {
    // The first moment at which Writable covers ABytes more, in whole frames.
    const std::uint64_t Frames = (FSinceAnchor + ABytes + FFormat.BlockAlign - 1) / FFormat.BlockAlign;
    const std::uint64_t Us = (Frames * 1000000u + FFormat.Rate - 1) / FFormat.Rate;
    return FAnchor + std::chrono::microseconds(Us);
}

void TPacedSink::Write(const char* AData, std::size_t ABytes) {
    FSinceAnchor += ABytes;
    Consume(AData, ABytes);
}

// ---- Null sink ------------------------------------------------------------

namespace {

class TNullSink : public TPacedSink {
public:
    TNullSink() : TPacedSink(true) {}
    void Close() override {}
};

// ---- WAV file sink --------------------------------------------------------

std::mutex LogLock;
std::atomic<bool> LogEnabled{false};
std::map<std::string, std::vector<std::string>>& Logs() {
    static std::map<std::string, std::vector<std::string>> L; // guarded by LogLock
    return L;
}

void PutLE(std::vector<Byte>& AOut, std::uint32_t AValue, int ABytes) {
    for (int I = 0; I < ABytes; ++I)
        AOut.push_back(static_cast<Byte>(AValue >> (8 * I)));
}

// "<path>: <the system's reason>" for the errno of a failed call.
std::string FileError(const std::string& APath) { return APath + ": " + std::strerror(errno); }

// The descriptor to write the regular file open as AFile through. When one
// of the program's standard streams writes to that file without appending
// (PN_WAVEOUT=file:/dev/stdout > out.wav 2>&1), a duplicate of that
// stream's descriptor takes AFile's place: both then share one file offset,
// which the sink keeps after the last byte it wrote, so that what the
// program writes on that stream later (an error) follows the sound instead
// of landing over its header. Standard error goes first, as errors are
// written there. A stream that appends (>>) already writes after the sound,
// and would append the header's updates as well (a positioned write to
// such a file appends): AFile stays then. AShared tells which came back.
int ThroughStandardStream(int AFile, bool& AShared) {
    AShared = false;
    struct stat File {};
    if (::fstat(AFile, &File) != 0 || !S_ISREG(File.st_mode))
        return AFile;
    for (const int Stream : {STDERR_FILENO, STDOUT_FILENO}) {
        const int Flags = ::fcntl(Stream, F_GETFL);
        if (Flags < 0 || (Flags & O_APPEND) != 0 || (Flags & O_ACCMODE) == O_RDONLY ||
            !StreamWritesFile(Stream, File))
            continue;
        const int Shared = ::fcntl(Stream, F_DUPFD_CLOEXEC, 0);
        if (Shared < 0)
            return AFile;
        ::close(AFile);
        AShared = true;
        return Shared;
    }
    return AFile;
}

// ---- Files written by the process -----------------------------------------
//
// Every WAV file a file sink of the process wrote, as it was left, so that a
// later stream never erases an earlier one (MakeFileSink says how). The
// files written for one target form a chain: the target's file first, then
// the numbered files beside it, the newest last. Each file is held open by a
// descriptor of its own, which keeps its inode from going to another file:
// the same device and inode are then surely the same file. A file whose
// last name was removed is forgotten at the next open.
//
// WrittenLock guards the chains and their files. It is taken on the
// caller's thread in a sink's Open and Close, around calls on files only.

// One file written; its fields are guarded by WrittenLock (Path and the
// identity never change once it is shared).
struct TWrittenFile {
    TWrittenFile() = default;
    TWrittenFile(const TWrittenFile&) = delete;
    TWrittenFile& operator=(const TWrittenFile&) = delete;
    ~TWrittenFile() {
        if (Held >= 0)
            ::close(Held);
    }
    std::string Path;       // absolute
    int Held = -1;          // a descriptor of the file, only looked at
    dev_t Device = 0;
    ino_t Inode = 0;
    off_t Size = 0;         // as the last sink left it
    timespec Modified{};    // as the last sink left it
    bool Changed = false;   // another writer changed it while a sink held it
    TPcmFormat Format;      // what its header declares
    std::uint64_t Data = 0; // bytes of its data chunk
    bool Open = false;      // a sink writes it now
    bool Numbered = false;  // made beside the target's file
};

// The files written for one target; guarded by WrittenLock.
struct TChain {
    std::string Base;                                 // the numbered files are named after it
    std::vector<std::shared_ptr<TWrittenFile>> Files; // oldest first
};

std::mutex WrittenLock;
std::vector<std::shared_ptr<TChain>>& Chains() {
    static std::vector<std::shared_ptr<TChain>> C; // guarded by WrittenLock
    return C;
}

bool SameFile(const TWrittenFile& AFile, const struct stat& AStatus) {
    return AFile.Device == AStatus.st_dev && AFile.Inode == AStatus.st_ino;
}

// Forgets the files no name leads to any more, unless a sink has one open.
void ForgetRemovedLocked() {
    for (const std::shared_ptr<TChain>& C : Chains()) {
        std::erase_if(C->Files, [](const std::shared_ptr<TWrittenFile>& F) {
            struct stat Now {};
            return !F->Open && (::fstat(F->Held, &Now) != 0 || Now.st_nlink == 0);
        });
    }
    std::erase_if(Chains(), [](const std::shared_ptr<TChain>& C) { return C->Files.empty(); });
}

// The chain that holds the file of status AStatus; null when the process
// did not write it.
std::shared_ptr<TChain> ChainOfLocked(const struct stat& AStatus) {
    for (const std::shared_ptr<TChain>& C : Chains())
        for (const std::shared_ptr<TWrittenFile>& F : C->Files)
            if (SameFile(*F, AStatus))
                return C;
    return nullptr;
}

bool SameTime(const timespec& A, const timespec& B) { return A.tv_sec == B.tv_sec && A.tv_nsec == B.tv_nsec; }

// True when nobody wrote to AFile since the last sink left it, nor while a
// sink held it.
bool AsLeft(const TWrittenFile& AFile) {
    struct stat Now {};
    return !AFile.Changed && ::fstat(AFile.Held, &Now) == 0 && Now.st_nlink > 0 && Now.st_size == AFile.Size &&
           SameTime(Now.st_mtim, AFile.Modified);
}

// What numbered files are named after: APath made absolute or, when it is a
// symbolic link (/dev/stdout), the file it leads to.
std::string NumberingBase(const std::string& APath) {
    std::error_code E;
    if (std::filesystem::is_symlink(APath, E)) {
        std::filesystem::path Target = std::filesystem::canonical(APath, E);
        if (!E)
            return Target.string();
    }
    std::filesystem::path Absolute = std::filesystem::absolute(APath, E);
    return E ? APath : Absolute.string();
}

// out.wav: out-2.wav (the suffix's case kept); any other name: name-2.
std::string NumberedPath(const std::string& ABase, unsigned AN) {
    const std::size_t Stem = ABase.size() - (EndsWithWav(ABase) ? 4 : 0);
    return ABase.substr(0, Stem) + "-" + std::to_string(AN) + ABase.substr(Stem);
}

class TFileSink : public TPacedSink {
public:
    TFileSink(std::string APath, bool ARealTime) : TPacedSink(ARealTime), FPath(std::move(APath)) {}
    ~TFileSink() override {
        if (FFile >= 0) ::close(FFile);
    }

    MMRESULT Open(const TPcmFormat& AFormat) override {
        TPacedSink::Open(AFormat);
        FFileFormat = WaveFileFormat(AFormat);
        {
            std::lock_guard<std::mutex> G(LogLock);
            Logs()[FPath].clear();
        }
        std::string Refused;
        {
            std::lock_guard<std::mutex> G(WrittenLock);
            Refused = OpenChosenFileLocked();
            if (Refused.empty()) {
                FFile = ThroughStandardStream(FFile, FSharesStream);
                // The header goes to the file at once, so that a file that
                // cannot take data (a full disk) refuses the open.
                if (!WriteAt(0, Header(static_cast<std::uint32_t>(FData)))) {
                    Refused = FileError(FWrites);
                    ::close(FFile);
                    FFile = -1;
                    FWritten.reset();
                } else if (FWritten) {
                    RememberLocked();
                    NoteOwnWrite();
                }
            }
        }
        if (!Refused.empty()) {
            SetWaveOutLastError(Refused);
            return MMSYSERR_ERROR;
        }
        EndAt(HeaderSize() + FData);
        Log("open " + std::to_string(AFormat.Tag) + " " + std::to_string(AFormat.Channels) + " " +
            std::to_string(AFormat.Rate) + " " + std::to_string(AFormat.Bits));
        if (FWrites != FPath)
            Log("file " + FWrites);
        return MMSYSERR_NOERROR;
    }

    void Close() override {
        if (FFile < 0) return;
        SeeOtherWriters();
        // Patch the sizes; a data chunk of odd length gets its pad byte.
        if (!Failed) {
            const std::vector<Byte> Pad(FData % 2, 0);
            if (!WriteAt(HeaderSize() + FData, Pad) || !WriteAt(0, Header(static_cast<std::uint32_t>(FData))))
                Fail(FileError(FWrites));
            else
                EndAt(HeaderSize() + FData + Pad.size());
        }
        NoteOwnWrite();
        if (FWritten) {
            std::lock_guard<std::mutex> G(WrittenLock);
            LeaveLocked();
        }
        ::close(FFile);
        FFile = -1;
        Log("close " + std::to_string(FData));
    }

    void Log(const std::string& AEvent) override {
        if (!LogEnabled.load())
            return;
        std::lock_guard<std::mutex> G(LogLock);
        Logs()[FPath].push_back(AEvent);
    }

protected:
    // Each block goes to the file, then the header's sizes are made to
    // cover it, so that a file cut short by a killed program plays up to
    // its last block. When either write fails the header still describes
    // the blocks before, and what the block left behind is cut off again:
    // the file stays a valid WAV of what was written.
    void Consume(const char* AData, std::size_t ABytes) override {
        if (FFile < 0 || Failed) return;
        if (!FNotice.empty()) {
            std::fprintf(stderr, "%s\n", FNotice.c_str());
            FNotice.clear();
        }
        SeeOtherWriters();
        const std::uint64_t At = HeaderSize() + FData;
        if (!WriteAt(At, AData, ABytes) || !WriteAt(0, Header(static_cast<std::uint32_t>(FData + ABytes)))) {
            Fail(FileError(FWrites));
            if (::ftruncate(FFile, static_cast<off_t>(At)) != 0) {
                // nothing more to do: the header still ends the data before At
            }
            EndAt(At);
            NoteOwnWrite();
            return;
        }
        FData += ABytes;
        EndAt(At + ABytes);
        NoteOwnWrite();
        Log("play " + std::to_string(ABytes));
    }

private:
    // Opens the file this stream writes (MakeFileSink tells which): FFile,
    // FData (the data there to go on after), FWritten and FChain, which
    // RememberLocked adds to the files written unless they are there. Only
    // a regular file (new or not) or a character device such as /dev/null
    // is opened, and the open never waits: the header needs seeks, and a
    // FIFO without a reader would hold the open for good. A FIFO is refused
    // without being opened, so a reader waiting on it goes on waiting.
    // "<path>: <reason>" when the file cannot be opened, else empty.
    std::string OpenChosenFileLocked() {
        FWrites = FPath;
        std::string Reason;
        int File = platform::OpenFileWithoutWaiting(FPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666,
                                                    platform::TFileKinds::RegularOrCharacterDevice, Reason);
        if (File < 0)
            return FPath + ": " + Reason;
        struct stat Target {};
        if (::fstat(File, &Target) != 0 || !S_ISREG(Target.st_mode)) {
            FFile = File; // a device: nothing written there can be kept
            return {};
        }
        ForgetRemovedLocked();
        FChain = ChainOfLocked(Target);
        if (!FChain) {
            // Not written by the process: emptied as ever, the first file of a chain.
            FChain = std::make_shared<TChain>();
            FChain->Base = NumberingBase(FPath);
            return TakeLocked(File, FChain->Base, false);
        }
        const std::shared_ptr<TWrittenFile> Newest = FChain->Files.back();
        const std::string Newer = SameFile(*Newest, Target) ? "the file" : Newest->Path;
        std::string Why;
        if (Newest->Open)
            Why = Newer + " is being written";
        else if (!AsLeft(*Newest))
            Why = Newer + " was changed since";
        else if (Newest->Format != FFileFormat && Newest->Data > 0)
            Why = Newer + " holds another format";
        if (Why.empty() && !SameFile(*Newest, Target)) {
            // The newest file of the chain is a numbered one.
            ::close(File);
            File = platform::OpenFileWithoutWaiting(Newest->Path.c_str(), O_WRONLY | O_CLOEXEC, 0,
                                                    platform::TFileKinds::Regular, Reason);
            struct stat Now {};
            if (File >= 0 && (::fstat(File, &Now) != 0 || !SameFile(*Newest, Now))) {
                ::close(File);
                File = -1;
            }
            if (File < 0)
                Why = Newer + " was changed since";
        }
        if (Why.empty()) {
            FWritten = Newest;
            FFile = File;
            if (Newest->Numbered)
                FWrites = Newest->Path;
            FData = Newest->Data;
            if (Newest->Format != FFileFormat) {
                // An empty file (the audio output's probe writes nothing)
                // takes the stream's format.
                FData = 0;
                if (::ftruncate(FFile, 0) != 0) {
                    const std::string Refused = FileError(Newest->Path);
                    ::close(FFile);
                    FFile = -1;
                    FWritten.reset();
                    return Refused;
                }
            }
            return {};
        }
        ::close(File);
        // A numbered file: the first name that no file written by the
        // process has (any other file there is replaced as the target's is).
        for (unsigned N = 2;; ++N) {
            const std::string Path = NumberedPath(FChain->Base, N);
            struct stat Named {};
            if (::stat(Path.c_str(), &Named) == 0 && (!S_ISREG(Named.st_mode) || ChainOfLocked(Named)))
                continue;
            File = platform::OpenFileWithoutWaiting(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666,
                                                    platform::TFileKinds::Regular, Reason);
            if (File < 0)
                return Path + ": " + Reason;
            // Not into the WAV file standard error writes, when it writes one of the two.
            struct stat Made {};
            if (!StreamWritesFile(STDERR_FILENO, Target) &&
                !(::fstat(File, &Made) == 0 && StreamWritesFile(STDERR_FILENO, Made)))
                FNotice = FPath + ": this stream goes to " + Path + " (" + Why + ")";
            FWrites = Path;
            return TakeLocked(File, Path, true);
        }
    }

    // The file of AFile, emptied, as a new file of FChain at APath.
    std::string TakeLocked(int AFile, const std::string& APath, bool ANumbered) {
        if (::ftruncate(AFile, 0) != 0) {
            const std::string Refused = FileError(FWrites);
            ::close(AFile);
            return Refused;
        }
        FFile = AFile;
        FData = 0;
        struct stat Status {};
        auto Written = std::make_shared<TWrittenFile>();
        Written->Path = APath;
        Written->Numbered = ANumbered;
        // Without a descriptor to hold it, the file is not remembered: the
        // next stream empties it, as a file the process did not write.
        Written->Held = ::fcntl(AFile, F_DUPFD_CLOEXEC, 0);
        if (Written->Held < 0 || ::fstat(AFile, &Status) != 0)
            return {};
        Written->Device = Status.st_dev;
        Written->Inode = Status.st_ino;
        FWritten = std::move(Written);
        return {};
    }

    // FWritten, with its header written: open in this sink, in FChain.
    void RememberLocked() {
        FWritten->Open = true;
        FWritten->Format = FFileFormat;
        if (std::find(FChain->Files.begin(), FChain->Files.end(), FWritten) == FChain->Files.end())
            FChain->Files.push_back(FWritten);
        if (std::find(Chains().begin(), Chains().end(), FChain) == Chains().end())
            Chains().push_back(FChain);
    }

    // FWritten as this sink leaves it. A numbered file that got no data
    // (the audio output's probe writes none) goes again.
    void LeaveLocked() {
        FWritten->Open = false;
        FWritten->Data = FData;
        FWritten->Changed = FOthersWrote;
        FWritten->Size = FOwnSize;
        FWritten->Modified = FOwnModified;
        struct stat Named {};
        if (FWritten->Numbered && FData == 0 && !Failed && !FSharesStream &&
            ::stat(FWritten->Path.c_str(), &Named) == 0 && SameFile(*FWritten, Named) &&
            ::unlink(FWritten->Path.c_str()) != 0) {
            // left behind, a valid WAV file without data
        }
        FWritten.reset();
        FChain.reset();
    }

    // The file's size and time after the sink's own last write, so that a
    // write of anybody else while the sink holds the file shows: the output
    // keeps its device, and so the file, open until its next stream. Only
    // for a file among those the process wrote (a device keeps nothing).
    // A change within the same tick of the file system's clock as the
    // sink's own write that leaves the size as it was cannot be told apart.
    void NoteOwnWrite() {
        struct stat Now {};
        if (FWritten && ::fstat(FFile, &Now) == 0) {
            FOwnSize = Now.st_size;
            FOwnModified = Now.st_mtim;
        }
    }
    void SeeOtherWriters() {
        struct stat Now {};
        if (FWritten && !FOthersWrote && ::fstat(FFile, &Now) == 0 &&
            (Now.st_size != FOwnSize || !SameTime(Now.st_mtim, FOwnModified)))
            FOthersWrote = true;
    }

    // 44 bytes with a plain fmt chunk, 68 with an extensible one.
    std::uint64_t HeaderSize() const { return 12 + (8 + FmtBytes()) + 8; }
    std::uint32_t FmtBytes() const { return FFileFormat.Extensible ? 40 : 16; }

    bool WriteAt(std::uint64_t AOffset, const std::vector<Byte>& ABytes) {
        return WriteAt(AOffset, ABytes.data(), ABytes.size());
    }
    // Leaves the file offset, which the blocks' positioned writes do not
    // move, after the last byte written, where a standard stream that shares
    // it writes next (see ThroughStandardStream); nobody else reads it.
    void EndAt(std::uint64_t AOffset) {
        if (FSharesStream && ::lseek(FFile, static_cast<off_t>(AOffset), SEEK_SET) < 0) {
            // a regular file or a device takes any offset
        }
    }
    // Writes every byte at AOffset; false with errno set when the system refuses.
    bool WriteAt(std::uint64_t AOffset, const void* AData, std::size_t ABytes) {
        const char* From = static_cast<const char*>(AData);
        std::size_t Done = 0;
        while (Done < ABytes) {
            const ssize_t N = ::pwrite(FFile, From + Done, ABytes - Done, static_cast<off_t>(AOffset + Done));
            if (N < 0 && errno == EINTR)
                continue;
            if (N <= 0) {
                if (N == 0)
                    errno = ENOSPC;
                return false;
            }
            Done += static_cast<std::size_t>(N);
        }
        return true;
    }

    // RIFF header with a fmt chunk holding FFileFormat (the 16-byte PCM
    // record, tag 1, or the 40-byte extensible one, tag 0xFFFE) and the data
    // chunk head: HeaderSize() bytes. Made in FHeader, which keeps its room,
    // so that the update after every block takes no memory.
    const std::vector<Byte>& Header(std::uint32_t ADataBytes) {
        const TPcmFormat& F = FFileFormat;
        const std::uint32_t FmtSize = FmtBytes();
        std::vector<Byte>& H = FHeader;
        H.clear();
        H.reserve(HeaderSize());
        auto Tag = [&](const char* T) {
            for (int I = 0; I < 4; ++I)
                H.push_back(static_cast<Byte>(T[I]));
        };
        Tag("RIFF");
        PutLE(H, 4 + (8 + FmtSize) + 8 + ADataBytes + (ADataBytes % 2), 4);
        Tag("WAVE");
        Tag("fmt ");
        PutLE(H, FmtSize, 4);
        PutLE(H, F.Tag, 2);
        PutLE(H, F.Channels, 2);
        PutLE(H, F.Rate, 4);
        PutLE(H, F.BytesPerSec, 4);
        PutLE(H, F.BlockAlign, 2);
        PutLE(H, F.Bits, 2);
        if (F.Extensible) {
            PutLE(H, 22, 2);
            PutLE(H, F.ValidBits, 2);
            PutLE(H, F.ChannelMask, 4);
            for (Byte B : PcmSubFormat)
                H.push_back(B);
        }
        Tag("data");
        PutLE(H, ADataBytes, 4);
        return H;
    }

    std::string FPath;
    std::string FWrites; // the path of the file written: FPath, or a numbered file's
    TPcmFormat FFileFormat; // what the fmt chunk says, from the format given at open
    std::vector<Byte> FHeader; // the header as last made
    int FFile = -1;
    bool FSharesStream = false; // FFile is a standard stream's duplicate
    std::uint64_t FData = 0; // bytes of the data chunk, all of them in the file
    // The file among those the process wrote, and its chain; null for a device.
    std::shared_ptr<TWrittenFile> FWritten; // fields guarded by WrittenLock
    std::shared_ptr<TChain> FChain;         // fields guarded by WrittenLock
    std::string FNotice; // said on standard error at the first block
    // The file as the sink's own last write left it, and whether anybody
    // else wrote to it since the sink opened it (see NoteOwnWrite).
    off_t FOwnSize = 0;
    timespec FOwnModified{};
    bool FOthersWrote = false;
};

} // namespace

std::unique_ptr<TWaveSink> MakeNullSink() {
    return std::make_unique<TNullSink>();
}

std::unique_ptr<TWaveSink> MakeFileSink(const std::string& APath, bool ARealTime) {
    return std::make_unique<TFileSink>(APath, ARealTime);
}

} // namespace waveout

std::vector<std::string> WaveFileSinkLog(const std::string& APath) {
    std::lock_guard<std::mutex> G(waveout::LogLock);
    auto It = waveout::Logs().find(APath);
    return It == waveout::Logs().end() ? std::vector<std::string>{} : It->second;
}

void WaveFileSinkLogging(bool AEnabled) { waveout::LogEnabled.store(AEnabled); }
