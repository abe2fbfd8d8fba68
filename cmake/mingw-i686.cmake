# Cross build for 32-bit Windows with mingw-w64 (the posix thread model: GoogleTest needs
# std::mutex). Executables and DLLs link libgcc, libstdc++ and winpthread statically, so that
# their only imports are KERNEL32.dll and msvcrt.dll. Tests run through wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VORN_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER   ${VORN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${VORN_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP      ${VORN_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VORN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT    "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# ctest and gtest_discover_tests run the Windows executables through this.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
