// log10 and 10^x that give the same bits on every target.
//
// The C runtimes disagree in the last bits: 32-bit glibc computes log10
// and pow on the x87 unit, 64-bit glibc picks an FMA variant by processor,
// and MinGW brings its own pow. The limiter's gain decision goes through
// both functions once per block, so the audio of one source would differ
// between the native build, the 32-bit build and the DLL. These versions
// use only IEEE double additions, multiplications and divisions in a fixed
// order (and no fused multiply-add), so every target that rounds doubles
// to nearest, as SSE2 does, gets identical results. Both stay within about
// one unit in the last place of the exact value.
//
// Pure functions: any thread, no allocation, no exceptions.
#pragma once

// log10(x): NaN for NaN and negative x, -infinity for 0, +infinity for +infinity.
double Log10(double x);

// 10^x: 0 below the smallest subnormal, +infinity above the largest double, NaN for NaN.
double Pow10(double x);
