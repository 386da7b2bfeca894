/*
 * Starts a child with posix_spawn after building its argument and environment arrays from the
 * caller's options, then tracks it by pid. Running polls waitpid without blocking and caches the
 * exit status the first time the child is reaped, so later calls read the cache. Wait blocks on a
 * process descriptor and then asks Running again. The destructor kills and reaps a child still
 * running, and Output and ErrorOutput read back the files the child's standard streams were opened
 * on.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <sys/syscall.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

TChildProcess::TChildProcess(const std::string& AProgram, const TOptions& AOptions)
    : FOutputPath(AOptions.OutputPath), FErrorPath(AOptions.ErrorPath) {
    std::vector<std::string> Env;
    // Copies the inherited environment, dropping each entry whose name the options set; the
    // trailing "=" in the match keeps "PATHX=..." when only "PATH" is set.
    for (char** E = environ; *E; ++E) {
        const std::string Entry = *E;
        bool Replaced = false;
        for (const auto& [Name, Value] : AOptions.Environment)
            Replaced = Replaced || Entry.starts_with(Name + "=");
        if (!Replaced)
            Env.push_back(Entry);
    }
    // An option with an empty value adds nothing here, so together with the filter above it
    // removes that variable from the child.
    for (const auto& [Name, Value] : AOptions.Environment)
        if (!Value.empty())
            Env.push_back(Name + "=" + Value);

    std::vector<std::string> Args{AProgram};
    Args.insert(Args.end(), AOptions.Arguments.begin(), AOptions.Arguments.end());
    // These char* arrays point into Args and Env, so those vectors must outlive posix_spawn and
    // must not grow after this.
    std::vector<char*> Argv, Envp;
    for (std::string& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    for (std::string& E : Env)
        Envp.push_back(E.data());
    Envp.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    const std::string Out = FOutputPath.empty() ? "/dev/null" : FOutputPath;
    posix_spawn_file_actions_addopen(&Actions, 1, Out.c_str(),
                                     O_WRONLY | O_CREAT | (AOptions.AppendOutput ? O_APPEND : O_TRUNC), 0644);
    // Without an error path, descriptor 2 duplicates 1 after 1 was opened, so both streams share
    // one open file and its offset.
    if (FErrorPath.empty())
        posix_spawn_file_actions_adddup2(&Actions, 1, 2);
    else
        posix_spawn_file_actions_addopen(&Actions, 2, FErrorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Standard input reads /dev/null, so a child that reads input sees end of file at once.
    posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
    if (!AOptions.WorkingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&Actions, AOptions.WorkingDirectory.c_str());
    // The child starts as from a shell: every signal at its default action
    // and none blocked, whatever this process ignores (a file-size limit
    // ignores SIGXFSZ here) or blocks.
    posix_spawnattr_t Attributes;
    posix_spawnattr_init(&Attributes);
    sigset_t Defaults, Unblocked;
    // SIGKILL and SIGSTOP are taken out of the set because their action cannot be changed.
    sigfillset(&Defaults);
    sigdelset(&Defaults, SIGKILL);
    sigdelset(&Defaults, SIGSTOP);
    sigemptyset(&Unblocked);
    posix_spawnattr_setsigdefault(&Attributes, &Defaults);
    posix_spawnattr_setsigmask(&Attributes, &Unblocked);
    posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t Pid = -1;
    // On failure FPid stays -1, which makes Started false and Running and Wait report no child.
    if (posix_spawn(&Pid, AProgram.c_str(), &Actions, &Attributes, Argv.data(), Envp.data()) == 0)
        FPid = Pid;
    posix_spawnattr_destroy(&Attributes);
    posix_spawn_file_actions_destroy(&Actions);
}

TChildProcess::~TChildProcess() {
    if (Running()) {
        kill(FPid, SIGKILL);
        Wait(10000);
    }
}

void TChildProcess::Signal(int ASignal) {
    if (Running())
        kill(FPid, ASignal);
}

bool TChildProcess::Running() {
    // Once an exit code is cached, waitpid is not called again, since the reaped pid may already
    // belong to another process.
    if (FPid <= 0 || FExitCode >= 0)
        return false;
    int Status = 0;
    const pid_t R = waitpid(FPid, &Status, WNOHANG);
    if (R == 0)
        return true;
    // Exit(3) gives 3; death by SIGKILL (9) gives 137. A return of -1 leaves FExitCode at -1 and
    // reports not running.
    if (R == FPid)
        FExitCode = WIFEXITED(Status) ? WEXITSTATUS(Status) : 128 + WTERMSIG(Status);
    return false;
}

bool TChildProcess::Wait(unsigned ATimeoutMs) {
    if (!Running())
        return FPid > 0;
    // A process descriptor becomes readable when the child ends.
    const int Fd = static_cast<int>(syscall(SYS_pidfd_open, FPid, 0));
    // If the descriptor cannot be opened there is no wait, and the result rests on one
    // non-blocking check; an interrupted poll restarts with the whole timeout.
    if (Fd >= 0) {
        pollfd P{Fd, POLLIN, 0};
        while (poll(&P, 1, static_cast<int>(ATimeoutMs)) < 0 && errno == EINTR) {
        }
        close(Fd);
    }
    return !Running() && FPid > 0;
}

namespace {

std::string ReadText(const std::string& APath) {
    std::ifstream In(APath);
    std::stringstream S;
    S << In.rdbuf();
    return S.str();
}

} // namespace

std::string TChildProcess::Output() const { return ReadText(FOutputPath); }

std::string TChildProcess::ErrorOutput() const { return FErrorPath.empty() ? std::string() : ReadText(FErrorPath); }
