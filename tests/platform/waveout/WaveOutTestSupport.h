// Helpers of the wave-out tests: a callback recorder, buffers with headers
// and PCM format records.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/waveout/PlatformWaveOut.h"

// A 40-byte extensible or 18-byte plain PCM format record, consistent.
struct TTestFormat {
    WAVEFORMATEX Head{};
    Word ValidBits = 0;
    Cardinal Mask = 0;
    Byte SubFormat[16] = {};
    const WAVEFORMATEX* Get() const { return &Head; }
};
static_assert(sizeof(TTestFormat) == 40);
TTestFormat PcmFormat(Word AChannels, Cardinal ARate, Word ABits, bool AExtensible);

// Records every callback; instance = the recorder.
class TWaveRecorder {
public:
    static void Callback(HWAVEOUT hwo, Cardinal uMsg, std::uintptr_t dwInstance,
                         std::uintptr_t dwParam1, std::uintptr_t dwParam2);
    std::uintptr_t Instance() { return reinterpret_cast<std::uintptr_t>(this); }

    // Waits until ACount WOM_DONE have arrived.
    bool WaitDone(std::size_t ACount, std::uint64_t ATimeoutMs = 10000);
    std::vector<WAVEHDR*> Done();
    std::vector<Cardinal> Messages();
    std::size_t DoneCount();
    HWAVEOUT LastHandle();
    // Set after waveOutClose returned: a callback after it counts as a fault.
    std::atomic<bool> Closed{false};
    std::atomic<int> AfterClose{0};

private:
    std::mutex FLock;
    std::condition_variable FCond;
    std::vector<Cardinal> FMessages; // guarded by FLock
    std::vector<WAVEHDR*> FDone;     // guarded by FLock
    HWAVEOUT FHandle = nullptr;      // guarded by FLock
};

// Buffers with stable headers.
class TTestBuffers {
public:
    // Adds a buffer of ABytes bytes filled from ASeed; returns its header.
    WAVEHDR* Add(std::size_t ABytes, std::uint32_t ASeed);
    // Prepares and writes every buffer not written yet; all must succeed.
    void WriteAll(HWAVEOUT AHandle);
    void UnprepareAll(HWAVEOUT AHandle);
    std::string Concatenated() const;
    std::size_t Count() const { return FHeaders.size(); }
    WAVEHDR* Header(std::size_t I) { return &FHeaders[I]; }

private:
    std::deque<std::string> FData;
    std::deque<WAVEHDR> FHeaders;
    std::size_t FWritten = 0;
};

// A unique path in the temporary folder.
std::string TempWavPath(const std::string& AStem);
std::string ReadFile(const std::string& APath);
std::uint32_t ReadLE(const std::string& AData, std::size_t AOffset, int ABytes);
