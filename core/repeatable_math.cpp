#include "core/repeatable_math.h"

#include <bit>
#include <cstdint>
#include <limits>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

constexpr int ExponentBias = 1023;
constexpr int MantissaBits = 52;
constexpr uint64_t MantissaMask = (uint64_t{1} << MantissaBits) - 1;

// 2^k for the exponents of normal doubles, built from its bits (exact).
double PowerOfTwo(int k) {
    return std::bit_cast<double>(static_cast<uint64_t>(k + ExponentBias) << MantissaBits);
}

// ln 2 split so that k * Ln2High is exact for every |k| below 2^20: its low
// 32 bits are zero. Ln2Low carries the rest.
constexpr double Ln2High = 0x1.62e42feep-1;
constexpr double Ln2Low = 0x1.a39ef35793c76p-33;
// log10 2 split the same way, for e * log10 2 with e the binary exponent.
constexpr double Log10Of2High = 0x1.34413509f6p-2;
constexpr double Log10Of2Low = 0x1.9fef311f12b36p-42; // log10 2 - Log10Of2High, rounded
constexpr double Log10OfE = 0x1.bcb7b1526e50ep-2;      // 1 / ln 10
// ln 10 as an unevaluated sum, so that x * ln 10 keeps the bits that a
// large x would otherwise shift into the result's relative error.
constexpr double Ln10High = 0x1.26bb1bbb55516p+1;
constexpr double Ln10Low = -0x1.f48ad494ea3e9p-53;
constexpr double Log2Of10 = 0x1.a934f0979a371p+1;

// Veltkamp's split of a double into two halves of 26 bits, so that a
// product of halves is exact; with it, a * b = high + low exactly.
constexpr double SplitFactor = 134217729.0; // 2^27 + 1
struct Split {
    double high, low;
};
Split SplitOf(double a) {
    const double t = SplitFactor * a;
    const double high = t - (t - a);
    return {high, a - high};
}
Split ExactProduct(double a, double b) {
    const double p = a * b;
    const Split sa = SplitOf(a), sb = SplitOf(b);
    const double error = ((sa.high * sb.high - p) + sa.high * sb.low + sa.low * sb.high) + sa.low * sb.low;
    return {p, error};
}

// Taylor coefficients 1/n! of e^r, evaluated at compile time (correctly
// rounded there). With |r| <= ln2 / 2 the first omitted term is below 2^-60.
constexpr int ExpTerms = 14;
constexpr auto ExpCoefficients = [] {
    struct {
        double c[ExpTerms];
    } table{};
    double factorial = 1.0;
    for (int n = 0; n < ExpTerms; ++n) {
        if (n > 0) factorial *= n;
        table.c[n] = 1.0 / factorial;
    }
    return table;
}();

// e^r for |r| <= ln2 / 2 (a little more is harmless).
double ExpNearZero(double r) {
    double p = ExpCoefficients.c[ExpTerms - 1];
    for (int n = ExpTerms - 2; n >= 1; --n) p = p * r + ExpCoefficients.c[n];
    return 1.0 + r * p;
}

// 2 atanh(s) = 2s + s * R(s^2), R(z) = 2z/3 + 2z^2/5 + ...; for |s| <= 0.1716
// (the reduced mantissas below) the first omitted term is below 2^-60.
constexpr int AtanhTerms = 12;
constexpr auto AtanhCoefficients = [] {
    struct {
        double c[AtanhTerms];
    } table{};
    for (int n = 0; n < AtanhTerms; ++n) table.c[n] = 2.0 / (2 * n + 3);
    return table;
}();

// ln(1 + f) for 1 + f in [sqrt(1/2), sqrt(2)], f exact. The sum is ordered
// so that the large part f is added last and the rounding error stays below
// one unit in the last place.
double LnOnePlus(double f) {
    const double s = f / (2.0 + f);
    const double z = s * s;
    double r = AtanhCoefficients.c[AtanhTerms - 1];
    for (int n = AtanhTerms - 2; n >= 0; --n) r = r * z + AtanhCoefficients.c[n];
    r *= z;
    const double halfSquare = 0.5 * f * f;
    return f - (halfSquare - s * (halfSquare + r));
}

constexpr double Sqrt2 = 0x1.6a09e667f3bcdp+0;
// 2^54 lifts a subnormal into the normal range exactly.
constexpr int SubnormalLift = 54;

// Beyond these, 10^x is 0 or infinite (10^-324 is below half the smallest
// subnormal, 10^309 above the largest double).
constexpr double Pow10Lowest = -324.0;
constexpr double Pow10Highest = 309.0;
// 2^k is applied in two steps when the result leaves the normal range.
constexpr int LargeStep = 1000;

} // namespace

double Log10(double x) {
    if (!(x > 0.0)) return x == 0.0 ? -Infinity : NotANumber;
    if (x == Infinity) return x;
    int lift = 0;
    if (x < std::numeric_limits<double>::min()) {
        x *= PowerOfTwo(SubnormalLift);
        lift = SubnormalLift;
    }
    // x = m * 2^e with m in [sqrt(1/2), sqrt(2)).
    const uint64_t bits = std::bit_cast<uint64_t>(x);
    int e = static_cast<int>(bits >> MantissaBits) - ExponentBias - lift;
    double m = std::bit_cast<double>((bits & MantissaMask) | (static_cast<uint64_t>(ExponentBias) << MantissaBits));
    if (m >= Sqrt2) {
        m *= 0.5;
        e += 1;
    }
    const double lnMantissa = LnOnePlus(m - 1.0); // m - 1 is exact
    const double exponent = static_cast<double>(e);
    return exponent * Log10Of2High + (exponent * Log10Of2Low + lnMantissa * Log10OfE);
}

double Pow10(double x) {
    if (x != x) return x;
    if (x < Pow10Lowest) return 0.0;
    if (x > Pow10Highest) return Infinity;
    // 10^x = e^y = 2^k e^r with y = x ln 10, k the integer nearest y / ln 2
    // and |r| <= ln2 / 2.
    const Split y = ExactProduct(x, Ln10High);
    const double yLow = y.low + x * Ln10Low;
    const double kReal = x * Log2Of10;
    const int k = static_cast<int>(kReal < 0.0 ? kReal - 0.5 : kReal + 0.5);
    const double kd = static_cast<double>(k);
    const double r = (y.high - kd * Ln2High) + (yLow - kd * Ln2Low);
    const double p = ExpNearZero(r);
    if (k > std::numeric_limits<double>::max_exponent - 1) return p * PowerOfTwo(k - LargeStep) * PowerOfTwo(LargeStep);
    if (k < std::numeric_limits<double>::min_exponent - 1) return p * PowerOfTwo(k + LargeStep) * PowerOfTwo(-LargeStep);
    return p * PowerOfTwo(k);
}
