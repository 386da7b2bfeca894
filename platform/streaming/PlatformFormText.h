// The text form of a form description, for keeping forms as readable text:
//
//     object Form1: TForm1
//       Caption = 'Audio Compression Demo'
//       OnDestroy = FormDestroy
//       object SNWavePlayer1: TSNWavePlayer
//         FileName = 'Demo.wav'
//         PlaySegment.StopSample = 100
//         OutputPin.SinkPins = (
//           Form1.SNAudioCompressor1.InputPin)
//       end
//     end
//
// Values: integers in decimal (the reader also takes $FF hexadecimal);
// floats with a decimal point and a suffix for the narrower stored kinds (s
// single, d double, t date, c currency, none for extended); strings quoted
// with '' for a quote and #n for a character code; identifiers bare (nil,
// True and False take their own tags); lists in ( ); sets in [ ];
// collections as < item ... end >; binary data as hexadecimal in { }. The
// words object, end, item, inherited and inline are read in any case and
// cannot be names or values; a UTF-8 byte-order mark is skipped.
//
// Strings: a string with a #n code above 127 is stored as a wide (UTF-16)
// string; otherwise its bytes are stored as ASCII, as UTF-8 when they are
// well-formed UTF-8, else as 8-bit text. Written as text, wide strings show
// code units from 128 up as #n; strings whose bytes are well-formed UTF-8
// (under any tag) keep their characters; other 8-bit strings show bytes from
// 128 up as #n, so the text stays ASCII.
//
// Round trips: text written by ObjectBinaryToText converts back to the same
// bytes, and those bytes to the same text, for every binary whose strings
// are ASCII under the 8-bit tags, non-ASCII UTF-8 under vaUTF8String or
// non-ASCII wide strings (what this writer and the text reader produce).
// Other strings change kind: an 8-bit string holding UTF-8 comes back as a
// UTF-8 string with the same bytes; other 8-bit text with bytes from 128 up
// as a wide string of those codes (one character per byte); an ASCII-only
// wide or UTF-8 string as an 8-bit one. Inherited and inline objects, child
// positions and ordered collection items are not supported and raise
// EReadError naming them. Malformed input raises EReadError (with the line
// number for text).
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string ObjectBinaryToText(const std::vector<std::uint8_t>& AData);
std::vector<std::uint8_t> ObjectTextToBinary(std::string_view AText);
