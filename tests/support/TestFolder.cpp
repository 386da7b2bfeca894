/*
 * Turns the running test's name into a single path component, and gives each fixture a folder
 * under the temporary folder named after the stem, the process id and the test. Make removes any
 * folder it made earlier before making the new one.
 */
#include "tests/support/TestFolder.h"

#include <unistd.h>

#include <gtest/gtest.h>

std::string TestNameAsFileName() {
    const ::testing::TestInfo* Info = ::testing::UnitTest::GetInstance()->current_test_info();
    // Outside a running test the name is "no_test".
    std::string Name = Info ? std::string(Info->test_suite_name()) + "." + Info->name() : "no_test";
    for (char& C : Name) {
        const bool Safe = (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '-' ||
                          C == '_' || C == '.';
        if (!Safe)
            C = '_';
    }
    return Name;
}

const std::filesystem::path& TTestFolder::Make(const std::string& AStem) {
    Remove();
    FPath = std::filesystem::temp_directory_path() /
            (AStem + "_" + std::to_string(::getpid()) + "_" + TestNameAsFileName());
    // A folder already left at this path is reused: create_directory reports it as not created
    // rather than throwing.
    std::filesystem::create_directory(FPath);
    return FPath;
}

void TTestFolder::Remove() {
    if (FPath.empty())
        return;
    std::error_code Ignored; // a destructor does not throw: a folder that will not go stays
    std::filesystem::remove_all(FPath, Ignored);
    FPath.clear();
}
