# vexlo_library(NAME [DIRS folder...] [DEPS ...]): one static library from every .cpp below the
# current folder, or below each of DIRS (relative to the current folder).
function(vexlo_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB_RECURSE dir_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  if(NOT sources)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# vexlo_test(NAME [PER_TEST] SOURCES ... DEPS ...): one GoogleTest binary for a test folder.
# PER_TEST registers every test case with ctest on its own; without it the binary is one
# ctest entry, which suits tests that share an expensive start-up (fonts).
function(vexlo_test name)
  cmake_parse_arguments(ARG "PER_TEST" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The tests of the server and of the backend client run threads: `scripts/test --tsan` builds
  # the target server_net_tests and runs the tests labelled server-net under ThreadSanitizer.
  set(label "")
  if(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests/(server|net)(/|$)")
    set(label server-net)
    add_dependencies(server_net_tests ${name})
  elseif(CMAKE_CURRENT_SOURCE_DIR MATCHES "/tests/online(/|$)")
    # `ctest -L online` runs the online matches, in one process and across processes.
    set(label online)
  endif()
  if(ARG_PER_TEST)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT
                         "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy" LABELS "${label}")
  else()
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy" LABELS
                                            "${label}")
  endif()
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, so that a new area needs no edit here.
macro(vexlo_add_subdirectories)
  file(GLOB _vexlo_children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT _vexlo_children)
  foreach(_child IN LISTS _vexlo_children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${_child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${_child}/CMakeLists.txt)
      add_subdirectory(${_child})
    endif()
  endforeach()
endmacro()

# vexlo_fuzzer(NAME SOURCES ... DEPS ...): a libFuzzer target (clang only), part of `fuzzers`.
function(vexlo_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  add_dependencies(fuzzers ${name})
endfunction()
