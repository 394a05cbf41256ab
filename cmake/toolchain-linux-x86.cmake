# 32-bit Linux with Debian's multilib compilers. C is set too, because
# GoogleTest's project enables it, and the linker flags carry -m32 so that
# every executable and module links against the i386 runtime. The system
# name stays the host's: the programs run here natively, so this is not a
# cross build and CTest runs them directly.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)

set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

# Libraries are looked up in the i386 directories, never the amd64 ones.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
