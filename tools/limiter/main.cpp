// The `limiter` program: render, demo and info, the limiter in this process
// or through a build of the effect module.
#include "tools/limiter/cli.h"
#include "tools/limiter/interrupt.h"

int main(int argc, char** argv) {
    limiter_tool::InstallInterruptHandlers();
    return limiter_tool::RunCommandLine(argc, argv);
}
