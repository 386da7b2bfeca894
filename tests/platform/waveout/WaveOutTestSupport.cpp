/*
 * Builds PCM format records, records wave-out callbacks, keeps data buffers with fixed headers,
 * and reads back written files. Callback turns dwInstance back into its recorder, then appends
 * each message and each WOM_DONE header under FLock before waking WaitDone. The accessors copy
 * those lists under the same lock. Buffers are added with Add, submitted by WriteAll and
 * unprepared by UnprepareAll.
 */
#include "WaveOutTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

TTestFormat PcmFormat(Word AChannels, Cardinal ARate, Word ABits, bool AExtensible) {
    TTestFormat F;
    F.Head.wFormatTag = AExtensible ? WAVE_FORMAT_EXTENSIBLE : WAVE_FORMAT_PCM;
    F.Head.nChannels = AChannels;
    F.Head.nSamplesPerSec = ARate;
    // Bytes per frame: 2 channels of 16 bits give 4, and at 44100 Hz nAvgBytesPerSec becomes
    // 176400.
    F.Head.nBlockAlign = static_cast<Word>(AChannels * (ABits / 8));
    F.Head.nAvgBytesPerSec = ARate * F.Head.nBlockAlign;
    F.Head.wBitsPerSample = ABits;
    F.Head.cbSize = AExtensible ? 22 : 0;
    F.ValidBits = ABits;
    // One bit per channel, so 2 channels give 0b11; 32 or more channels set every bit, since 1u <<
    // 32 is undefined.
    F.Mask = AChannels >= 32 ? 0xFFFFFFFFu : (1u << AChannels) - 1;
    std::memcpy(F.SubFormat, KSDATAFORMAT_SUBTYPE_PCM_BYTES, 16);
    return F;
}

void TWaveRecorder::Callback(HWAVEOUT hwo, Cardinal uMsg, std::uintptr_t dwInstance,
                             std::uintptr_t dwParam1, std::uintptr_t) {
    auto* R = reinterpret_cast<TWaveRecorder*>(dwInstance);
    if (R->Closed.load()) R->AfterClose.fetch_add(1);
    std::lock_guard<std::mutex> G(R->FLock);
    R->FMessages.push_back(uMsg);
    R->FHandle = hwo;
    if (uMsg == WOM_DONE) R->FDone.push_back(reinterpret_cast<WAVEHDR*>(dwParam1));
    R->FCond.notify_all();
}

bool TWaveRecorder::WaitDone(std::size_t ACount, std::uint64_t ATimeoutMs) {
    std::unique_lock<std::mutex> L(FLock);
    // Returns false if fewer than ACount done headers arrived before the timeout.
    return FCond.wait_for(L, std::chrono::milliseconds(ATimeoutMs),
                          [&] { return FDone.size() >= ACount; });
}

std::vector<WAVEHDR*> TWaveRecorder::Done() {
    std::lock_guard<std::mutex> G(FLock);
    return FDone;
}

std::vector<Cardinal> TWaveRecorder::Messages() {
    std::lock_guard<std::mutex> G(FLock);
    return FMessages;
}

std::size_t TWaveRecorder::DoneCount() {
    std::lock_guard<std::mutex> G(FLock);
    return FDone.size();
}

HWAVEOUT TWaveRecorder::LastHandle() {
    std::lock_guard<std::mutex> G(FLock);
    return FHandle;
}

WAVEHDR* TTestBuffers::Add(std::size_t ABytes, std::uint32_t ASeed) {
    std::string D(ABytes, '\0');
    for (std::size_t I = 0; I < ABytes; ++I)
        D[I] = static_cast<char>((ASeed * 131u + I * 7u) & 0xFF);
    FData.push_back(std::move(D));
    WAVEHDR H;
    // FData and FHeaders are deques, so later pushes never move this string or the returned
    // header.
    H.lpData = FData.back().data();
    H.dwBufferLength = static_cast<Cardinal>(ABytes);
    H.dwUser = FHeaders.size();
    FHeaders.push_back(H);
    return &FHeaders.back();
}

void TTestBuffers::WriteAll(HWAVEOUT AHandle) {
    // FWritten survives between calls, so each WriteAll submits only headers added since the last
    // one; a failed ASSERT_EQ returns with FWritten left at that header.
    for (; FWritten < FHeaders.size(); ++FWritten) {
        WAVEHDR* H = &FHeaders[FWritten];
        ASSERT_EQ(waveOutPrepareHeader(AHandle, H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(AHandle, H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
}

void TTestBuffers::UnprepareAll(HWAVEOUT AHandle) {
    for (WAVEHDR& H : FHeaders)
        ASSERT_EQ(waveOutUnprepareHeader(AHandle, &H, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
}

std::string TTestBuffers::Concatenated() const {
    std::string All;
    for (const std::string& D : FData)
        All += D;
    return All;
}

std::string TempWavPath(const std::string& AStem) {
    // Run is drawn once per process and Counter grows with each call, so names within one process
    // differ.
    static const unsigned Run = std::random_device{}();
    static int Counter = 0;
    const std::string Name = "pn_waveout_" + AStem + "_" + std::to_string(Run) + "_" +
                             std::to_string(++Counter) + ".wav";
    return (std::filesystem::temp_directory_path() / Name).string();
}

std::string ReadFile(const std::string& APath) {
    std::ifstream In(APath, std::ios::binary);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

std::uint32_t ReadLE(const std::string& AData, std::size_t AOffset, int ABytes) {
    std::uint32_t V = 0;
    // Reads from the last byte down, so bytes 01 02 with ABytes 2 give 0x0201.
    for (int I = ABytes - 1; I >= 0; --I)
        V = (V << 8) | static_cast<unsigned char>(AData.at(AOffset + I));
    return V;
}
