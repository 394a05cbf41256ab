/*
 * Turns measured figures into table cells, with a fixed text where a number would mislead.
 */
#include "tools/transparency/figure_format.h"

#include <cmath>
#include <cstdio>

namespace transparency {

std::string Fmt(const char* f, double v) {
    if (std::isnan(v)) return "n/a";
    char b[64];
    std::snprintf(b, sizeof b, f, v == 0.0 ? 0.0 : v);
    const std::string s = b;
    // Text of only minus, zeros and point is a rounded zero: "-0.00" becomes "0.00".
    return s.find_first_not_of("-0.") == std::string::npos ? s.substr(s[0] == '-' ? 1 : 0) : s;
}

std::string FmtDb(double v) {
    if (std::isinf(v)) return "n/a";
    // NaN fails this comparison and becomes "n/a" in Fmt.
    return v < FloorDb ? "< " + Fmt("%.0f", FloorDb) : Fmt("%.1f", v);
}

} // namespace transparency
