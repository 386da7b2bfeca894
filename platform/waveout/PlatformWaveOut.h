// The wave-out layer: sound output devices that play queued buffers of PCM
// frames in write order and hand every buffer back through a callback.
//
// A device is opened with a PCM format, a callback, an instance value and
// flags; the caller prepares headers (WAVEHDR) that point at its data and
// writes them. The device reads the data until it hands the header back with
// WOM_DONE; headers come back strictly in write order. Pause stops
// consumption (queued headers stay queued), Restart resumes it, Reset hands
// every queued header back before it returns. Close is refused while headers
// are queued; after Close returns no further callback arrives for the handle.
//
// Devices: a table of installed devices (the system's: the ALSA playback PCMs
// and "Null output"; tests install their own with WaveOutInstallDevices) and
// the mapper (device id WAVE_MAPPER, shown as "Default"), which plays on the
// target named by the layer's setting: WaveOutSetMapperSetting, else the
// environment variable PN_WAVEOUT, else AUDIODEV (the variable other sound
// tools read). Targets are written
//     file:PATH       WAV file, played in real time
//     filefast:PATH   WAV file, consumed as fast as it is written
//     PATH.wav        (a bare path ending in .wav, any case) as file:PATH.wav
//     null            discards the data in real time
//     alsa:NAME       the ALSA playback PCM of that name
//     fail:CODE       a device that refuses to open with result CODE (tests)
// In AUDIODEV any other value is the name of an ALSA playback PCM ("hw:0").
// A WAV file's header is plain PCM (tag 1, a 16-byte fmt chunk, 44 bytes in
// all) unless the format needs the extensible form (tag 0xFFFE, 40 bytes,
// 68 in all): more than two channels or 16 bits, fewer valid bits than
// bits, or a speaker mask other than the default (waveout::WaveFileFormat).
// A WAV file keeps every stream the process plays on it: a stream in the
// file's format goes on at its end, one in another format (or while another
// stream writes the file) goes to a numbered file beside it, out-2.wav ...
// (waveout::MakeFileSink).
// Without a setting the mapper opens ALSA "default", and the null sink when
// that fails; the first such fallback of the process says so on standard
// error ("no sound device: playing to null"). The program itself reads no
// configuration: the setting belongs to this layer.
//
// Failures: an ALSA PCM name ALSA does not know gives MMSYSERR_BADDEVICEID,
// one that needs a sound card the machine lacks MMSYSERR_NODRIVER; a WAV file
// that cannot be created or take its header (a full disk), or a path that
// names neither a regular file nor a character device (a FIFO, a socket, a
// directory: refused without waiting) MMSYSERR_ERROR.
// The reason, naming the device, is kept as WaveOutLastError:
// "alsa:hw:0,0: no such card (<ALSA's own words>)", "/dev/full: No space
// left on device". A device that fails while playing (a write or a header
// rewrite of a WAV file fails, an ALSA PCM breaks) drops the data from then
// on and still hands every header back; waveOutWrite then refuses further
// headers with MMSYSERR_ERROR and the failure's reason.
//
// Callback: called on the handle's device thread, or on the caller's thread
// inside waveOutOpen (WOM_OPEN) and waveOutClose (WOM_CLOSE); never twice at
// once for one handle. It may not call the functions of this layer for its
// own handle (Reset and Close wait for the device thread that runs it).
//
// Ownership: a header and its data belong to the caller; between
// waveOutWrite and its WOM_DONE the device reads them, so they must stay
// valid. A handle lives from waveOutOpen to a successful waveOutClose; stale
// handles give MMSYSERR_INVALHANDLE.
// Threads: every function may be called from any thread but the callback's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/PlatformTypes.h"
#include "platform/core/PlatformWaveFormat.h"

struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*; // opaque device handle; null is no device

