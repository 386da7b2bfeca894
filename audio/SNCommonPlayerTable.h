// Unit SNCommonPlayer, its table: the player's states, the requests that
// change it, the step each request runs in each state and the states it may
// leave, what each step sends downstream and which thread runs its
// handlers, and how a request enters while another one runs. The player's
// dispatcher follows these tables (TSNCommonPlayer::Dispatch and
// TSNPlayerGate::Submit); the audio documentation carries the same tables,
// rendered from these by a test that checks the two agree.
//
// Threads: constant data, readable from any thread.
#pragma once

#include <array>
#include <cstdint>

// Stable states (closed, open, playing, paused) hold between requests;
// starting, stopping and switching hold only while a request runs, and only
// a stop or Free can come in then (they do not wait).
enum TSNPlayerState : std::uint8_t { psClosed, psOpen, psStarting, psPlaying, psPaused, psStopping, psSwitching };
constexpr int SNPlayerStateCount = 7;

// A set of states.
struct TSNPlayerStates {
    std::uint8_t Bits = 0;
    constexpr bool Contains(TSNPlayerState AState) const { return (Bits >> AState) & 1u; }
};
constexpr TSNPlayerStates operator|(TSNPlayerStates A, TSNPlayerState B) {
    return {std::uint8_t(A.Bits | (1u << B))};
}
constexpr TSNPlayerStates operator|(TSNPlayerState A, TSNPlayerState B) { return TSNPlayerStates{} | A | B; }
constexpr TSNPlayerStates Only(TSNPlayerState A) { return TSNPlayerStates{} | A; }

// The requests as the dispatcher resolves them: a new FileName becomes one
// of three by Enabled and RestartOnNewFile when it runs.
enum TSNPlayerRequest : std::uint8_t {
    rqEnable,
    rqDisable,
    rqNewFileRestart,
    rqNewFileSwitch,
    rqNewFileStored,
    rqPause,
    rqResume,
    rqOpen,
    rqClose,
    rqSeekSample,
    rqSeekTime,
    rqSegment,
    rqStartFromDownstream,
    rqStopFromDownstream,
    rqEndOfData,
    rqFree,
};
constexpr int SNPlayerRequestCount = 16;

// How a request enters the gate: a change waits for the request in flight
// or is queued behind it, a stop cancels it, Free cancels it and waits for
// every thread to leave the player.
enum TSNPlayerGateKind : std::uint8_t { gkChange, gkStop, gkFree };
constexpr int SNPlayerGateKindCount = 3;

enum TSNPlayerStep : std::uint8_t {
    spNever, // the gate never lets the request run in this state
    spNothing,
    spStore,
    spStart,
    spRestart,
    spSwitch,
    spStop,
    spStopFromDownstream,
    spEndOfData,
    spPause,
    spResume,
    spOpen,
    spClose,
    spSeekSample,
    spSeekTime,
    spStartFromDownstream,
    spFree,
};
constexpr int SNPlayerStepCount = 17;

struct TSNPlayerRequestInfo {
    const char* Name; // as the documentation names it
    TSNPlayerGateKind Kind;
};

struct TSNPlayerStepInfo {
    const char* Name;
    const char* Downstream; // what goes out of OutputPin, in order
    const char* Handlers;   // the events the step raises, and on which thread
};

struct TSNPlayerTransition {
    TSNPlayerStep Step;
    TSNPlayerStates Next; // the states the step may leave the player in
};

// The callers of a request while the gate is busy (a request runs, or a
// cancelled one has not unwound yet), in the order the gate tells them apart.
enum TSNPlayerCaller : std::uint8_t {
    gcRequestThread,
    gcBlockThread,
    gcCancelledThread,
    gcWaitingThread,
    gcMainThread,
    gcOtherThread,
};
constexpr int SNPlayerCallerCount = 6;

enum TSNPlayerEntry : std::uint8_t {
    geQueue,
    geQueueOrRun,
    geFollow,
    geWait,
    geWaitDispatching,
    geCancel,
    geDefer,
    geCancelAndWait,
    geCancelAndWaitDispatching,
};
constexpr int SNPlayerEntryCount = 9;

inline constexpr const char* SNPlayerStateNames[SNPlayerStateCount] = {
    "closed", "open", "starting", "playing", "paused", "stopping", "switching"};

// What each state lets a block (a clock tick, a master pump, an external
// tick, Pump) do.
inline constexpr const char* SNPlayerBlockRules[SNPlayerStateCount] = {
    "none",
    "none",
    "a slave's master pumps are owed, and sent when the start ends (kept for Resume when paused)",
    "one block each while `Enabled`",
    "none; Resume sends one block and those owed",
    "none",
    "one block each while `Enabled`, of the old file while its `OnStop` runs",
};

