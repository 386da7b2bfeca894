// Test helper: runs a program as a child process with extra environment
// variables and a working directory, its standard output and error going to
// files, and waits for it with a deadline. The child starts with every
// signal at its default action and none blocked, as from a shell. The
// destructor kills and reaps a child that is still running, so no test
// leaves one behind.
//
// Threads: one owner thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

class TChildProcess {
public:
    struct TOptions {
        std::vector<std::string> Arguments;                      // after the program
        std::vector<std::pair<std::string, std::string>> Environment; // set (empty value: removed)
        std::string WorkingDirectory;                            // empty: the caller's
        std::string OutputPath;                                  // standard output (and error)
        std::string ErrorPath; // standard error apart; empty: with the standard output
        bool AppendOutput = false; // OutputPath opened for appending (">>"), else truncated
    };
    TChildProcess(const std::string& AProgram, const TOptions& AOptions);
    ~TChildProcess();
    TChildProcess(const TChildProcess&) = delete;
    TChildProcess& operator=(const TChildProcess&) = delete;

    bool Started() const { return FPid > 0; }
    int Pid() const { return FPid; }
    // Sends a signal (SIGINT, SIGTERM ...) to the running child.
    void Signal(int ASignal);
    // Waits up to ATimeoutMs; true when the child has ended. ExitCode is its
    // exit status, or 128 + the signal that ended it.
    bool Wait(unsigned ATimeoutMs);
    bool Running();
    int ExitCode() const { return FExitCode; }
    // What the child wrote so far (on standard error too unless ErrorPath is set).
    std::string Output() const;
    // What the child wrote on standard error when ErrorPath is set.
    std::string ErrorOutput() const;

private:
    int FPid = -1;
    int FExitCode = -1;
    std::string FOutputPath;
    std::string FErrorPath;
};