// Result of the layer's functions: 0 success, else one of the codes below.
using MMRESULT = Cardinal;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;       // the device failed while opening or playing
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2; // no device of that number
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;   // the device is taken by another client
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5; // not an open handle
constexpr MMRESULT MMSYSERR_NODRIVER = 6;    // the device's back end is missing
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;  // unknown open flags
constexpr MMRESULT MMSYSERR_INVALPARAM = 11; // null pointer or wrong structure size
constexpr MMRESULT WAVERR_BADFORMAT = 32;    // format not PCM or inconsistent
constexpr MMRESULT WAVERR_STILLPLAYING = 33; // header queued, or close with headers queued
constexpr MMRESULT WAVERR_UNPREPARED = 34;   // write of a header that is not prepared
// Name of a result code ("MMSYSERR_NOERROR" ...); "unknown" for others.
const char* WaveOutResultName(MMRESULT AResult);

constexpr Cardinal WAVE_MAPPER = 0xFFFFFFFFu;

// Callback messages.
constexpr Cardinal WOM_OPEN = 955;
constexpr Cardinal WOM_CLOSE = 956;
constexpr Cardinal WOM_DONE = 957;

// Open flags. The kind of callback (CALLBACK_FUNCTION or none) plus options.
constexpr Cardinal CALLBACK_NULL = 0x00000;
constexpr Cardinal CALLBACK_FUNCTION = 0x30000;
constexpr Cardinal WAVE_ALLOWSYNC = 0x2; // accepted; every device here may call back synchronously
constexpr Cardinal WAVE_MAPPED = 0x4;    // accepted; formats are always converted as needed


// The PCM sub-format of an extensible format, as stored.
extern const Byte KSDATAFORMAT_SUBTYPE_PCM_BYTES[16];

// Header flags.
constexpr Cardinal WHDR_DONE = 0x01;     // handed back by the device
constexpr Cardinal WHDR_PREPARED = 0x02; // prepared, may be written
constexpr Cardinal WHDR_INQUEUE = 0x10;  // written and not yet handed back

// One buffer for the device. The caller fills lpData, dwBufferLength and
// dwUser; the layer keeps dwFlags; the other fields are unused.
struct WAVEHDR {
    char* lpData = nullptr;
    Cardinal dwBufferLength = 0;
    Cardinal dwBytesRecorded = 0;
    std::uintptr_t dwUser = 0;
    Cardinal dwFlags = 0;
    Cardinal dwLoops = 0;
    WAVEHDR* lpNext = nullptr;
    std::uintptr_t reserved = 0;
};
using PWAVEHDR = WAVEHDR*;

// Capabilities of a device; the product name is at most 31 UTF-16 units and a zero.
struct WAVEOUTCAPSW {
    Word wMid = 0;
    Word wPid = 0;
    Cardinal vDriverVersion = 0;
    Char szPname[32] = {};
    Cardinal dwFormats = 0;
    Word wChannels = 0;
    Word wReserved1 = 0;
    Cardinal dwSupport = 0;
};
// The product name of capabilities as UTF-8.
std::string WaveOutProductName(const WAVEOUTCAPSW& ACaps);

// The device callback: (handle, message, instance, param1 = the header for
// WOM_DONE, else 0, param2 = 0).
using LPWAVECALLBACK = void (*)(HWAVEOUT hwo, Cardinal uMsg, std::uintptr_t dwInstance,
                                std::uintptr_t dwParam1, std::uintptr_t dwParam2);

Cardinal waveOutGetNumDevs();
// AId is a device index; cbwoc must be sizeof(WAVEOUTCAPSW).
MMRESULT waveOutGetDevCapsW(std::uintptr_t AId, WAVEOUTCAPSW* pwoc, Cardinal cbwoc);
// Opens device AId (an index or WAVE_MAPPER) playing, not paused. The format
// must be PCM: tag 1, or tag 0xFFFE with cbSize >= 22 and the PCM sub-format;
// 8, 16, 24 or 32 bits; 1 or more channels; rate >= 1; nBlockAlign =
// nChannels * bits / 8; nAvgBytesPerSec = rate * nBlockAlign; valid bits
// 1..bits. Channel-mask bits beyond the channel count are ignored. WOM_OPEN
// is sent before it returns, with *phwo already set.
MMRESULT waveOutOpen(HWAVEOUT* phwo, Cardinal AId, const WAVEFORMATEX* pwfx,
                     LPWAVECALLBACK dwCallback, std::uintptr_t dwInstance, Cardinal fdwOpen);
