# Cross build for 64-bit Windows with Debian's MinGW-w64 (POSIX threads
# variant, which std::thread and std::jthread need). Dependencies are found in
# VELTRANO_WIN_PREFIX (default: the cache scripts/setup-windows fills) and in
# the compiler's own sysroot; never on the build machine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)

if(NOT VELTRANO_WIN_PREFIX)
  if(DEFINED ENV{VELTRANO_WIN_PREFIX})
    set(VELTRANO_WIN_PREFIX $ENV{VELTRANO_WIN_PREFIX})
  elseif(DEFINED ENV{VELTRANO_WIN_DEPS})
    set(VELTRANO_WIN_PREFIX $ENV{VELTRANO_WIN_DEPS}/prefix)
  else()
    set(VELTRANO_WIN_PREFIX $ENV{HOME}/.cache/veltrano-win-deps/prefix)
  endif()
endif()
set(VELTRANO_WIN_PREFIX ${VELTRANO_WIN_PREFIX} CACHE PATH "Cross-built Windows dependencies")
# try_compile projects read the toolchain again; hand the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRANO_WIN_PREFIX)

# Qt for Windows (scripts/setup-windows builds it beside the prefix), with the
# build machine's Qt of the same version as its host tools (moc, rcc, uic).
if(NOT VELTRANO_WIN_QT)
  get_filename_component(VELTRANO_WIN_QT ${VELTRANO_WIN_PREFIX}/../qt6 ABSOLUTE)
endif()
set(VELTRANO_WIN_QT ${VELTRANO_WIN_QT} CACHE PATH "Qt 6 cross-built for Windows")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTRANO_WIN_QT)
if(NOT QT_HOST_PATH AND EXISTS /usr/lib/x86_64-linux-gnu/cmake/Qt6HostInfo)
  set(QT_HOST_PATH /usr CACHE PATH "Qt host tools")
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Qt host tools' CMake files")
endif()

set(CMAKE_FIND_ROOT_PATH ${VELTRANO_WIN_PREFIX} ${VELTRANO_WIN_QT} /usr/${_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${VELTRANO_WIN_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Programs that run without DLLs beside them (the C++ runtime and winpthread
# linked in), so Wine or a user can start them from any folder.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
