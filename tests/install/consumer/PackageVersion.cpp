// The installed version header and the run-time version call agree with the
// package's version (PACKAGE_VERSION, which the consumer's build takes from
// the package's version file). Prints the version; exits with 1 and names
// what differs otherwise.
#include <cstdio>
#include <cstring>

#include "AudioStreamingVersion.h"

int main() {
    const TAudioStreamingVersion Linked = AudioStreamingVersion();
    char FromMacros[32];
    std::snprintf(FromMacros, sizeof FromMacros, "%d.%d.%d", AUDIOSTREAMING_VERSION_MAJOR,
                  AUDIOSTREAMING_VERSION_MINOR, AUDIOSTREAMING_VERSION_PATCH);
    char FromCall[32];
    std::snprintf(FromCall, sizeof FromCall, "%d.%d.%d", Linked.Major, Linked.Minor, Linked.Patch);
    const bool Same = std::strcmp(FromMacros, PACKAGE_VERSION) == 0 &&
                      std::strcmp(AUDIOSTREAMING_VERSION_STRING, PACKAGE_VERSION) == 0 &&
                      std::strcmp(FromCall, PACKAGE_VERSION) == 0 && std::strcmp(Linked.Text, PACKAGE_VERSION) == 0 &&
                      AUDIOSTREAMING_VERSION == AUDIOSTREAMING_VERSION_OF(Linked.Major, Linked.Minor, Linked.Patch);
    if (!Same) {
        std::fprintf(stderr, "package_version: package %s, macros %s (%s, %d), libraries %s (%s)\n", PACKAGE_VERSION,
                     FromMacros, AUDIOSTREAMING_VERSION_STRING, AUDIOSTREAMING_VERSION, FromCall, Linked.Text);
        return 1;
    }
    std::printf("AudioStreaming %s\n", Linked.Text);
    return 0;
}
