# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix-threads variant, which
# has std::thread and std::mutex). Everything links statically: the programs need no DLL beside
# them, and wine's own runtime cannot hide one that real Windows lacks.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CORVA_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${CORVA_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CORVA_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CORVA_MINGW_TRIPLE}-windres)

# Libraries built for Windows by tools/build-win-deps.sh (minizip, GoogleTest) sit in this prefix.
if(NOT CORVA_WIN_DEPS)
  set(CORVA_WIN_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/win-deps/prefix")
endif()
get_filename_component(CORVA_WIN_DEPS "${CORVA_WIN_DEPS}" ABSOLUTE)

set(CMAKE_FIND_ROOT_PATH /usr/${CORVA_MINGW_TRIPLE} ${CORVA_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static zlib, not the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# pkg-config looks only at the Windows libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${CORVA_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run.sh")
