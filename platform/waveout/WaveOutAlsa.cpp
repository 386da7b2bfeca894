// The ALSA back end: one playback PCM per handle, opened non-blocking with the
// plug layer's conversions allowed, fed by the handle's device thread.
// Played bytes are the fed bytes minus the PCM's delay; an underrun (the
// queue ran dry) is recovered by preparing the PCM again when feeding
// resumes. The device thread sleeps in poll() on the PCM's descriptors
// while the ring is full, and until the oldest header's last frame is due
// while everything is fed; an eventfd wakes it when the handle's state
// changes. This is the only file of the project that includes ALSA headers.
#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/waveout/WaveOutSinks.h"

namespace waveout {

namespace {

constexpr unsigned LatencyUs = 100000; // ring of about 100 ms

// ALSA reports its reasons through an error handler (on stderr by default).
// They are collected per thread while an open runs and kept as the layer's
// last error text; the result code says what kind of failure it was.
thread_local std::string* Collected = nullptr;

void Collect(const char*, int, const char*, int, const char* AFormat, ...) {
    if (!Collected)
        return;
    char Text[512];
    va_list Args;
    va_start(Args, AFormat);
    std::vsnprintf(Text, sizeof Text, AFormat, Args);
    va_end(Args);
    if (!Collected->empty())
        *Collected += "; ";
    *Collected += Text;
}
void CollectErrorsOnce() {
    static std::once_flag Once;
    std::call_once(Once, [] { snd_lib_error_set_handler(&Collect); });
}

// The result code of a failed snd_pcm_open: a PCM name ALSA does not know is
// a bad device id; a name that needs a sound card on a machine without one
// has no driver.
MMRESULT OpenFailure(int AError, const std::string& AReasons) {
    if (AError == -EBUSY)
        return MMSYSERR_ALLOCATED;
    if (AError == -ENODEV || AReasons.find("card") != std::string::npos)
        return MMSYSERR_NODRIVER;
    if (AError == -ENOENT)
        return MMSYSERR_BADDEVICEID;
    return MMSYSERR_ERROR;
}

snd_pcm_format_t AlsaFormat(Word ABits) {
    switch (ABits) {
    case 8:
        return SND_PCM_FORMAT_U8;
    case 16:
        return SND_PCM_FORMAT_S16_LE;
    case 24:
        return SND_PCM_FORMAT_S24_3LE;
    default:
        return SND_PCM_FORMAT_S32_LE;
    }
}

class TAlsaSink : public TWaveSink {
public:
    explicit TAlsaSink(std::string AName) : FName(std::move(AName)) {}
    ~TAlsaSink() override {
        Close();
        if (FWake >= 0)
            ::close(FWake);
    }