inline constexpr TSNPlayerRequestInfo SNPlayerRequests[SNPlayerRequestCount] = {
    {"`Enabled` true, `Start`, the start when the form is loaded", gkChange},
    {"`Enabled` false, `Stop`", gkStop},
    {"`FileName` changed, enabled, `RestartOnNewFile`", gkChange},
    {"`FileName` changed, enabled, no restart", gkChange},
    {"`FileName` changed, disabled", gkChange},
    {"`Paused` true, `Pause`", gkChange},
    {"`Paused` false, `Resume`", gkChange},
    {"`Open`", gkChange},
    {"`Close`", gkChange},
    {"`CurrentSample` written", gkChange},
    {"`CurrentTime` written", gkChange},
    {"a `PlaySegment` writer", gkChange},
    {"a start from downstream", gkChange},
    {"a stop from downstream (run by the main thread's notifier)", gkStop},
    {"the end of the data (run by the main thread's notifier)", gkChange},
    {"`Free`", gkFree},
};

inline constexpr TSNPlayerStepInfo SNPlayerSteps[SNPlayerStepCount] = {
    {"-", "", ""},
    {"nothing", "", ""},
    {"store", "", ""},
    {"start",
     "pump request; start-wave (unless the stream runs on in this format); start-pump (a sink pumps); pump request",
     "`OnError` (caller)"},
    {"restart", "as stop, with an end-stop; then as start", "`OnStop`, `OnError` (caller)"},
    {"switch",
     "as start, on the running stream; the clock runs on; a file that does not open ends the stream with an "
     "end-stop",
     "`OnStop`, `OnError` (caller)"},
    {"stop", "stop, or end-stop with `RestartOnNewFile`", "`OnStop` (caller)"},
    {"stop from downstream", "stop", "`OnStop` (main thread)"},
    {"end of the data", "end-stop", "`OnStop` (main thread)"},
    {"pause", "pause", ""},
    {"resume", "resume; one block, and the blocks owed to a master pump", ""},
    {"open", "", "`OnError` (caller)"},
    {"close", "end-stop", ""},
    {"seek", "flush", ""},
    {"seek in time", "", ""},
    {"start from downstream",
     "start-wave (unless the stream runs on in this format); start-pump (a sink pumps); pump request; the start "
     "passed on",
     "`OnError` (caller)"},
    {"free", "stop", "`OnStop` (caller)"},
};

using TSNPlayerRow = std::array<TSNPlayerTransition, SNPlayerStateCount>;

constexpr TSNPlayerStates SNStarted = psPlaying | psPaused;
// A start ends playing or paused, closed when the file did not open, or
// open when a component downstream refused the stream (its error raised
// out of the start-wave): then no clock runs and the next start tries
// again.
constexpr TSNPlayerStates SNAfterStart = SNStarted | psClosed | psOpen;
constexpr TSNPlayerTransition SNNever{spNever, {}};
constexpr TSNPlayerTransition SNStays(TSNPlayerStep AStep, TSNPlayerState AState) { return {AStep, Only(AState)}; }
// One step in every stable state, which it leaves as it is.
constexpr TSNPlayerRow SNSameStep(TSNPlayerStep AStep) {
    return {SNStays(AStep, psClosed), SNStays(AStep, psOpen),    SNNever, SNStays(AStep, psPlaying),
            SNStays(AStep, psPaused), SNNever, SNNever};
}
// A start in every stable state (a start of a paused player stays paused).
constexpr TSNPlayerRow SNStartRow(TSNPlayerStep AFromClosed, TSNPlayerStep AFromOpen, TSNPlayerStep AFromStarted) {
    return {TSNPlayerTransition{AFromClosed, SNAfterStart},
            TSNPlayerTransition{AFromOpen, SNAfterStart},
            SNNever,
            TSNPlayerTransition{AFromStarted, SNAfterStart},
            TSNPlayerTransition{AFromStarted, psPaused | psClosed | psOpen},
            SNNever,
            SNNever};
}

