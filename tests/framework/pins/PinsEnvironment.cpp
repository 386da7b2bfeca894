// Starts the framework once for the whole pin test program.
#include "PinsTestSupport.h"

namespace {
class TPinsEnvironment : public ::testing::Environment {
public:
    void SetUp() override { FrameworkStartup(); }
    void TearDown() override { FrameworkShutdown(); }
};
const auto* Registered = ::testing::AddGlobalTestEnvironment(new TPinsEnvironment);
} // namespace
