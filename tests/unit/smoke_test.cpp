/*
 * Proves the test binary builds and links against the core number helpers.
 */
#include <gtest/gtest.h>
#include "core/util/numbers.h"
TEST(Smoke, Builds) { EXPECT_EQ(kestro::NumStr(3), "3"); }
