// The long sweep of signal timings over the program run headless (see
// SweepSignalTimings): a few hundred runs, so it runs with the slow tests.
#include <gtest/gtest.h>

#include "tests/app/program/DemoSignalSweep.h"

namespace {

TEST(DemoProgramSlow, SignalsAtRandomMomentsEndTheProgramCleanly) { SweepSignalTimings(240, 4); }

} // namespace
