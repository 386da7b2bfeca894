/*
 * Emulates the waveOut API on sinks chosen by a target string: a lazily built device table lists
 * ALSA playback names and a null device, and the mapper uses a configured target or else ALSA
 * default, falling back to null. Each open handle owns a sink and a device thread. waveOutWrite
 * queues headers under the handle's lock; the thread feeds them to the sink, marks them done as
 * the sink reports play, and hands each back through the WOM_DONE callback with the lock released.
 * Pause, reset and close set flags and wake the thread; error texts are kept per calling thread.
 */
#include "platform/waveout/PlatformWaveOut.h"

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/core/PlatformRingQueue.h"
#include "platform/core/PlatformThreads.h"
#include "platform/waveout/WaveOutSinks.h"

using namespace waveout;

// Linear search of a fixed table; any code not listed gives "unknown".
const char* WaveOutResultName(MMRESULT AResult) {
    struct TName {
        MMRESULT Code;
        const char* Name;
    };
    static const TName Names[] = {
        {MMSYSERR_NOERROR, "MMSYSERR_NOERROR"},
        {MMSYSERR_ERROR, "MMSYSERR_ERROR"},
        {MMSYSERR_BADDEVICEID, "MMSYSERR_BADDEVICEID"},
        {MMSYSERR_ALLOCATED, "MMSYSERR_ALLOCATED"},
        {MMSYSERR_INVALHANDLE, "MMSYSERR_INVALHANDLE"},
        {MMSYSERR_NODRIVER, "MMSYSERR_NODRIVER"},
        {MMSYSERR_NOMEM, "MMSYSERR_NOMEM"},
        {MMSYSERR_INVALFLAG, "MMSYSERR_INVALFLAG"},
        {MMSYSERR_INVALPARAM, "MMSYSERR_INVALPARAM"},
        {WAVERR_BADFORMAT, "WAVERR_BADFORMAT"},
        {WAVERR_STILLPLAYING, "WAVERR_STILLPLAYING"},
        {WAVERR_UNPREPARED, "WAVERR_UNPREPARED"},
    };
    for (const TName& N : Names)
        if (N.Code == AResult) return N.Name;
    return "unknown";
}

