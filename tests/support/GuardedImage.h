// Test kit for the 8-bit image primitives: an image region inside a larger
// block of random canary bytes (margin rows above and below, margin bytes
// left and right of every row), a snapshot of the whole block, and checks of
// which bytes a call changed; plus the fault-pair table of argument checks.
//
// Threads: test thread only.
#pragma once

#include <gtest/gtest.h>

#include "primitives/dispatch/PrimitiveTypes.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

class TGuardedImage {
public:
    static constexpr std::int32_t kMargin = 5;

    TGuardedImage(std::int32_t width, std::int32_t height, std::int32_t channels,
                  std::uint32_t seed)
        : FWidth(width), FHeight(height), FChannels(channels),
          FStep(width * channels + 2 * kMargin + (seed % 3)),
          FBytes(static_cast<std::size_t>(FStep) * static_cast<std::size_t>(height + 2 * kMargin)) {
        std::mt19937 random(seed);
        for (auto& b : FBytes)
            b = static_cast<std::uint8_t>(random());
        Snapshot();
    }

    std::uint8_t* Roi() { return FBytes.data() + Offset(0, 0); }
    const std::uint8_t* Roi() const { return FBytes.data() + Offset(0, 0); }
    std::int32_t Step() const { return FStep; }
    ImageSize Size() const { return ImageSize{FWidth, FHeight}; }
    std::int32_t Width() const { return FWidth; }
    std::int32_t Height() const { return FHeight; }
    std::int32_t Channels() const { return FChannels; }

    std::uint8_t& At(std::int32_t x, std::int32_t y, std::int32_t c) {
        return FBytes[Offset(y, x * FChannels + c)];
    }
    std::uint8_t Before(std::int32_t x, std::int32_t y, std::int32_t c) const {
        return FSnapshot[Offset(y, x * FChannels + c)];
    }

    // Records the current bytes as the state later checks compare with.
    void Snapshot() { FSnapshot = FBytes; }
    void Restore() { FBytes = FSnapshot; }

    // No byte of the block changed since the snapshot.
    bool Untouched() const { return FBytes == FSnapshot; }

    // Description of the first changed byte that lies outside the region or
    // in a channel at or above `written` ("" when there is none).
    std::string StrayWrite(std::int32_t written) const {
        for (std::size_t i = 0; i < FBytes.size(); ++i) {
            if (FBytes[i] == FSnapshot[i]) continue;
            const auto row = static_cast<std::int32_t>(i / static_cast<std::size_t>(FStep)) - kMargin;
            const auto col = static_cast<std::int32_t>(i % static_cast<std::size_t>(FStep)) - kMargin;
            const bool inside = row >= 0 && row < FHeight && col >= 0 && col < FWidth * FChannels;
            if (!inside || col % FChannels >= written)
                return "byte at row " + std::to_string(row) + ", column " + std::to_string(col);
        }
        return "";
    }

private:
    std::size_t Offset(std::int32_t y, std::int32_t byte) const {
        return static_cast<std::size_t>(y + kMargin) * static_cast<std::size_t>(FStep) +
               static_cast<std::size_t>(kMargin + byte);
    }

    std::int32_t FWidth, FHeight, FChannels, FStep;
    std::vector<std::uint8_t> FBytes;
    std::vector<std::uint8_t> FSnapshot;
};

// One argument fault of an entry: its name, how it spoils valid arguments
// and the status it draws on its own.
template <class Args> struct TArgumentFault {
    const char* name;
    void (*apply)(Args&);
    PrimitiveStatus status;
};

// Faults listed in the entry's check order: each alone draws its status,
// and every pair draws the status of the one listed first. `untouched` tells
// that the call wrote nothing.
template <class Args, class Call, class Untouched>
void ExpectCheckOrder(const char* entry, const Args& valid,
                      const std::vector<TArgumentFault<Args>>& faults, Call call,
                      Untouched untouched) {
    for (std::size_t i = 0; i < faults.size(); ++i) {
        for (std::size_t j = i; j < faults.size(); ++j) {
            Args args = valid;
            faults[j].apply(args);
            faults[i].apply(args);
            const PrimitiveStatus got = call(args);
            EXPECT_EQ(got, faults[i].status)
                << entry << ": " << faults[i].name << (i == j ? "" : " with ") << (i == j ? "" : faults[j].name);
            if (got < 0) {
                EXPECT_TRUE(untouched()) << entry << ": wrote on " << faults[i].name;
            }
        }
    }
}
