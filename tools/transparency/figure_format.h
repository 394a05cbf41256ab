// How the comparison's tables print a figure.
#pragma once

#include <string>

namespace transparency {

// Below this, a figure says only that float files hold no more detail.
inline constexpr double FloorDb = -150.0;

// v printed with the printf format f, without a "-0" for a value that
// rounds to zero; "n/a" for NaN.
std::string Fmt(const char* f, double v);
// A level in dB to a tenth, "< -150" under FloorDb, "n/a" for an infinite
// one (nothing measured).
std::string FmtDb(double v);

} // namespace transparency
