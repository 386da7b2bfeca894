// Test helper: independent readers of WAV files, run as commands.
#pragma once

#include <string>

// A shell command that reads the WAV files APaths (separated by spaces) with
// Python's wave module in one run: for each it prints "<channels> <sample
// width> <rate> <frames>" and writes the frames to PATH.py; everything it
// prints, errors too, goes to ASaid.
inline std::string PythonWaveReadCommand(const std::string& APaths, const std::string& ASaid) {
    return "python3 -c 'import sys, wave\n"
           "for p in sys.argv[1:]:\n"
           "    with wave.open(p) as w:\n"
           "        print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes())\n"
           "        open(p + \".py\", \"wb\").write(w.readframes(w.getnframes()))' " +
           APaths + " > " + ASaid + " 2>&1";
}
