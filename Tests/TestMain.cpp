// The main of the core test programs. Each program runs in a home of its own
// (KestTest::ProgramHome), so that no test, and no program a test starts,
// reads or writes the running user's files.
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    KestTest::ProgramHome home;
    return RUN_ALL_TESTS();
}
