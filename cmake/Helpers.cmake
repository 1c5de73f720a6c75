# Each folder's sources are globbed so new files need no list edits.
function(veltrano_glob out)
  file(GLOB_RECURSE _files CONFIGURE_DEPENDS ${ARGN})
  set(${out} ${_files} PARENT_SCOPE)
endfunction()

# Windows programs carry the application manifest (UTF-8 code page, long paths).
function(veltrano_windows_manifest target)
  if(WIN32)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/resources/windows/manifest.rc)
  endif()
endfunction()

# veltrano_test(name DIR dir LIBS ... [POSIX_ONLY files...]) — one GoogleTest
# binary per test folder. POSIX_ONLY names files (relative to DIR) that drive
# POSIX facilities themselves (fork, /bin/sh, signals) and are left out of a
# Windows build.
function(veltrano_test name)
  cmake_parse_arguments(T "" "DIR" "LIBS;LABELS;POSIX_ONLY" ${ARGN})
  veltrano_glob(_src ${T_DIR}/*.cpp)
  if(WIN32)
    foreach(_file IN LISTS T_POSIX_ONLY)
      list(REMOVE_ITEM _src ${T_DIR}/${_file})
    endforeach()
  endif()
  if(NOT _src)
    return()
  endif()
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main veltrano_options)
  veltrano_windows_manifest(${name})
  if(CMAKE_CROSSCOMPILING)
    # One emulator start per program: discovering and starting every test on
    # its own under Wine would cost seconds each.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 1200)
    return()
  endif()
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${T_LABELS}" TIMEOUT 300
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
