// The main of the headless test programs: GoogleTest, in an environment of the program's own.
#include <gtest/gtest.h>

#include "own_environment.h"

int main(int argc, char** argv) {
  timbok::support::use_an_environment_of_our_own();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
