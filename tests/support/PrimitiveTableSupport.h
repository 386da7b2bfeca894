// Test helper: binds the process-wide primitive table to its built-ins once,
// before the first test of the executable, through a global test environment.
// Every start-up step runs, in the program's order; no library is consulted.
//
// Threads: runs on the test main thread before any test.
#pragma once

#include <gtest/gtest.h>

#include <mutex>

#include "primitives/dispatch/PrimitiveDispatchTable.h"
#include "primitives/dispatch/PrimitiveStartup.h"

inline void BindBuiltinPrimitivesOnce() {
    static std::once_flag Once;
    std::call_once(Once, [] {
        SetForceBuiltinPrimitives(true);
        PrimitivesStartup();
    });
}

class TBuiltinPrimitivesEnvironment : public ::testing::Environment {
public:
    void SetUp() override { BindBuiltinPrimitivesOnce(); }
};

// Put once in a test file: the table is bound before its tests run.
#define PN_BIND_BUILTIN_PRIMITIVES_FOR_TESTS                                                       \
    static ::testing::Environment* const PnBuiltinPrimitivesEnvironment =                          \
        ::testing::AddGlobalTestEnvironment(new TBuiltinPrimitivesEnvironment)
