/*
 * Runs the simulated machine with no parameters and expects status 0, no crash.
 */
#include <gtest/gtest.h>

#include "support/test_machine.h"

TEST(Smoke, EmptyCommandEndsWithStatusZero) {
    SimMachine machine = fresh_machine();
    Outcome outcome = run_params(machine, {});
    EXPECT_EQ(outcome.result.status, 0);
    EXPECT_FALSE(outcome.result.crashed);
}
