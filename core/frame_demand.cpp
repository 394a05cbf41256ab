#include "core/frame_demand.h"

#include "core/repeatable_math.h"

namespace limiter_core {
namespace {

// -200 dB = 20 log10(10^-10): no jump at the floor, no logarithm of zero,
// and below every threshold the settings admit.
constexpr double PeakFloor = 1e-10;
constexpr double LevelFloorDb = -200.0;
constexpr double QuietMargin = 0x1p-20;

} // namespace

FrameDemand DemandFor(double peak, double thresholdDb, bool brickwall, double ratio) noexcept {
    const double levelDb = peak > PeakFloor ? DbPerDecade * Log10(peak) : LevelFloorDb;
    if (!(levelDb > thresholdDb)) return {false, 1.0};
    const double excessDb = levelDb - thresholdDb;
    const double reductionDb = brickwall ? excessDb : excessDb * (1.0 - 1.0 / ratio);
    return {true, Pow10(-reductionDb / DbPerDecade)};
}

double QuietPeakFor(double thresholdDb) noexcept { return Pow10(thresholdDb / DbPerDecade) * (1.0 - QuietMargin); }

} // namespace limiter_core
