# One interface target carries the standard, warnings, defines and sanitizers
# for every target of the project.
add_library(veltrano_options INTERFACE)
target_compile_features(veltrano_options INTERFACE cxx_std_20)
if(MSVC)
  # Sources are UTF-8; std::min/max must not meet the windows.h macros.
  target_compile_options(veltrano_options INTERFACE /W4 /utf-8 /permissive- /Zc:__cplusplus)
  target_compile_definitions(veltrano_options INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)
  if(VELTRANO_WERROR)
    target_compile_options(veltrano_options INTERFACE /WX)
  endif()
else()
  target_compile_options(veltrano_options INTERFACE
    -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wcast-align
    -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
  if(VELTRANO_WERROR)
    target_compile_options(veltrano_options INTERFACE -Werror)
  endif()
endif()
if(WIN32)
  # Windows 10 APIs (job objects with handle lists, UTF-8 code page); no min/max
  # macros; windows.h without the old winsock.h, which clashes with winsock2.h.
  target_compile_definitions(veltrano_options INTERFACE _WIN32_WINNT=0x0A00 WINVER=0x0A00 NOMINMAX
    WIN32_LEAN_AND_MEAN)
endif()
# The source folder is defined only where it is read (config/constants.cpp):
# every other object then compiles the same from any checkout, which keeps
# compiler caches warm across build folders.
target_compile_definitions(veltrano_options INTERFACE
  VELTRANO_VERSION="${PROJECT_VERSION}")

if(VELTRANO_SANITIZE)
  string(REPLACE ";" "," _san "${VELTRANO_SANITIZE}")
  target_compile_options(veltrano_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # GCC 12 reports false maybe-uninitialized warnings inside std::function and
    # <regex> once sanitizers instrument the code.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
  target_link_options(veltrano_options INTERFACE -fsanitize=${_san})
endif()

if(VELTRANO_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VELTRANO_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)")
  endif()
  # Coverage feedback for all of our code; the fuzz programs add libFuzzer's main.
  target_compile_options(veltrano_options INTERFACE -fsanitize=fuzzer-no-link)
endif()
