// Builds RIFF/WAVE and RIFF/AVI files byte by byte for tests: chunks with
// true or falsified sizes, format chunks field by field, and whole files.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/PlatformTypes.h"

namespace pn_test {

struct RiffBuilder {
    std::vector<Byte> Bytes;

    void Put32(std::uint32_t V) {
        for (int I = 0; I < 4; ++I)
            Bytes.push_back(Byte(V >> (8 * I)));
    }
    void Put16(std::uint16_t V) {
        Bytes.push_back(Byte(V));
        Bytes.push_back(Byte(V >> 8));
    }
    // Byte by byte: GCC 12 takes a four-byte insert from a string literal
    // for an overflow under the sanitizers.
    void Tag(const char* T) {
        for (int I = 0; I < 4; ++I)
            Bytes.push_back(Byte(T[I]));
    }
    // A chunk with its true size unless ASize is given; padded to even length.
    void Chunk(const char* T, const std::vector<Byte>& Body, std::int64_t ASize = -1) {
        Tag(T);
        Put32(ASize < 0 ? std::uint32_t(Body.size()) : std::uint32_t(ASize));
        Bytes.insert(Bytes.end(), Body.begin(), Body.end());
        if (Body.size() & 1)
            Bytes.push_back(0);
    }
    static std::vector<Byte> Fmt(std::uint16_t Tag, std::uint16_t Channels, std::uint32_t Rate, std::uint32_t Avg,
                                 std::uint16_t Align, std::uint16_t Bits, int CbSize = -1,
                                 std::vector<Byte> Extra = {}) {
        RiffBuilder B;
        B.Put16(Tag);
        B.Put16(Channels);
        B.Put32(Rate);
        B.Put32(Avg);
        B.Put16(Align);
        B.Put16(Bits);
        if (CbSize >= 0)
            B.Put16(std::uint16_t(CbSize));
        B.Bytes.insert(B.Bytes.end(), Extra.begin(), Extra.end());
        return B.Bytes;
    }
    // "RIFF" size "WAVE" then the chunks (size from the content unless given).
    static std::vector<Byte> Wave(const std::vector<std::vector<Byte>>& Chunks, std::int64_t RiffSize = -1) {
        RiffBuilder B;
        B.Tag("RIFF");
        std::size_t Total = 4;
        for (const auto& C : Chunks)
            Total += C.size();
        B.Put32(RiffSize < 0 ? std::uint32_t(Total) : std::uint32_t(RiffSize));
        B.Tag("WAVE");
        for (const auto& C : Chunks)
            B.Bytes.insert(B.Bytes.end(), C.begin(), C.end());
        return B.Bytes;
    }
    static std::vector<Byte> Of(const char* T, const std::vector<Byte>& Body, std::int64_t ASize = -1) {
        RiffBuilder B;
        B.Chunk(T, Body, ASize);
        return B.Bytes;
    }
    // "LIST" of AType holding the chunks.
    static std::vector<Byte> List(const char* AType, const std::vector<std::vector<Byte>>& Chunks) {
        RiffBuilder Body;
        Body.Tag(AType);
        for (const auto& C : Chunks)
            Body.Bytes.insert(Body.Bytes.end(), C.begin(), C.end());
        return Of("LIST", Body.Bytes);
    }

    // One stream of an AVI file: the header fields the readers use, and the format.
    struct AviStream {
        const char* Type; // "auds", "txts"
        std::uint32_t Scale, Rate, Start, Length, SampleSize;
        std::vector<Byte> Format;
    };
    // An AVI file: a header list with the streams, then the movie list with
    // the data chunks ("00wb", "01tx" ...) in the order given.
    static std::vector<Byte> Avi(const std::vector<AviStream>& Streams,
                                 const std::vector<std::pair<int, std::vector<Byte>>>& Data) {
        std::vector<std::vector<Byte>> Header{Of("avih", std::vector<Byte>(56, 0))};
        for (const AviStream& S : Streams) {
            RiffBuilder H;
            H.Tag(S.Type);
            H.Put32(0); // handler
            H.Put32(0); // flags
            H.Put32(0); // priority, language
            H.Put32(0); // initial frames
            H.Put32(S.Scale);
            H.Put32(S.Rate);
            H.Put32(S.Start);
            H.Put32(S.Length);
            H.Put32(0); // suggested buffer size
            H.Put32(0xFFFFFFFFu); // quality
            H.Put32(S.SampleSize);
            H.Put32(0); // frame rectangle
            H.Put32(0);
            Header.push_back(List("strl", {Of("strh", H.Bytes), Of("strf", S.Format)}));
        }
        std::vector<std::vector<Byte>> Movie;
        for (const auto& [Index, Bytes] : Data) {
            const bool Audio = std::string(Streams[std::size_t(Index)].Type) == "auds";
            const std::string Id = std::string(1, char('0' + Index / 10)) + char('0' + Index % 10) + (Audio ? "wb" : "tx");
            Movie.push_back(Of(Id.c_str(), Bytes));
        }
        RiffBuilder B;
        B.Tag("RIFF");
        const auto Hdrl = List("hdrl", Header), Movi = List("movi", Movie);
        B.Put32(std::uint32_t(4 + Hdrl.size() + Movi.size()));
        B.Tag("AVI ");
        B.Bytes.insert(B.Bytes.end(), Hdrl.begin(), Hdrl.end());
        B.Bytes.insert(B.Bytes.end(), Movi.begin(), Movi.end());
        return B.Bytes;
    }
};

} // namespace pn_test