MMRESULT waveOutPause(HWAVEOUT hwo);
MMRESULT waveOutRestart(HWAVEOUT hwo);
// Hands every queued header back (WOM_DONE, in write order) before it
// returns; the pause state is kept.
MMRESULT waveOutReset(HWAVEOUT hwo);
// cbwh must be sizeof(WAVEHDR). Preparing a prepared header does nothing;
// unpreparing a queued one gives WAVERR_STILLPLAYING, an unprepared one
// does nothing.
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, Cardinal cbwh);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, Cardinal cbwh);
// Queues a prepared header (WAVERR_UNPREPARED otherwise, WAVERR_STILLPLAYING
// when it is queued already); clears WHDR_DONE and sets WHDR_INQUEUE.
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, Cardinal cbwh);
// WAVERR_STILLPLAYING while headers are queued; else sends WOM_CLOSE, ends
// the device thread, finishes the output (a WAV file gets its sizes) and
// frees the handle.
MMRESULT waveOutClose(HWAVEOUT hwo);

// ---- Setting and test support ---------------------------------------------

// One installed device: its product name and its target (syntax above).
struct TWaveOutDeviceSpec {
    std::string Name;
    std::string Target;
    // What waveOutGetDevCapsW answers for it (a failure can be simulated).
    MMRESULT CapsResult = MMSYSERR_NOERROR;
};
// Replaces the table of installed devices (an empty list: no devices).
void WaveOutInstallDevices(std::vector<TWaveOutDeviceSpec> ADevices);
// Returns to the system's table (ALSA playback PCMs, then "Null output").
void WaveOutRestoreDevices();
// Overrides PN_WAVEOUT for the mapper; nullopt returns to the variable.
void WaveOutSetMapperSetting(std::optional<std::string> ATarget);
// The target the mapper uses now: the override, else PN_WAVEOUT, else
// AUDIODEV (a bare ALSA name made "alsa:NAME"), else empty.
std::string WaveOutMapperSetting();
// Which of the process's standard streams write to the WAV file ATarget
// names (file:, filefast: or a bare .wav path): a stream counts when it is
// that regular file, the same device and inode, so "/dev/stdout",
// "/proc/self/fd/2" and any other name of the file count. What the program
// prints on such a stream would land among the samples. Neither stream
// counts for other targets, and a stream that is not a regular file (a
// terminal, a pipe, /dev/null) never does.
struct TWaveOutStandardStreams {
    bool Output = false; // standard output
    bool Error = false;  // standard error
};
TWaveOutStandardStreams WaveOutTargetStandardStreams(const std::string& ATarget);
// The reason of the last failure on the calling thread, naming the device:
// set by a failed waveOutOpen (cleared by every waveOutOpen) and by
// waveOutWrite refused by a failed device; may be empty.
std::string WaveOutLastError();

// Waits until the handle's device thread has nothing to do (paused or out of
// data, and every finished header handed back); false after ATimeoutMs. A
// device that holds fed data still sounding is not idle.
bool WaveOutWaitIdle(HWAVEOUT hwo, Cardinal ATimeoutMs);

// Why the handle's device failed while playing ("/dev/full: No space left
// on device"); empty while it works and for an unknown handle.
std::string WaveOutFailure(HWAVEOUT hwo);

// How often the handle's device ran dry while playing (it had played
// everything it was given before more came); 0 for an unknown handle.
std::uint64_t WaveOutUnderruns(HWAVEOUT hwo);

// Turns the WAV-file sinks' event logs on or off (the default: a log grows
// with every block, so only a test that reads it turns it on).
void WaveFileSinkLogging(bool AEnabled);
// The event log of the WAV-file sink writing APath, from its last open:
// "open <tag> <channels> <rate> <bits>", "pause", "restart", "write <bytes>",
// "play <bytes>" (bytes written to the file), "done <bytes>", "reset",
// "underrun" (playing, the device had played everything it was given before
// more came), "close <data bytes>"; after the open, "file <path>" when the
// stream goes to a numbered file beside APath (waveout::MakeFileSink).
std::vector<std::string> WaveFileSinkLog(const std::string& APath);
