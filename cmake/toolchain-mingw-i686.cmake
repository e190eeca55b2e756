# Cross build for i686 Windows with Debian's MinGW-w64 -posix compilers (they have std::thread and
# std::mutex). The runtime libraries are linked statically, so the program and the DLLs need
# nothing beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEXO_MINGW_PREFIX i686-w64-mingw32)

set(CMAKE_C_COMPILER ${VEXO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEXO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VEXO_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${VEXO_MINGW_PREFIX}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${VEXO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Tests run under Wine, in a Wine prefix of the build's own; 32-bit programs need Wine's 32-bit part
# (wine32, from the i386 architecture of the archive). The prefix is the build's own unless
# VEXO_WINE_PREFIX names another (the test command makes one for both widths: a 64-bit prefix runs 32-bit
# programs as well).
if(NOT VEXO_WINE_PREFIX)
  set(VEXO_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh --prefix ${VEXO_WINE_PREFIX})
