// The `limiter` program: render, demo and info over the built module.
#include "tools/limiter/cli.h"
#include "tools/limiter/interrupt.h"

int main(int argc, char** argv) {
    limiter_tool::InstallInterruptHandlers();
    return limiter_tool::RunCommandLine(argc, argv);
}
