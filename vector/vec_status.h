// The result of every vector operation.
#pragma once

#include <cstdint>

enum VecStatus : int32_t {
    VecOk = 0,
    VecSizeError = -6,   // the element count is 0 or negative
    VecNullPointer = -8, // a pointer argument is null
};
