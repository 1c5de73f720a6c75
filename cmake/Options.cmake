# One interface target carries the standard, warnings, defines and sanitizers
# for every target of the project.
add_library(veltrano_options INTERFACE)
target_compile_features(veltrano_options INTERFACE cxx_std_20)
target_compile_options(veltrano_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow=local -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wnull-dereference -Wimplicit-fallthrough)
if(VELTRANO_WERROR)
  target_compile_options(veltrano_options INTERFACE -Werror)
endif()
target_compile_definitions(veltrano_options INTERFACE
  VELTRANO_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
  VELTRANO_VERSION="${PROJECT_VERSION}")

if(VELTRANO_SANITIZE)
  string(REPLACE ";" "," _san "${VELTRANO_SANITIZE}")
  target_compile_options(veltrano_options INTERFACE -fsanitize=${_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined
    # GCC 12 reports false maybe-uninitialized warnings inside std::function and
    # <regex> once sanitizers instrument the code.
    -Wno-maybe-uninitialized)
  target_link_options(veltrano_options INTERFACE -fsanitize=${_san})
endif()
