// The reference host for the built DLL: a console program that loads the
// module as the real host does (LoadLibrary, GetProcAddress), knows nothing
// of the plug-in's C++ types, calls every table entry by position in the
// member-function convention, answers the callback in the C convention and
// checks the stack after each call. It runs the conformance scenario and
// closes with "N passed, M failed"; the exit code is 1 when anything failed.
//
// The same program builds for 32-bit Linux, where the shared module uses
// the same conventions, so the scenario also runs there natively.
//
// Usage: win_host MODULE
#include <cstdio>

#include "winhost/conformance.h"

namespace {

// An exception may leave the module only where the target lets it cross:
// on Windows it never does, so that section runs there alone.
#if defined(_WIN32)
constexpr bool AllocationFailureStaysInside = true;
#else
constexpr bool AllocationFailureStaysInside = false;
#endif

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MODULE\n", argv[0]);
        return 2;
    }
    // Unbuffered, so that a crash inside the module still shows how far the scenario got.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    using namespace winhost;
    Checks checks;
    checks.Section("module");
    EffectLibrary library(argv[1]);
    checks.Expect(library.loaded(), "the module loads (its entry point reports success): " + library.error());
    if (library.loaded()) checks.Expect(library.ok(), "LoadEffect, UnLoadEffect and QoORVSDefProps resolve by name");

    if (library.ok()) {
        CheckDescription(library, checks);
        if (void* instance = CheckCreation(library, checks)) {
            Effect effect(library, instance);
            CheckPinsAndSettings(library, effect, checks);
            CheckRegistration(library, effect, checks);
            CheckParameters(library, effect, checks);
            CheckStreams(library, effect, checks);
            if (AllocationFailureStaysInside) CheckAllocationFailure(library, effect, checks);
            CheckDestruction(library, instance, checks);
        }
        checks.Section("stack");
        for (const std::string& call : library.ledger.unbalanced) checks.Expect(false, call);
        checks.Expect(library.ledger.unbalanced.empty(),
                      "ESP, ESI and EDI as the convention promises after each of " +
                          std::to_string(library.ledger.calls) + " calls");
    }
    std::printf("%d passed, %d failed\n", checks.passed(), checks.failed());
    std::fflush(stdout);
    return checks.failed() == 0 ? 0 : 1;
}
