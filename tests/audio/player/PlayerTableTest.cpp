// The player's table (SNCommonPlayerTable.h) against what the gate relies
// on, and against docs/audio.md: the documentation carries the tables as
// rendered here, so that the two cannot drift apart.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "audio/SNCommonPlayerTable.h"

namespace {

// Renders one cell of the transition table: "-" when the request has no step in AFrom, the step's
// name alone when the step leaves the player exactly in AFrom, and otherwise the name, ": " and
// every state of Next in state order joined by " or ".
std::string Cell(TSNPlayerState AFrom, const TSNPlayerTransition& T) {
    if (T.Step == spNever)
        return "-";
    std::string R = SNPlayerSteps[T.Step].Name;
    if (T.Next.Bits == Only(AFrom).Bits)
        return R;
    std::string Next;
    for (int S = 0; S < SNPlayerStateCount; ++S)
        if (T.Next.Contains(TSNPlayerState(S)))
            Next += (Next.empty() ? "" : " or ") + std::string(SNPlayerStateNames[S]);
    return R + ": " + Next;
}

// One row per request and one column per state, so the separator row needs one "---|" per state
// after the request column.
std::string TransitionTable() {
    std::string R = "| request |";
    for (const char* S : SNPlayerStateNames)
        R += std::string(" ") + S + " |";
    R += "\n|---|";
    for (int S = 0; S < SNPlayerStateCount; ++S)
        R += "---|";
    R += "\n";
    for (int Q = 0; Q < SNPlayerRequestCount; ++Q) {
        R += std::string("| ") + SNPlayerRequests[Q].Name + " |";
        for (int S = 0; S < SNPlayerStateCount; ++S)
            R += " " + Cell(TSNPlayerState(S), SNPlayerTransitions[std::size_t(Q)][std::size_t(S)]) + " |";
        R += "\n";
    }
    return R;
}

std::string StepTable() {
    std::string R = "| step | downstream | handlers (thread) |\n|---|---|---|\n";
    // Starts at spStart, so step entries below it get no row.
    for (int S = spStart; S < SNPlayerStepCount; ++S)
        R += std::string("| ") + SNPlayerSteps[S].Name + " | " + SNPlayerSteps[S].Downstream + " | " +
             SNPlayerSteps[S].Handlers + " |\n";
    return R;
}

std::string GateTable() {
    std::string R = "| caller |";
    for (const char* K : SNPlayerGateKindNames)
        R += std::string(" ") + K + " |";
    // The separator is written with four columns: it matches the header only while there are three
    // gate kinds beside the caller column.
    R += "\n|---|---|---|---|\n";
    for (int C = 0; C < SNPlayerCallerCount; ++C) {
        R += std::string("| ") + SNPlayerCallerNames[C] + " |";
        for (int K = 0; K < SNPlayerGateKindCount; ++K)
            R += std::string(" ") + SNPlayerEntryNames[SNPlayerGateRules[C][K]] + " |";
        R += "\n";
    }
    return R;
}

std::string BlockTable() {
    std::string R = "| state | blocks |\n|---|---|\n";
    for (int S = 0; S < SNPlayerStateCount; ++S)
        R += std::string("| ") + SNPlayerStateNames[S] + " | " + SNPlayerBlockRules[S] + " |\n";
    return R;
}

// Only a stop or Free comes in while a request runs: a change never finds a
// passing state, and every request has a step in every state it may find.
TEST(PlayerTable, EveryRequestHasAStepInEveryStateItCanFind) {
    for (int Q = 0; Q < SNPlayerRequestCount; ++Q)
        for (int S = 0; S < SNPlayerStateCount; ++S) {
            const TSNPlayerState State = TSNPlayerState(S);
            // The three passing states are the ones a player is only in while a request runs.
            const bool Passing = State == psStarting || State == psStopping || State == psSwitching;
            // A request can find every state except a passing one, and a change request cannot
            // find that either.
            const bool Finds = !Passing || SNPlayerRequests[Q].Kind != gkChange;
            const TSNPlayerTransition& T = SNPlayerTransitions[std::size_t(Q)][std::size_t(S)];
            // A cell must hold a step exactly when its request can find its state.
            EXPECT_EQ(T.Step != spNever, Finds) << SNPlayerRequests[Q].Name << " in " << SNPlayerStateNames[S];
            // No transition may end in a passing state.
            for (TSNPlayerState N : {psStarting, psStopping, psSwitching}) {
                EXPECT_FALSE(T.Next.Contains(N))
                    << SNPlayerRequests[Q].Name << " in " << SNPlayerStateNames[S] << " leaves a passing state";
            }
        }
}

TEST(PlayerTable, TheDocumentationCarriesTheTables) {
    std::ifstream In(PN_AUDIO_DOC);
    ASSERT_TRUE(In) << PN_AUDIO_DOC;
    const std::string Doc((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    // Each rendered table must appear verbatim in the document, so any change to the tables or to
    // this rendering needs the same text in docs/audio.md.
    for (const std::string& Table : {TransitionTable(), StepTable(), GateTable(), BlockTable()})
        EXPECT_NE(Doc.find(Table), std::string::npos) << "docs/audio.md lacks this table:\n" << Table;
}

} // namespace