    MMRESULT Open(const TPcmFormat& AFormat) override {
        CollectErrorsOnce();
        FFrame = AFormat.BlockAlign;
        FRate = AFormat.Rate;
        FWake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (FWake < 0) {
            SetWaveOutLastError(DeviceName() + ": " + std::strerror(errno));
            return MMSYSERR_NOMEM;
        }
        std::string Reasons;
        Collected = &Reasons;
        const int Err = snd_pcm_open(&FPcm, FName.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        Collected = nullptr;
        if (Err < 0) {
            FPcm = nullptr;
            const MMRESULT R = OpenFailure(Err, Reasons);
            const std::string Why = R == MMSYSERR_NODRIVER      ? "no such card"
                                    : R == MMSYSERR_BADDEVICEID ? "no such PCM"
                                    : R == MMSYSERR_ALLOCATED   ? "the device is busy"
                                                                : snd_strerror(Err);
            SetWaveOutLastError(DeviceName() + ": " + Why + (Reasons.empty() ? "" : " (" + Reasons + ")"));
            return R;
        }
        Collected = &Reasons;
        const int ParamsErr = snd_pcm_set_params(FPcm, AlsaFormat(AFormat.Bits), SND_PCM_ACCESS_RW_INTERLEAVED,
                                                 AFormat.Channels, AFormat.Rate, 1, LatencyUs);
        Collected = nullptr;
        if (ParamsErr < 0) {
            SetWaveOutLastError(DeviceName() + ": " + snd_strerror(ParamsErr) +
                                (Reasons.empty() ? "" : " (" + Reasons + ")"));
            Close();
            return WAVERR_BADFORMAT;
        }
        // Start as soon as one period is there, so that short streams play.
        snd_pcm_uframes_t Buffer = 0, Period = 0;
        snd_pcm_get_params(FPcm, &Buffer, &Period);
        snd_pcm_sw_params_t* Sw = nullptr;
        snd_pcm_sw_params_alloca(&Sw);
        if (snd_pcm_sw_params_current(FPcm, Sw) == 0) {
            snd_pcm_sw_params_set_start_threshold(FPcm, Sw, Period > 0 ? Period : 1);
            snd_pcm_sw_params(FPcm, Sw);
        }
        return MMSYSERR_NOERROR;
    }

    void Close() override {
        if (FPcm) {
            snd_pcm_drop(FPcm);
            snd_pcm_close(FPcm);
            FPcm = nullptr;
        }
    }

    void Resume(TClock::time_point) override {
        FPaused = false;
        const snd_pcm_state_t S = snd_pcm_state(FPcm);
        if (S == SND_PCM_STATE_PAUSED)
            snd_pcm_pause(FPcm, 0);
        else if (S == SND_PCM_STATE_XRUN || S == SND_PCM_STATE_SETUP)
            snd_pcm_prepare(FPcm);
    }

    // Without hardware pause the fed part of the ring plays out.
    void Pause() override {
        FPaused = true;
        if (snd_pcm_state(FPcm) == SND_PCM_STATE_RUNNING) snd_pcm_pause(FPcm, 1);
    }

    void Drop() override {
        snd_pcm_drop(FPcm);
        snd_pcm_prepare(FPcm);
        FPending = 0;
    }

    std::int64_t Writable(TClock::time_point) override {
        if (Failed) return -1;
        snd_pcm_sframes_t Avail = snd_pcm_avail_update(FPcm);
        if (Avail < 0) {
            if (snd_pcm_recover(FPcm, static_cast<int>(Avail), 1) < 0) return Fail(static_cast<int>(Avail));
            Avail = snd_pcm_avail_update(FPcm);
            if (Avail < 0) return 0;
        }
        const std::int64_t Bytes = static_cast<std::int64_t>(Avail) * FFrame - FPending;
        return Bytes > 0 ? Bytes : 0;
    }

    void Write(const char* AData, std::size_t ABytes) override {
        if (Failed) // a broken device swallows the data so that headers still come back
            return;
        // Whole frames go to the PCM; a frame split between two headers is
        // completed in FCarry first.
        while (ABytes > 0) {
            if (FPending > 0 || ABytes < FFrame) {
                const std::size_t N = std::min<std::size_t>(FFrame - FPending, ABytes);
                std::memcpy(FCarry + FPending, AData, N);
                FPending += N;
                AData += N;
                ABytes -= N;
                if (FPending == FFrame && WriteFrames(FCarry, 1) == 1) FPending = 0;
                continue;
            }
            const snd_pcm_sframes_t Done = WriteFrames(AData, ABytes / FFrame);
            if (Done <= 0) return;
            AData += Done * FFrame;
            ABytes -= Done * FFrame;
        }
    }

    TClock::time_point PlayedAt(std::uint64_t AFed, std::uint64_t AEnd) override {
        const auto Now = TClock::now();
        if (Failed)
            return Now;
        snd_pcm_sframes_t Delay = 0;
        const snd_pcm_state_t S = snd_pcm_state(FPcm);
        if (S == SND_PCM_STATE_PAUSED)
            return TClock::time_point::max();
        if (S != SND_PCM_STATE_RUNNING && S != SND_PCM_STATE_DRAINING && S != SND_PCM_STATE_PREPARED)
            return Now;
        if (snd_pcm_delay(FPcm, &Delay) < 0 || Delay < 0)
            return Now;
        // Frames still to sound before AEnd's last one, at least 1 ms: the
        // delay of some cards moves in steps.
        const std::uint64_t Held = static_cast<std::uint64_t>(Delay) * FFrame;
        const std::uint64_t After = AFed - AEnd;
        const std::uint64_t Frames = Held > After ? (Held - After + FFrame - 1) / FFrame : 0;
        const std::uint64_t Us = std::max<std::uint64_t>(1000, (Frames * 1000000u + FRate - 1) / FRate);
        return Now + std::chrono::microseconds(Us);
    }

    void Wait(std::unique_lock<std::mutex>& L, std::condition_variable&, TClock::time_point AUntil,
              bool AForRoom) override {
        const int Count = AForRoom ? snd_pcm_poll_descriptors_count(FPcm) : 0;
        std::vector<pollfd> Fds(1 + static_cast<std::size_t>(std::max(Count, 0)));
        Fds[0] = {FWake, POLLIN, 0};
        if (Count > 0 && snd_pcm_poll_descriptors(FPcm, &Fds[1], static_cast<unsigned>(Count)) != Count)
            Fds.resize(1);
        int TimeoutMs = -1;
        if (AUntil != TClock::time_point::max()) {
            const auto Left = std::chrono::ceil<std::chrono::milliseconds>(AUntil - TClock::now()).count();
            TimeoutMs = static_cast<int>(std::clamp<std::int64_t>(Left, 0, 60000));
        }
        L.unlock();
        ::poll(Fds.data(), Fds.size(), TimeoutMs);
        L.lock();
        if (Fds[0].revents & POLLIN) {
            std::uint64_t Count64 = 0;
            if (::read(FWake, &Count64, sizeof Count64) < 0) {
                // EAGAIN: already drained
            }
        }
        if (Fds.size() > 1) {
            unsigned short Events = 0;
            snd_pcm_poll_descriptors_revents(FPcm, &Fds[1], static_cast<unsigned>(Fds.size() - 1), &Events);
        }
    }

    void Interrupt() override {
        const std::uint64_t One = 1;
        if (FWake >= 0 && ::write(FWake, &One, sizeof One) < 0) {
            // EAGAIN: a wake is pending already
        }
    }

    std::uint64_t Played(std::uint64_t AFed) override {
        if (Failed) return AFed;
        snd_pcm_sframes_t Delay = 0;
        const snd_pcm_state_t S = snd_pcm_state(FPcm);
        if (S != SND_PCM_STATE_RUNNING && S != SND_PCM_STATE_PAUSED &&
            S != SND_PCM_STATE_DRAINING && S != SND_PCM_STATE_PREPARED)
            return AFed; // underrun or stopped: everything fed has sounded
        if (snd_pcm_delay(FPcm, &Delay) < 0 || Delay < 0) return AFed;
        if (S == SND_PCM_STATE_PREPARED && Delay > 0 && !FPaused)
            snd_pcm_start(FPcm); // less than the start threshold is waiting
        // A partial frame waiting in FCarry counts as played: it sounds with
        // the next header's first bytes, or never when no header follows.
        const std::uint64_t Held = static_cast<std::uint64_t>(Delay) * FFrame;
        return Held >= AFed ? 0 : AFed - Held;
    }

private:
    // The device as the layer's setting names it.
    std::string DeviceName() const { return "alsa:" + FName; }

    snd_pcm_sframes_t WriteFrames(const void* AData, std::size_t AFrames) {
        snd_pcm_sframes_t R = snd_pcm_writei(FPcm, AData, AFrames);
        if (R == -EAGAIN) return 0;
        if (R < 0) {
            if (snd_pcm_recover(FPcm, static_cast<int>(R), 1) < 0) {
                Fail(static_cast<int>(R));
                return 0;
            }
            R = snd_pcm_writei(FPcm, AData, AFrames);
        }
        return R < 0 ? 0 : R;
    }

    std::int64_t Fail(int AError = 0) {
        TWaveSink::Fail(DeviceName() + ": " + (AError < 0 ? snd_strerror(AError) : "the device failed"));
        return -1;
    }

    std::string FName;
    snd_pcm_t* FPcm = nullptr;
    std::size_t FFrame = 1;
    std::uint64_t FRate = 1;
    int FWake = -1; // eventfd: the handle's state changed
    char FCarry[65536 * 4] = {}; // one frame at most
    std::size_t FPending = 0;    // bytes in FCarry
    bool FPaused = false;
};

} // namespace

std::unique_ptr<TWaveSink> MakeAlsaSink(const std::string& AName) {
    return std::make_unique<TAlsaSink>(AName);
}

std::vector<std::string> AlsaPlaybackNames() {
    std::vector<std::string> Names;
    CollectErrorsOnce();
    void** Hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &Hints) < 0) return Names;
    for (void** H = Hints; *H != nullptr; ++H) {
        char* Name = snd_device_name_get_hint(*H, "NAME");
        char* Io = snd_device_name_get_hint(*H, "IOID");
        if (Name && (Io == nullptr || std::strcmp(Io, "Output") == 0)) Names.emplace_back(Name);
        std::free(Name);
        std::free(Io);
    }
    snd_device_name_free_hint(Hints);
    return Names;
}

} // namespace waveout