std::string WaveOutProductName(const WAVEOUTCAPSW& ACaps) {
    std::string Out;
    // Reads the fixed 32-unit UTF-16 product name, stopping at the first zero unit or at the
    // array's end.
    for (std::size_t I = 0; I < 32 && ACaps.szPname[I] != 0; ++I) {
        std::uint32_t C = ACaps.szPname[I];
        if (C >= 0xD800 && C < 0xDC00 && I + 1 < 32 && ACaps.szPname[I + 1] >= 0xDC00 &&
            ACaps.szPname[I + 1] < 0xE000) {
            C = 0x10000 + ((C - 0xD800) << 10) + (ACaps.szPname[I + 1] - 0xDC00);
            ++I;
        }
        // UTF-8 lengths: one byte below 0x80, two below 0x800, three below 0x10000, four above.
        if (C < 0x80) {
            Out += static_cast<char>(C);
        } else if (C < 0x800) {
            Out += static_cast<char>(0xC0 | (C >> 6));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else if (C < 0x10000) {
            Out += static_cast<char>(0xE0 | (C >> 12));
            Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        } else {
            Out += static_cast<char>(0xF0 | (C >> 18));
            Out += static_cast<char>(0x80 | ((C >> 12) & 0x3F));
            Out += static_cast<char>(0x80 | ((C >> 6) & 0x3F));
            Out += static_cast<char>(0x80 | (C & 0x3F));
        }
    }
    return Out;
}

namespace {

// UTF-8 to UTF-16, cut to whole characters within ALimit units.
std::u16string ToUtf16(const std::string& AText, std::size_t ALimit) {
    std::u16string Out;
    for (std::size_t I = 0; I < AText.size();) {
        const auto B = static_cast<unsigned char>(AText[I]);
        // The lead byte sets the sequence length; a stray continuation byte (0x80 to 0xBF) is
        // taken as a one-byte character with its own value.
        int Len = B < 0x80 ? 1 : B >= 0xF0 ? 4 : B >= 0xE0 ? 3 : B >= 0xC0 ? 2 : 1;
        // 0x7F >> Len keeps the payload bits of the lead byte: mask 0x1F for Len 2, 0x0F for 3 and
        // 0x07 for 4; a one-byte character keeps the whole byte.
        std::uint32_t C = Len == 1 ? B : B & (0x7F >> Len);
        for (int K = 1; K < Len && I + K < AText.size(); ++K)
            C = (C << 6) | (static_cast<unsigned char>(AText[I + K]) & 0x3F);
        I += Len;
        const std::size_t Units = C >= 0x10000 ? 2 : 1;
        // The first character that would cross ALimit ends the output, so a surrogate pair is
        // never split. With ALimit 31 and 30 units already written, a two-unit character is
        // dropped together with everything after it.
        if (Out.size() + Units > ALimit) break;
        if (C >= 0x10000) {
            Out += static_cast<char16_t>(0xD800 + ((C - 0x10000) >> 10));
            Out += static_cast<char16_t>(0xDC00 + ((C - 0x10000) & 0x3FF));
        } else {
            Out += static_cast<char16_t>(C);
        }
    }
    return Out;
}

// ---- Device table and mapper setting ---------------------------------------

std::mutex TableLock;
// Device ids index this vector; when EnsureTableLocked builds it, the null device is the last
// entry.
std::vector<TWaveOutDeviceSpec> Table;     // guarded by TableLock
bool TableReady = false;                   // guarded by TableLock
// When set, this wins over the environment, even when empty; an empty target sends the mapper to
// the ALSA default with its null fallback.
std::optional<std::string> MapperOverride; // guarded by TableLock

// Caller holds TableLock. The table is built once and reused until TableReady is cleared.
void EnsureTableLocked() {
    if (TableReady) return;
    Table.clear();
    for (const std::string& Name : AlsaPlaybackNames()) {
        // Product names are unique within their 31 units.
        const std::u16string Short = ToUtf16(Name, 31);
        // A name whose first 31 UTF-16 units match an earlier entry's is skipped, because the caps
        // report only those units and the two devices would look alike.
        const bool Taken =
            std::any_of(Table.begin(), Table.end(),
                        [&](const TWaveOutDeviceSpec& D) { return ToUtf16(D.Name, 31) == Short; });
        if (!Taken) Table.push_back({Name, "alsa:" + Name});
    }
    Table.push_back({"Null output", "null"});
    TableReady = true;
}

// Returns a copy, so the caller can use it after the lock is released; an id past the end gives
// nullopt.
std::optional<TWaveOutDeviceSpec> DeviceAt(std::uintptr_t AId) {
    std::lock_guard<std::mutex> G(TableLock);
    EnsureTableLocked();
    if (AId >= Table.size()) return std::nullopt;
    return Table[AId];
}

// A path ending in .wav without a target prefix.
bool IsBareWavPath(const std::string& ATarget) {
    // Any known prefix makes the target something other than a bare path, even when it ends in
    // .wav.
    for (const char* Prefix : {"file:", "filefast:", "alsa:", "fail:"})
        if (ATarget.rfind(Prefix, 0) == 0)
            return false;
    return EndsWithWav(ATarget);
}

// What follows APrefix in ATarget; nullopt when ATarget does not start with it.
std::optional<std::string> AfterPrefix(const std::string& ATarget, const std::string& APrefix) {
    // The compare length is clipped to the text, so a target shorter than the prefix compares
    // unequal.
    if (ATarget.compare(0, APrefix.size(), APrefix) == 0) return ATarget.substr(APrefix.size());
    return std::nullopt;
}

// The WAV file a target writes.
struct TFileTarget {
    std::string Path;
    bool RealTime = true;
};

// Bare .wav paths and file: targets are real-time; filefast: is not. Every other target gives
// nullopt.
std::optional<TFileTarget> FileTargetOf(const std::string& ATarget) {
    if (IsBareWavPath(ATarget)) return TFileTarget{ATarget, true};
    if (auto Path = AfterPrefix(ATarget, "filefast:")) return TFileTarget{*Path, false};
    if (auto Path = AfterPrefix(ATarget, "file:")) return TFileTarget{*Path, true};
    return std::nullopt;
}

// Kept per thread, so WaveOutLastError reports the failure of the caller's own last open or write.
thread_local std::string LastError;

// The sink for a target, or a result code.
MMRESULT MakeSink(const std::string& ATarget, std::unique_ptr<TWaveSink>& AOut) {
    // A factory that returns null, or a target of no known form, ends in MMSYSERR_NODRIVER below.
    if (auto File = FileTargetOf(ATarget)) {
        AOut = MakeFileSink(File->Path, File->RealTime);
    } else if (ATarget == "null") {
        AOut = MakeNullSink();
    } else if (auto Name = AfterPrefix(ATarget, "alsa:")) {
        AOut = MakeAlsaSink(*Name);
    } else if (auto Code = AfterPrefix(ATarget, "fail:")) {
        // fail:N makes the open return N when N is positive and MMSYSERR_ERROR otherwise. For
        // example, fail:4 returns 4, and fail:abc returns MMSYSERR_ERROR.
        const long V = std::strtol(Code->c_str(), nullptr, 10);
        LastError = ATarget + ": the device refuses to open";
        return V > 0 ? static_cast<MMRESULT>(V) : MMSYSERR_ERROR;
    }
    if (!AOut) {
        LastError = ATarget + ": no such wave-out device";
        return MMSYSERR_NODRIVER;
    }
    return MMSYSERR_NOERROR;
}

// ---- Handles --------------------------------------------------------------

struct TEntry {
    WAVEHDR* Hdr;
    std::uint32_t Fed = 0; // bytes of this header fed to the sink
    // A header can be handed back only after End is set and the sink's played count has reached
    // it.
    std::uint64_t End = 0; // feed offset of its last byte, once fully fed
};

class THandle {
public:
    HWAVEOUT Id = nullptr;
    std::unique_ptr<TWaveSink> Sink;
    LPWAVECALLBACK Callback = nullptr;
    std::uintptr_t Instance = 0;

    std::mutex Lock;
    std::condition_variable Cond;
    TRingQueue<TEntry> Queue;   // guarded by Lock; written and not yet handed back, in write order
    // Invariant: DoneCount <= FeedIndex <= Queue.size(). Entries below DoneCount are done, and
    // those below FeedIndex are fully fed.
    std::size_t DoneCount = 0;  // guarded by Lock; leading entries to hand back
    std::size_t FeedIndex = 0;  // guarded by Lock; first entry not fully fed
    std::uint64_t FedTotal = 0; // guarded by Lock
    bool Paused = false;        // guarded by Lock
    bool PauseChanged = false;  // guarded by Lock
    bool DropRequested = false; // guarded by Lock
    bool Starved = true;        // guarded by Lock; feeding must restart with Sink->Resume
    bool RanDry = false;        // guarded by Lock; playing, everything fed had played
    std::uint64_t Underruns = 0; // guarded by Lock
    bool Writing = false;       // guarded by Lock; the device thread feeds outside the lock
    bool Delivering = false;    // guarded by Lock; a WOM_DONE callback is running
    bool Idle = false;          // guarded by Lock
    bool Closing = false;       // guarded by Lock
    std::string Failure;        // guarded by Lock; why the device failed while playing
    std::thread Thread;

    // A handle never closed ends its device thread when the layer's table
    // of handles is destroyed at exit.
    ~THandle() {
        if (Thread.joinable()) {
            {
                std::lock_guard<std::mutex> G(Lock);
                Closing = true;
                Wake();
            }
            Thread.join();
        }
    }
    // Tells the device thread (and every other waiter) that the state
    // changed; with or without the lock.
    void Wake() {
        Cond.notify_all();
        // The sink is interrupted as well, because the device thread may be blocked inside a sink
        // call rather than on Cond.
        Sink->Interrupt();
    }
    void Call(Cardinal AMsg, std::uintptr_t AParam) {
        // Run releases the lock around this call, so a callback that takes the handle's lock, as
        // waveOutWrite does, does not block on it.
        if (Callback) Callback(Id, AMsg, Instance, AParam, 0);
    }
    // Marks fully fed entries done as far as the sink has played them.
    void CollectPlayedLocked() {
        // Played maps the total fed to what has sounded. For example, with entries ending at 4000
        // and 8000 and Played 5000, only the first becomes done.
        const std::uint64_t Played = Sink->Played(FedTotal);
        while (DoneCount < FeedIndex && Queue[DoneCount].End <= Played)
            ++DoneCount;
    }
    void Run();
};

// Each pass handles one thing in priority order: close, a sink failure, one done header, a drop, a
// pause change, collecting played headers, feeding, waiting for play, and resting. Each step that
// acts loops back, so every flag is checked again after any release of the lock.
void THandle::Run() {
    SetCurrentThreadName("WaveOutDevice");
    std::unique_lock<std::mutex> L(Lock);
    for (;;) {
        if (Closing) break;
        // The failure is recorded once. The thread keeps running, and waveOutWrite refuses new
        // headers from then on.
        if (Sink->Failed && Failure.empty())
            Failure = Sink->FailReason.empty() ? std::string("the device failed") : Sink->FailReason;
        if (DoneCount > 0) {
            // Done entries are always at the front, so taking the front one and decrementing both
            // counters keeps the invariant.
            WAVEHDR* H = Queue.take_front().Hdr;
            --DoneCount;
            --FeedIndex;
            // Flags change before the callback, so the client sees the header as done and no
            // longer queued.
            H->dwFlags = (H->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
            Sink->Log("done " + std::to_string(H->dwBufferLength));
            Delivering = true;
            // Delivering tells waveOutReset that a callback is still running after DoneCount has
            // reached zero.
            L.unlock();
            Call(WOM_DONE, reinterpret_cast<std::uintptr_t>(H));
            L.lock();
            Delivering = false;
            Cond.notify_all();
            continue;
        }
        // A reset has already counted every entry done, and the branch above hands them all back
        // before the drop runs. Starved makes the next feed call Resume again.
        if (DropRequested) {
            DropRequested = false;
            RanDry = false;
            Sink->Drop();
            Starved = true;
            continue;
        }
        if (PauseChanged) {
            PauseChanged = false;
            if (Paused) {
                Sink->Pause();
            } else {
                // At once, so that a device holding fed data plays it out.
                Sink->Resume(TClock::now());
                // Cleared so the feeding branch does not call Resume a second time.
                Starved = false;
            }
            continue;
        }
        CollectPlayedLocked();
        // Newly done entries are handed back before any more feeding.
        if (DoneCount > 0) continue;
        if (!Paused && FeedIndex < Queue.size()) {
            const auto Now = TClock::now();
            // A restart after running dry counts one underrun. After a reset, or on the very first
            // feed, RanDry is false and nothing is counted.
            if (Starved) {
                if (RanDry) {
                    ++Underruns;
                    Sink->Log("underrun");
                }
                RanDry = false;
                Sink->Resume(Now);
                Starved = false;
            }
            const TEntry& E = Queue[FeedIndex];
            const std::uint32_t Left = E.Hdr->dwBufferLength - E.Fed;
            // Room is how many bytes the sink takes now; a negative value means no limit is known,
            // and the whole rest is written. A zero-length header gets Room 0 and N 0 and is
            // marked fully fed at once.
            const std::int64_t Room = Left == 0 ? 0 : Sink->Writable(Now);
            if (Room >= 0 && Room < Left) {
                // A paced sink takes the rest of a header in one piece, once
                // it is all due: one wake-up per header. A device that tells
                // its room only itself takes what fits now.
                const TClock::time_point WholeAt = Sink->WritableAt(Left);
                // The thread waits when nothing fits, or when the sink can tell when the whole
                // rest will fit. Otherwise it writes Room bytes now: Left 4096 and Room 1024 on a
                // sink with no WritableAt time writes 1024.
                if (Room == 0 || WholeAt != TClock::time_point::max()) {
                    Sink->Wait(L, Cond, WholeAt, true);
                    continue;
                }
            }
            const std::uint32_t N =
                Room < 0 ? Left
                         : static_cast<std::uint32_t>(std::min<std::int64_t>(Room, Left));
            if (N > 0) {
                const char* Data = E.Hdr->lpData + E.Fed;
                Writing = true;
                // The lock is released during Write, so writes and callbacks are not held up;
                // Writing makes waveOutReset wait for the write to finish.
                L.unlock();
                Sink->Write(Data, N);
                L.lock();
                Writing = false;
                Cond.notify_all();
            }
            // Reset waits while Writing, so the entry fed is still the one at
            // FeedIndex; the queue may have grown meanwhile (a write while
            // the lock was given up), so it is looked up again.
            TEntry& Fed = Queue[FeedIndex];
            Fed.Fed += N;
            FedTotal += N;
            if (Fed.Fed == Fed.Hdr->dwBufferLength) {
                // End is the fed total after this header's last byte, the value Played must reach
                // before the header is done.
                Fed.End = FedTotal;
                ++FeedIndex;
            }
            continue;
        }
        // Everything queued is fed, but some of it has not sounded yet. PlayedAt gives the time at
        // which the oldest fed entry's End will have played.
        if (FeedIndex > DoneCount) {
            // Fed and still sounding: until the oldest header has played.
            Sink->Wait(L, Cond, Sink->PlayedAt(FedTotal, Queue[DoneCount].End), false);
            continue;
        }
        // Running out while not paused marks the sink starved. The next write restarts it, and if
        // anything was ever fed, that restart counts as an underrun.
        if (!Paused) {
            Starved = true;
            RanDry = FedTotal > 0;
        }
        // Idle is what WaveOutWaitIdle waits for; every request clears it before waking the
        // thread.
        Idle = true;
        Cond.notify_all();
        Cond.wait(L);
    }
}

std::mutex HandlesLock;
std::map<std::uintptr_t, std::shared_ptr<THandle>>& Handles() {
    // Held by shared_ptr, so a call that found a handle keeps it alive after waveOutClose erases
    // it from the map.
    static std::map<std::uintptr_t, std::shared_ptr<THandle>> H; // guarded by HandlesLock
    return H;
}
// Ids increase from this start and are not reused within the process.
std::uintptr_t NextHandleId = 0x1000; // guarded by HandlesLock

std::shared_ptr<THandle> Find(HWAVEOUT AHandle) {
    std::lock_guard<std::mutex> G(HandlesLock);
    auto It = Handles().find(reinterpret_cast<std::uintptr_t>(AHandle));
    return It == Handles().end() ? nullptr : It->second;
}

// Runs AStep under the handle's lock when the handle is open and not closing.
template <class F> MMRESULT WithHandle(HWAVEOUT AHandle, F AStep) {
    std::shared_ptr<THandle> H = Find(AHandle);
    if (!H) return MMSYSERR_INVALHANDLE;
    std::unique_lock<std::mutex> L(H->Lock);
    if (H->Closing) return MMSYSERR_INVALHANDLE;
    // AStep runs with the lock held; it receives the lock so that it can wait on Cond.
    return AStep(*H, L);
}

MMRESULT CheckHeader(const WAVEHDR* AHeader, Cardinal ASize) {
    // The size must equal this build's WAVEHDR exactly.
    return AHeader == nullptr || ASize != sizeof(WAVEHDR) ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;
}

} // namespace

Cardinal waveOutGetNumDevs() {
    std::lock_guard<std::mutex> G(TableLock);
    // Builds the table on first use unless devices were installed.
    EnsureTableLocked();
    return static_cast<Cardinal>(Table.size());
}

// Caps come from the table entry. The struct is zeroed first, so the name, cut to 31 units, stays
// terminated, and the channel count is always two. A spec whose CapsResult is not success returns
// that result instead.
MMRESULT waveOutGetDevCapsW(std::uintptr_t AId, WAVEOUTCAPSW* pwoc, Cardinal cbwoc) {
    if (pwoc == nullptr || cbwoc != sizeof(WAVEOUTCAPSW)) return MMSYSERR_INVALPARAM;
    const std::optional<TWaveOutDeviceSpec> D = DeviceAt(AId);
    if (!D) return MMSYSERR_BADDEVICEID;
    if (D->CapsResult != MMSYSERR_NOERROR) return D->CapsResult;
    *pwoc = WAVEOUTCAPSW{};
    const std::u16string Name = ToUtf16(D->Name, 31);
    std::copy(Name.begin(), Name.end(), pwoc->szPname);
    pwoc->wChannels = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, Cardinal AId, const WAVEFORMATEX* pwfx,
                     LPWAVECALLBACK dwCallback, std::uintptr_t dwInstance, Cardinal fdwOpen) {
    LastError.clear();
    // Only these three flags are accepted, and a function callback flag needs a non-null callback.
    if ((fdwOpen & ~(CALLBACK_FUNCTION | WAVE_ALLOWSYNC | WAVE_MAPPED)) != 0)
        return MMSYSERR_INVALFLAG;
    if (phwo == nullptr || ((fdwOpen & CALLBACK_FUNCTION) != 0 && dwCallback == nullptr))
        return MMSYSERR_INVALPARAM;
    TPcmFormat Format;
    if (MMRESULT R = ValidateFormat(pwfx, Format)) return R;

    std::unique_ptr<TWaveSink> Sink;
    if (AId == WAVE_MAPPER) {
        // A configured mapper target must open, or its error is returned. With none configured,
        // ALSA default is tried, and any failure falls back to the null sink, reported once per
        // process on stderr.
        const std::string Target = WaveOutMapperSetting();
        if (!Target.empty()) {
            if (MMRESULT R = MakeSink(Target, Sink)) return R;
            if (MMRESULT R = Sink->Open(Format)) return R;
        } else {
            Sink = MakeAlsaSink("default");
            if (!Sink || Sink->Open(Format) != MMSYSERR_NOERROR) {
                Sink = MakeNullSink();
                Sink->Open(Format);
                // Cleared because the open still succeeds on the null sink.
                LastError.clear();
                static std::once_flag Told;
                std::call_once(Told, [] { std::fprintf(stderr, "no sound device: playing to null\n"); });
            }
        }
    } else {
        const std::optional<TWaveOutDeviceSpec> D = DeviceAt(AId);
        if (!D) return MMSYSERR_BADDEVICEID;
        if (MMRESULT R = MakeSink(D->Target, Sink)) return R;
        if (MMRESULT R = Sink->Open(Format)) return R;
    }

    // The handle is registered before WOM_OPEN and before its thread starts, so the callback
    // already gets a valid id.
    auto H = std::make_shared<THandle>();
    H->Sink = std::move(Sink);
    H->Callback = (fdwOpen & CALLBACK_FUNCTION) != 0 ? dwCallback : nullptr;
    H->Instance = dwInstance;
    {
        std::lock_guard<std::mutex> G(HandlesLock);
        H->Id = reinterpret_cast<HWAVEOUT>(NextHandleId++);
        Handles()[reinterpret_cast<std::uintptr_t>(H->Id)] = H;
    }
    *phwo = H->Id;
    H->Call(WOM_OPEN, 0);
    // The thread gets a raw pointer; both waveOutClose and the destructor join the thread before
    // the handle can go away.
    H->Thread = std::thread([Raw = H.get()] { Raw->Run(); });
    return MMSYSERR_NOERROR;
}

namespace {

MMRESULT SetPaused(HWAVEOUT AHandle, bool APaused) {
    // Only a real change sets PauseChanged, so a repeated pause does nothing. A pause followed by
    // a restart before the thread runs leaves PauseChanged set with Paused false, which resumes
    // the sink.
    return WithHandle(AHandle, [APaused](THandle& H, std::unique_lock<std::mutex>&) {
        if (H.Paused != APaused) {
            H.Paused = APaused;
            H.PauseChanged = true;
            H.Idle = false;
            H.Sink->Log(APaused ? "pause" : "restart");
            H.Wake();
        }
        return MMSYSERR_NOERROR;
    });
}

} // namespace

MMRESULT waveOutPause(HWAVEOUT hwo) { return SetPaused(hwo, true); }

MMRESULT waveOutRestart(HWAVEOUT hwo) { return SetPaused(hwo, false); }

MMRESULT waveOutReset(HWAVEOUT hwo) {
    return WithHandle(hwo, [](THandle& H, std::unique_lock<std::mutex>& L) {
        // Waits out a write in progress, so FeedIndex still names that write's entry when the
        // device thread locks again.
        H.Cond.wait(L, [&] { return !H.Writing; });
        H.Sink->Log("reset");
        // Every queued header, fed or not, is marked done. The device thread hands them all back,
        // in order, before it drops the sink's data.
        H.DoneCount = H.Queue.size();
        H.FeedIndex = H.Queue.size();
        H.DropRequested = true;
        H.Idle = false;
        H.Wake();
        // The device thread hands them back in order; wait until it has.
        H.Cond.wait(L, [&] { return (H.DoneCount == 0 && !H.Delivering) || H.Closing; });
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, Cardinal cbwh) {
    if (MMRESULT R = CheckHeader(pwh, cbwh)) return R;
    return WithHandle(hwo, [pwh](THandle&, std::unique_lock<std::mutex>&) {
        // Only checks the data pointer and sets the flag; nothing is allocated, so unpreparing
        // just clears the flag again.
        if (pwh->lpData == nullptr && pwh->dwBufferLength > 0) return MMSYSERR_INVALPARAM;
        pwh->dwFlags |= WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, Cardinal cbwh) {
    if (MMRESULT R = CheckHeader(pwh, cbwh)) return R;
    return WithHandle(hwo, [pwh](THandle&, std::unique_lock<std::mutex>&) {
        // A header still queued cannot be unprepared.
        if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        pwh->dwFlags &= ~WHDR_PREPARED;
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, Cardinal cbwh) {
    if (MMRESULT R = CheckHeader(pwh, cbwh)) return R;
    std::shared_ptr<THandle> H = Find(hwo);
    if (!H) return MMSYSERR_INVALHANDLE;
    bool Wake = false;
    {
        std::lock_guard<std::mutex> L(H->Lock);
        if (H->Closing) return MMSYSERR_INVALHANDLE;
        if (!(pwh->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
        if (pwh->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
        // After a device failure, every write fails and leaves the recorded reason in LastError.
        if (!H->Failure.empty()) {
            LastError = H->Failure;
            return MMSYSERR_ERROR;
        }
        pwh->dwFlags = (pwh->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
        // The device thread needs waking only when it rests or has fed
        // everything: otherwise it comes to this header after the ones
        // before it.
        Wake = H->Idle || H->FeedIndex == H->Queue.size();
        H->Queue.push_back(TEntry{pwh});
        H->Idle = false;
        H->Sink->Log("write " + std::to_string(pwh->dwBufferLength));
    }
    // After the lock: the thread woken takes it first.
    if (Wake)
        H->Wake();
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutClose(HWAVEOUT hwo) {
    std::shared_ptr<THandle> H = Find(hwo);
    if (!H) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> L(H->Lock);
        if (H->Closing) return MMSYSERR_INVALHANDLE;
        // Every header must have been handed back first, either by playing out or by waveOutReset.
        if (!H->Queue.empty()) return WAVERR_STILLPLAYING;
        // Set under the lock, so any other call on this handle fails at once from here on.
        H->Closing = true;
        H->Wake();
    }
    {
        std::lock_guard<std::mutex> G(HandlesLock);
        Handles().erase(reinterpret_cast<std::uintptr_t>(hwo));
    }
    // Joined before WOM_CLOSE, so no WOM_DONE can follow it; the sink is closed last, once the
    // thread no longer uses it.
    H->Thread.join();
    H->Call(WOM_CLOSE, 0);
    H->Sink->Close();
    return MMSYSERR_NOERROR;
}

void WaveOutInstallDevices(std::vector<TWaveOutDeviceSpec> ADevices) {
    std::lock_guard<std::mutex> G(TableLock);
    // Marked ready, so the table is not rebuilt from ALSA until WaveOutRestoreDevices is called.
    Table = std::move(ADevices);
    TableReady = true;
}

void WaveOutRestoreDevices() {
    std::lock_guard<std::mutex> G(TableLock);
    // Only clears the flag; the next lookup rebuilds the table from ALSA and replaces the
    // installed list.
    TableReady = false;
}

void WaveOutSetMapperSetting(std::optional<std::string> ATarget) {
    std::lock_guard<std::mutex> G(TableLock);
    MapperOverride = std::move(ATarget);
}

std::string WaveOutMapperSetting() {
    std::lock_guard<std::mutex> G(TableLock);
    // Precedence: the override, then PN_WAVEOUT (even when set empty), then AUDIODEV, and
    // otherwise empty.
    if (MapperOverride) return *MapperOverride;
    if (const char* V = std::getenv("PN_WAVEOUT"))
        return V;
    const char* Dev = std::getenv("AUDIODEV");
    if (!Dev || !*Dev)
        return "";
    const std::string Target = Dev;
    // AUDIODEV values already in target form pass through unchanged. Any other value is taken as
    // an ALSA device name, so hw:1 becomes alsa:hw:1.
    if (Target == "null" || EndsWithWav(Target) || Target.rfind("alsa:", 0) == 0 ||
        Target.rfind("file:", 0) == 0 || Target.rfind("filefast:", 0) == 0)
        return Target;
    return "alsa:" + Target;
}

// Tells whether stdout and stderr write the same regular file as a file target, compared by device
// and inode. Targets that are not files, and files that do not exist yet, give the
// default-constructed result.
TWaveOutStandardStreams WaveOutTargetStandardStreams(const std::string& ATarget) {
    const std::optional<TFileTarget> File = FileTargetOf(ATarget);
    struct stat Target {};
    if (!File || ::stat(File->Path.c_str(), &Target) != 0 || !S_ISREG(Target.st_mode))
        return {};
    return {StreamWritesFile(STDOUT_FILENO, Target), StreamWritesFile(STDERR_FILENO, Target)};
}

bool waveout::StreamWritesFile(int AStream, const struct stat& AFile) {
    struct stat Stream {};
    return ::fstat(AStream, &Stream) == 0 && Stream.st_dev == AFile.st_dev && Stream.st_ino == AFile.st_ino;
}

std::string WaveOutLastError() { return LastError; }

void waveout::SetWaveOutLastError(std::string AText) { LastError = std::move(AText); }

bool WaveOutWaitIdle(HWAVEOUT hwo, Cardinal ATimeoutMs) {
    std::shared_ptr<THandle> H = Find(hwo);
    if (!H) return false;
    std::unique_lock<std::mutex> L(H->Lock);
    // True once the device thread rests with nothing left to feed or play; false on timeout or for
    // an unknown handle.
    return H->Cond.wait_for(L, std::chrono::milliseconds(ATimeoutMs), [&] { return H->Idle; });
}

std::string WaveOutFailure(HWAVEOUT hwo) {
    std::shared_ptr<THandle> H = Find(hwo);
    // Empty for an unknown handle and while the device has not failed.
    if (!H) return {};
    std::lock_guard<std::mutex> L(H->Lock);
    return H->Failure;
}

std::uint64_t WaveOutUnderruns(HWAVEOUT hwo) {
    std::shared_ptr<THandle> H = Find(hwo);
    // Zero for an unknown handle.
    if (!H) return 0;
    std::lock_guard<std::mutex> L(H->Lock);
    return H->Underruns;
}
