// Test helper: a folder of its own for the running test under the temporary
// folder, and the running test's name as a file name. Test names become one
// path component: a parameterised test's name holds '/', which made a folder
// inside a folder, and only the inner one was removed.
//
// Threads: on the test's own thread.
#pragma once

#include <filesystem>
#include <string>

// The running test's suite and name ("Rows/PlayerRequestRowsTest" and
// "EveryCall/3" give "Rows_PlayerRequestRowsTest.EveryCall_3"): every
// character other than a letter, a digit, '-', '_' and '.' becomes '_'.
std::string TestNameAsFileName();

// Owns <temp>/<stem>_<pid>_<test name> while a fixture uses it.
class TTestFolder {
public:
    TTestFolder() = default;
    ~TTestFolder() { Remove(); }
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;

    // Makes the folder for the running test; returns its path.
    const std::filesystem::path& Make(const std::string& AStem);
    // Removes the folder and all it holds; nothing when none is made.
    void Remove();
    const std::filesystem::path& Path() const { return FPath; }

private:
    std::filesystem::path FPath; // empty while none is made
};
