// Back ends of the wave-out layer: where the bytes of the queued headers go.
//
// A sink is made and opened on the caller's thread inside waveOutOpen, then
// used only by the handle's device thread, and closed on the caller's thread
// inside waveOutClose after the device thread has ended. The handle engine
// keeps the header queue, flags and callbacks; a sink only says how many
// bytes it takes now, takes them, and tells how many of the bytes fed so far
// have been played.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <sys/stat.h>

#include "platform/waveout/PlatformWaveOut.h"

namespace waveout {

// A validated PCM format.
struct TPcmFormat {
    Word Tag = WAVE_FORMAT_PCM;
    Word Channels = 0;
    Cardinal Rate = 0;
    Word Bits = 0; // container bits: 8, 16, 24 or 32
    Word ValidBits = 0;
    Cardinal ChannelMask = 0;
    Word BlockAlign = 0;
    Cardinal BytesPerSec = 0;
    bool Extensible = false;
    bool operator==(const TPcmFormat&) const = default;
};

// WAVERR_BADFORMAT or MMSYSERR_INVALPARAM unless AFormat is acceptable PCM.
MMRESULT ValidateFormat(const WAVEFORMATEX* AFormat, TPcmFormat& AOut);

// The format a WAV file of the validated AFormat declares, by the usual rule
// (sox's, and Microsoft's for WAVEFORMATEXTENSIBLE): the extensible form
// (Tag 0xFFFE, Extensible, a 40-byte fmt chunk) only for more than two
// channels, more than 16 bits, valid bits fewer than the container's, or a
// speaker mask other than the default of one or two channels (mono front
// centre 0x4, stereo front left and right 0x3; a mask of 0 counts as the
// default); plain PCM (Tag 1, a 16-byte fmt chunk) otherwise. A plain input
// that needs the extensible form gets the default mask (0 beyond two
// channels), and so does mono whose mask is a default one (0, 0x1 or 0x4:
// front centre). The sample bytes are the same either way.
TPcmFormat WaveFileFormat(const TPcmFormat& AFormat);

using TClock = std::chrono::steady_clock;

class TWaveSink {
public:
    virtual ~TWaveSink() = default;
    // Caller's thread, inside waveOutOpen.
    virtual MMRESULT Open(const TPcmFormat& AFormat) = 0;
    // Caller's thread, inside waveOutClose, after the device thread ended.
    virtual void Close() = 0;

    // Device thread only from here on.
    // Playback (re)starts after a pause or after running out of data.
    virtual void Resume(TClock::time_point ANow) {}
    virtual void Pause() {}
    // Drops what was fed and not yet played (Reset).
    virtual void Drop() {}
    // Bytes the sink takes now (-1: without limit).
    virtual std::int64_t Writable(TClock::time_point ANow) = 0;
    virtual void Write(const char* AData, std::size_t ABytes) = 0;
    // How many of the AFed bytes fed so far have been played.
    virtual std::uint64_t Played(std::uint64_t AFed) { return AFed; }
    // When ABytes more than taken so far will be writable; max() when only
    // the device can tell (the device thread then waits for room).
    virtual TClock::time_point WritableAt(std::uint64_t ABytes) const { return TClock::time_point::max(); }
    // When the fed bytes up to AEnd (of AFed fed) will have played; max()
    // when that is not known (a paused device).
    virtual TClock::time_point PlayedAt(std::uint64_t AFed, std::uint64_t AEnd) { return TClock::now(); }
    // Waits on the device thread, L (the handle's lock) held on entry and
    // on return: until AUntil, until ACond is notified or Interrupt is
    // called, and with AForRoom also until the device can take more.
    virtual void Wait(std::unique_lock<std::mutex>& L, std::condition_variable& ACond, TClock::time_point AUntil,
                      bool AForRoom) {
        if (AUntil == TClock::time_point::max())
            ACond.wait(L);
        else
            ACond.wait_until(L, AUntil);
    }
    // Any thread: ends a Wait under way (the handle's state changed).
    virtual void Interrupt() {}
    virtual void Log(const std::string& AEvent) {}
    // A device failure seen while playing: logged once, the data is dropped,
    // and the reason ("<what>: <why>") is kept for the handle's user.
    void Fail(const std::string& AReason) {
        if (Failed)
            return;
        Failed = true;
        FailReason = AReason;
        Log("device failure");
    }
    bool Failed = false;
    std::string FailReason;
};

// Real-time pacing at the format's byte rate, or none (fast).
class TPacedSink : public TWaveSink {
public:
    explicit TPacedSink(bool ARealTime) : FRealTime(ARealTime) {}
    MMRESULT Open(const TPcmFormat& AFormat) override;
    void Resume(TClock::time_point ANow) override;
    std::int64_t Writable(TClock::time_point ANow) override;
    TClock::time_point WritableAt(std::uint64_t ABytes) const override;
    void Write(const char* AData, std::size_t ABytes) override;

protected:
    virtual void Consume(const char* AData, std::size_t ABytes) {}
    TPcmFormat FFormat;

private:
    bool FRealTime;
    TClock::time_point FAnchor;     // when playback last (re)started
    std::uint64_t FSinceAnchor = 0; // bytes consumed since FAnchor
};

// True when the descriptor AStream writes to the file whose status is AFile
// (the same device and inode).
bool StreamWritesFile(int AStream, const struct stat& AFile);

// True when AText ends in ".wav", in any case.
bool EndsWithWav(const std::string& AText);

// Keeps the reason of a failed open on the calling thread (WaveOutLastError).
void SetWaveOutLastError(std::string AText);

std::unique_ptr<TWaveSink> MakeNullSink();
// A WAV file at APath, real time or fast; its header declares
// WaveFileFormat of the format given at open and is 44 bytes (plain) or 68
// (extensible) long, the data chunk following it. APath must name a regular
// file (or none yet) or a character device (/dev/null); anything else (a
// FIFO, a socket, a directory) is refused at open, at once and with the
// reason. When APath is the file of a standard stream that does not append,
// the sink writes through that stream's open file and leaves its offset
// after the last byte written, so that the stream's later output follows
// the sound.
// A later stream never erases what an earlier one of the process wrote:
// one opened on a regular file that a file sink of this process wrote goes
// on at the end of the data of the newest file written for it, when that
// has the stream's format (WaveFileFormat), no sink has it open and nobody
// wrote to it since the last sink's own last write to it (also while that
// sink held it open); an empty one takes the stream's format. Any other
// stream goes to a new numbered file beside the first (out.wav: out-2.wav,
// out-3.wav ...; a name without .wav gets -2 ...), which becomes the
// newest; the sink logs "file <path>" and, at its first block, says so in
// one line on standard error, unless standard error writes one of the two
// files. A numbered file that got no data is removed at close. A file the
// process did not write, or removed or replaced since, is emptied as before.
std::unique_ptr<TWaveSink> MakeFileSink(const std::string& APath, bool ARealTime);
// The ALSA playback PCM of that name; null when ALSA is not built in.
std::unique_ptr<TWaveSink> MakeAlsaSink(const std::string& AName);
// Names of the ALSA playback PCMs, in the order ALSA lists them.
std::vector<std::string> AlsaPlaybackNames();

} // namespace waveout
