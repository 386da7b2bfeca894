// Helpers of the program tests: a scratch directory holding a generated
// "Demo.wav", and the program started in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tools/demowav/DemoWave.h"

class TDemoDirectory {
public:
    // AFrames of the demo's music at 11025 Hz stereo as "Demo.wav" (none
    // when AFrames is 0).
    explicit TDemoDirectory(std::uint32_t AFrames) {
        std::string Pattern = (std::filesystem::temp_directory_path() / "demo-XXXXXX").string();
        Path = mkdtemp(Pattern.data());
        if (AFrames > 0)
            WriteWaveFile(Path + "/Demo.wav", DemoMusic(AFrames, 11025, 2), 11025, 2);
    }
    ~TDemoDirectory() { std::filesystem::remove_all(Path); }
    std::string Path;
};

// The program in ADir with the given environment and arguments.
inline TChildProcess::TOptions DemoOptions(const TDemoDirectory& ADir,
                                           std::vector<std::pair<std::string, std::string>> AEnvironment,
                                           std::vector<std::string> AArguments = {}) {
    TChildProcess::TOptions O;
    O.Arguments = std::move(AArguments);
    O.Environment = std::move(AEnvironment);
    O.WorkingDirectory = ADir.Path;
    O.OutputPath = ADir.Path + "/program-output.txt";
    return O;
}
