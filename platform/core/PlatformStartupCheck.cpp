#include "platform/core/PlatformStartupCheck.h"

#include <cstdio>
#include <cstdlib>
#include <string>

void ProgramMistake(std::string_view AMessage) {
    std::string Message = "AudioStreaming: ";
    Message.append(AMessage);
    // One write, so that the message is whole even when other threads print.
    std::fputs(Message.c_str(), stderr);
    std::fflush(stderr);
    std::abort();
}

void StartupMissing(std::string_view AWhat, std::string_view AAlone) {
    std::string Message(AWhat);
    Message.append(" before start-up.\nCall ProgramStartup() (app/ProgramStartup.h) first");
    if (!AAlone.empty())
        Message.append(", or ").append(AAlone);
    ProgramMistake(Message.append(".\n"));
}
