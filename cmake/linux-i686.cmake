# 32-bit Linux (i686) with the system's GCC and its multilib runtime (g++-multilib): the build
# whose records have the sizes and offsets of the 32-bit Windows DLL, tested natively.
# Libraries and packages are looked for in the i386 folders only, so no 64-bit library of the
# build machine is picked up (Debian ships GoogleTest, giflib and libtiff for the native
# architecture only; the tests build GoogleTest from its sources when no package matches).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT "-m32")
set(CMAKE_CXX_FLAGS_INIT "-m32")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")

set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