// SNPlayerTransitions[request][state]: the step and the states it may leave
// (columns: closed, open, starting, playing, paused, stopping, switching).
inline constexpr std::array<TSNPlayerRow, SNPlayerRequestCount> SNPlayerTransitions = {{
    /* rqEnable */
    {TSNPlayerTransition{spStart, SNAfterStart}, TSNPlayerTransition{spStart, SNAfterStart}, SNNever,
     SNStays(spStore, psPlaying), SNStays(spStore, psPaused), SNNever, SNNever},
    /* rqDisable */
    {SNStays(spStore, psClosed), SNStays(spStop, psClosed), SNStays(spStop, psClosed), SNStays(spStop, psClosed),
     SNStays(spStop, psClosed), SNStays(spStop, psClosed), SNStays(spStop, psClosed)},
    /* rqNewFileRestart */ SNStartRow(spStart, spRestart, spRestart),
    /* rqNewFileSwitch */ SNStartRow(spStart, spSwitch, spSwitch),
    /* rqNewFileStored */ SNSameStep(spStore),
    /* rqPause */
    {SNStays(spStore, psClosed), SNStays(spStore, psOpen), SNNever, SNStays(spPause, psPaused),
     SNStays(spNothing, psPaused), SNNever, SNNever},
    /* rqResume */
    {SNStays(spStore, psClosed), SNStays(spStore, psOpen), SNNever, SNStays(spNothing, psPlaying),
     SNStays(spResume, psPlaying), SNNever, SNNever},
    /* rqOpen */
    {TSNPlayerTransition{spOpen, psOpen | psClosed}, SNStays(spNothing, psOpen), SNNever,
     SNStays(spNothing, psPlaying), SNStays(spNothing, psPaused), SNNever, SNNever},
    /* rqClose */
    {SNStays(spNothing, psClosed), SNStays(spClose, psClosed), SNNever, SNStays(spClose, psClosed),
     SNStays(spClose, psClosed), SNNever, SNNever},
    /* rqSeekSample */ SNSameStep(spSeekSample),
    /* rqSeekTime */ SNSameStep(spSeekTime),
    /* rqSegment */ SNSameStep(spStore),
    /* rqStartFromDownstream */ SNStartRow(spStartFromDownstream, spStartFromDownstream, spStartFromDownstream),
    /* rqStopFromDownstream: a stop posted for a file closed since is dropped */
    {SNStays(spNothing, psClosed), TSNPlayerTransition{spStopFromDownstream, psClosed | psOpen},
     SNStays(spStopFromDownstream, psClosed), TSNPlayerTransition{spStopFromDownstream, psClosed | psPlaying},
     TSNPlayerTransition{spStopFromDownstream, psClosed | psPaused}, SNStays(spStopFromDownstream, psClosed),
     SNStays(spStopFromDownstream, psClosed)},
    /* rqEndOfData: only an end still pending for the open file stops it */
    {SNStays(spNothing, psClosed), SNStays(spNothing, psOpen), SNNever,
     TSNPlayerTransition{spEndOfData, psClosed | psPlaying}, TSNPlayerTransition{spEndOfData, psClosed | psPaused},
     SNNever, SNNever},
    /* rqFree */
    {SNStays(spFree, psClosed), SNStays(spFree, psClosed), SNStays(spFree, psClosed), SNStays(spFree, psClosed),
     SNStays(spFree, psClosed), SNStays(spFree, psClosed), SNStays(spFree, psClosed)},
}};

inline constexpr const char* SNPlayerCallerNames[SNPlayerCallerCount] = {
    "the thread that runs the request (its handlers: `OnStop`, a sink's handler of a call, `OnError`)",
    "a thread inside one of the player's blocks (a handler downstream of a block, the clock thread)",
    "a thread inside a cancelled request (a handler still running when a stop cancelled its request)",
    "the main thread while a request of its own waits to enter (a handler of a message it dispatches meanwhile)",
    "the main thread",
    "any other thread",
};

inline constexpr const char* SNPlayerEntryNames[SNPlayerEntryCount] = {
    "queued: runs right after the running request, on its thread",
    "queued: runs after the running request (and any cancelled one), on the thread that ends last; at once when none runs",
    "queued: runs right after the request that waits, on its thread (dropped with it when a stop cancels it)",
    "waits until no request runs (a cancelled one runs until it has unwound)",
    "waits until no request runs (a cancelled one runs until it has unwound), dispatching the thread's messages",
    "cancels the running request and those queued, and runs at once",
    "deferred: runs when the thread leaves its outermost call into the player",
    "cancels the running request, waits until every thread has left the player, then runs",
    "cancels the running request, waits (dispatching messages) until every thread has left the player, then runs",
};

// SNPlayerGateRules[caller][kind]: how a request enters while the gate is
// busy. A free gate runs every request at once; Free then still waits for
// threads inside blocks and handlers to leave.
inline constexpr TSNPlayerEntry SNPlayerGateRules[SNPlayerCallerCount][SNPlayerGateKindCount] = {
    {geQueue, geQueue, geDefer},
    {geQueueOrRun, geQueueOrRun, geDefer},
    {geQueueOrRun, geQueueOrRun, geDefer},
    {geFollow, geCancel, geDefer},
    {geWaitDispatching, geCancel, geCancelAndWaitDispatching},
    {geWait, geCancel, geCancelAndWait},
};

inline constexpr const char* SNPlayerGateKindNames[SNPlayerGateKindCount] = {"a change", "a stop", "`Free`"};
