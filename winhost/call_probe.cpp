#include "winhost/call_probe.h"

#include <cstddef>

namespace winhost {
namespace {

// What the assembly reads and writes; offsets fixed for the code below.
struct ProbeFrame {
    const void* function;   // 0
    const void* self;       // 4
    const uint32_t* words;  // 8
    uint32_t count;         // 12
    uint32_t misalignment;  // 16
    uint32_t result;        // 20
    int32_t stackDelta;     // 24: ESP after the call minus ESP before the words were pushed
    uint32_t esiAfter;      // 28
    uint32_t ediAfter;      // 32
};
static_assert(offsetof(ProbeFrame, count) == 12 && offsetof(ProbeFrame, result) == 20 &&
              offsetof(ProbeFrame, ediAfter) == 32);

// Values the probe puts in ESI and EDI before the call; the assembly below
// spells the same numbers.
#define WINHOST_ESI_SEED 0x5E5E5E5E
#define WINHOST_EDI_SEED 0xD1D1D1D1
#define WINHOST_TEXT(x) #x
#define WINHOST_IMMEDIATE(x) "$" WINHOST_TEXT(x)
constexpr uint32_t EsiSeed = WINHOST_ESI_SEED;
constexpr uint32_t EdiSeed = WINHOST_EDI_SEED;

} // namespace
} // namespace winhost

// The symbol name is fixed with an asm label, so the same assembly serves
// ELF (no prefix) and PE (which would otherwise prefix an underscore).
extern "C" void winhost_probe_call(winhost::ProbeFrame* frame) __asm__("winhost_probe_call");

#if defined(__ELF__)
#define WINHOST_FUNCTION_TYPE ".type winhost_probe_call, @function\n"
#else
#define WINHOST_FUNCTION_TYPE ""
#endif

// EBX holds ESP from just before the pushes: the callee preserves EBX, so
// after the call ESP - EBX is 0 when the callee popped every word and
// -4 * count when it popped none. The frame pointer EBP restores the stack
// whatever the callee did.
__asm__(".text\n"
        ".globl winhost_probe_call\n" WINHOST_FUNCTION_TYPE
        "winhost_probe_call:\n"
        "    pushl %ebp\n"
        "    movl %esp, %ebp\n"
        "    pushl %ebx\n"
        "    pushl %esi\n"
        "    pushl %edi\n"
        "    movl 8(%ebp), %edx\n"     // frame
        "    movl 12(%edx), %ecx\n"    // count
        "    leal 0(,%ecx,4), %eax\n"  // bytes of words
        "    movl %esp, %ebx\n"
        "    subl %eax, %ebx\n"
        "    andl $-16, %ebx\n"        // ESP at the call on a 16-byte boundary...
        "    subl 16(%edx), %ebx\n"    // ...moved down by the misalignment
        "    addl %eax, %ebx\n"        // EBX = ESP before the pushes
        "    movl %ebx, %esp\n"
        "    movl 8(%edx), %esi\n"     // words
        "1:  testl %ecx, %ecx\n"
        "    jz 2f\n"
        "    decl %ecx\n"
        "    pushl (%esi,%ecx,4)\n"    // last word first
        "    jmp 1b\n"
        "2:  movl 0(%edx), %eax\n"     // function
        "    movl 4(%edx), %ecx\n"     // this
        "    movl " WINHOST_IMMEDIATE(WINHOST_ESI_SEED) ", %esi\n"
        "    movl " WINHOST_IMMEDIATE(WINHOST_EDI_SEED) ", %edi\n"
        "    call *%eax\n"
        "    movl 8(%ebp), %edx\n"
        "    movl %eax, 20(%edx)\n"
        "    movl %esp, %eax\n"
        "    subl %ebx, %eax\n"
        "    movl %eax, 24(%edx)\n"
        "    movl %esi, 28(%edx)\n"
        "    movl %edi, 32(%edx)\n"
        "    leal -12(%ebp), %esp\n"
        "    popl %edi\n"
        "    popl %esi\n"
        "    popl %ebx\n"
        "    popl %ebp\n"
        "    ret\n");

namespace winhost {

CallOutcome ProbeCall(Convention convention, const void* function, const void* self,
                      std::initializer_list<uint32_t> words, uint32_t misalignment) {
    uint32_t copy[MaxCallWords] = {};
    uint32_t count = 0;
    for (uint32_t w : words)
        if (count < MaxCallWords) copy[count++] = w;
    ProbeFrame frame{function, self, copy, count, misalignment & 12u, 0, 0, 0, 0};
    winhost_probe_call(&frame);
    const int32_t expected = convention == Convention::Member ? 0 : -static_cast<int32_t>(4 * count);
    return {frame.result, frame.stackDelta - expected, frame.esiAfter == EsiSeed && frame.ediAfter == EdiSeed};
}

} // namespace winhost
