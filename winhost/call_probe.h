// Calls into the effect by hand, the way a host built by another compiler
// does, and reports where the stack pointer ended up.
//
// The host's own compiler is not trusted with the conventions here: if it
// applied a calling-convention attribute the same wrong way on both sides,
// a compiled call would look balanced. The probe pushes the words itself,
// puts `this` in ECX, calls, and compares ESP with what the convention
// promises: for a member function (thiscall) the callee pops its words, for
// a C function (cdecl) the caller does. It also seeds ESI and EDI, which
// every callee must preserve, and reads them back.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace winhost {

static_assert(sizeof(void*) == 4, "the probe speaks the 32-bit x86 conventions");

enum class Convention {
    Member, // this in ECX, words right to left on the stack, the callee pops them
    C,      // words right to left on the stack, the caller pops them
};

struct CallOutcome {
    uint32_t result;       // EAX
    int32_t stackError;    // bytes between ESP after the call and where the convention puts it
    bool registersKept;    // ESI and EDI came back unchanged
    bool Balanced() const { return stackError == 0 && registersKept; }
};

inline constexpr int MaxCallWords = 12;

// Calls function with the words (at most MaxCallWords); self goes to ECX.
// misalignment moves ESP at the call below a 16-byte boundary by that many
// bytes (0, 4, 8 or 12): Windows hosts promise only 4-byte alignment.
CallOutcome ProbeCall(Convention convention, const void* function, const void* self,
                      std::initializer_list<uint32_t> words, uint32_t misalignment);

// A pointer or int as one stack word.
template <typename T>
uint32_t Word(T* pointer) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}
inline uint32_t Word(int32_t value) { return static_cast<uint32_t>(value); }
inline uint32_t Word(uint32_t value) { return value; }

} // namespace winhost
