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
// Values: integers in decimal; floats with a decimal point and a suffix for
// the narrower stored kinds (s single, d double, t date, c currency, none for
// extended); strings quoted with '' for a quote and #n for control
// characters; identifiers bare; lists in ( ); sets in [ ]; collections as
// < item ... end >; binary data as hexadecimal in { }.
//
// Text written by ObjectBinaryToText converts back to the same bytes, and
// converting those bytes again gives the same text. Malformed input raises
// EReadError (with the line number for text).
//
// Threads: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

std::string ObjectBinaryToText(const std::vector<std::uint8_t>& AData);
std::vector<std::uint8_t> ObjectTextToBinary(std::string_view AText);
