# Helpers shared by every folder's CMakeLists.txt.
#
# vl_library(<target> [DIRS ...] [DEPS ...])
#   One static library from the *.cpp files of the calling folder (not its
#   sub-folders) and of each folder named in DIRS (relative to it), for a
#   library whose classes call each other by design but whose parts deserve
#   folders of their own. A folder without sources yields no target.
# vl_tests(<name> [LIBRARY <target>] [DEPS ...] [ENV ...])
#   One GoogleTest program <name>_tests from tests/*.cpp of the calling
#   folder, linked with <target> (default <name>), registered with CTest.

function(vl_library name)
  cmake_parse_arguments(A "" "" "DIRS;DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp"
                                   "${CMAKE_CURRENT_SOURCE_DIR}/*.c")
  foreach(dir IN LISTS A_DIRS)
    file(GLOB dir_srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp"
                                         "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c")
    if(NOT dir_srcs)
      message(FATAL_ERROR "vl_library(${name}): no sources in ${dir}")
    endif()
    list(APPEND srcs ${dir_srcs})
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_compile_options(${name} PRIVATE ${VL_WARNINGS})
  # Coverage counters in every library, not only in the fuzz harness, so
  # libFuzzer can steer into the code it is testing.
  if(VL_LIBFUZZER)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  # A folder without sources has no target yet; its dependants skip it.
  foreach(dep IN LISTS A_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
endfunction()

# vl_tests(<name> [LIBRARY lib] [DEPS ...] [ENV ...] [LOCK resource])
# LOCK: tests holding a fixed machine-wide resource (a fixed port) run one
# at a time with every other test of the same lock.
function(vl_tests name)
  cmake_parse_arguments(A "" "LIBRARY;LOCK" "DEPS;ENV" ${ARGN})
  if(NOT A_LIBRARY)
    set(A_LIBRARY ${name})
  endif()
  if(NOT VL_BUILD_TESTS OR NOT TARGET ${A_LIBRARY})
    return()
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT srcs)
    return()
  endif()
  add_executable(${name}_tests ${srcs})
  target_compile_options(${name}_tests PRIVATE ${VL_WARNINGS})
  # DEPS may name libraries configured later: the names resolve when the
  # build is generated.
  target_link_libraries(${name}_tests PRIVATE ${A_LIBRARY} ${A_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name}_tests PRIVATE
    VL_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
  # The test environment goes through `cmake -E env` as the program's launcher:
  # a list passed as the ENVIRONMENT property of discovered tests is split at
  # its first ';' and only its first entry would reach the tests.
  # Under the leak checker every test program starts with the system
  # libraries' own blocks suppressed; ENV may name a fuller file.
  set_target_properties(${name}_tests PROPERTIES CROSSCOMPILING_EMULATOR
    "${CMAKE_COMMAND};-E;env;LC_ALL=C.UTF-8;LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/support/system_libraries.supp;${A_ENV}")
  set(properties TIMEOUT 300)
  if(A_LOCK)
    list(APPEND properties RESOURCE_LOCK ${A_LOCK})
  endif()
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    PROPERTIES ${properties})
endfunction()

# Checks that a test program fails, not skips, when an outside tool is
# missing under CI: runs the filtered tests (which need the tool) with
# CI=true and an empty PATH, and passes only when the program names the tool
# as missing (tests/support/vl_oracle_tool.h).
# vl_oracle_required_test(<test name> <test program target> <tool> <gtest filter>)
function(vl_oracle_required_test name target tool filter)
  if(NOT VL_BUILD_TESTS OR NOT TARGET ${target})
    return()
  endif()
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env CI=true PATH=${CMAKE_CURRENT_BINARY_DIR}/no-tools
                   LC_ALL=C.UTF-8 ${VL_QT_TEST_ENV} $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${name} PROPERTIES PASS_REGULAR_EXPRESSION "test oracle missing: ${tool}"
                       TIMEOUT 300)
endfunction()
