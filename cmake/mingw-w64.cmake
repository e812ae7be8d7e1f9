# Cross-builds Liedwerk for 64-bit Windows with Debian's MinGW-w64 compilers (the "posix"
# variants: std::thread and std::mutex need their threads model).
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The programs are linked statically, so they run under wine or on Windows without any DLL of
# the compiler beside them. Tests run under wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(LIEDWERK_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LIEDWERK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LIEDWERK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LIEDWERK_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LIEDWERK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

find_program(LIEDWERK_WINE NAMES wine)
if(LIEDWERK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LIEDWERK_WINE})
endif()
