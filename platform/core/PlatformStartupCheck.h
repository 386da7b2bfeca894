// What a program meets when it uses a part of the system before that part's
// start-up has run: instead of a crash at a null entry, or pins that cannot
// find their stream types and connect to nothing, a message on standard
// error that names what was used and the call to make, then the end of the
// process (abort, SIGABRT). A forgotten start-up is a mistake in the
// program, not a condition to handle at run time, so nothing is raised and
// no status is returned: primitives answer with status codes only, and a
// pin that cannot reach its stream types could not be used anyway.
//
//     AudioStreaming: the primitive ippsCopy_8u was called before start-up.
//     Call ProgramStartup() (app/ProgramStartup.h) first, or
//     PrimitivesStartup() (primitives/dispatch/PrimitiveStartup.h) in a
//     program that uses the primitives alone.
//
// Threads: any thread.
#pragma once

#include <string_view>

// A mistake of the program that it cannot go on from (a part used before
// its start-up, a component left running at the shut-down): "AudioStreaming: "
// and AMessage on standard error in one write, then abort (SIGABRT).
[[noreturn]] void ProgramMistake(std::string_view AMessage);

// AWhat: what was used ("the primitive ippsCopy_8u was called"). AAlone,
// when not empty: the part's own start-up call and where it is enough
// ("FrameworkStartup() (framework/FrameworkStartup.h) in a program that
// uses the framework alone").
[[noreturn]] void StartupMissing(std::string_view AWhat, std::string_view AAlone = {});
