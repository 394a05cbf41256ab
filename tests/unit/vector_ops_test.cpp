#include <gtest/gtest.h>
#include "vector/vector_ops.h"
TEST(Vec, Smoke) { double x[2] = {1, 2}; EXPECT_EQ(VecMulConstInPlace(2.0, x, 2), VecOk); }
