# Shared build rules: warnings, sanitizers, and helpers for libraries, tests, benchmarks and fuzzers.

add_compile_options(-Wall -Wextra -Wpedantic)

# ccache as the compiler launcher unless one is given; it keeps its cache where the machine's
# ccache configuration says (CCACHE_DIR, else ~/.cache/ccache).
if(ORVEL_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ORVEL_CCACHE_PROGRAM ccache)
  if(ORVEL_CCACHE_PROGRAM)
    set(CMAKE_C_COMPILER_LAUNCHER ${ORVEL_CCACHE_PROGRAM})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVEL_CCACHE_PROGRAM})
  endif()
endif()
if(ORVEL_WERROR)
  add_compile_options(-Werror)
endif()
if(ORVEL_LINE_TABLES)
  # After the build type's -g, so it wins.
  add_compile_options(-g1)
endif()
if(ORVEL_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# A test or benchmark program compiled ORVEL_UNITY_BATCH sources at a time (with ORVEL_UNITY):
# the sources of one compile share one parse of the headers they include, so their file-level
# names (in unnamed namespaces too) must differ.
function(orvel_compile_together target)
  if(ORVEL_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVEL_UNITY_BATCH})
  endif()
endfunction()

# The same for a library, with ORVEL_UNITY_LIBRARIES. A source with compile definitions or
# options of its own is compiled alone.
function(orvel_compile_library_together target)
  if(ORVEL_UNITY_LIBRARIES)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVEL_UNITY_BATCH})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # GCC takes the included sources for headers and warns that their classes (coroutine
      # frames too) hold file-local types; each source is still a file of its own.
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# Sources of the current folder compiled on their own in a unity build, for file-level names
# that another source of the same library also has.
function(orvel_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# orvel_add_library(<layer> SOURCES ... DEPS ...): static library orvel_<layer>, include root src/.
function(orvel_add_library layer)
  cmake_parse_arguments(L "" "" "SOURCES;DEPS" ${ARGN})
  add_library(orvel_${layer} STATIC ${L_SOURCES})
  orvel_compile_library_together(orvel_${layer})
  target_include_directories(orvel_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(orvel_${layer} PUBLIC ${L_DEPS})
endfunction()

# orvel_add_test(<name> SOURCES ... LIBS ... [HEAVY <gtest filter>]): a GoogleTest executable
# registered with ctest. The tests HEAVY matches (e.g. "DemoRunTest.A*:TwoDevicesTest.*") carry the
# label heavy, which the sanitizer run leaves out: end-to-end tests that start real processes.
function(orvel_add_test name)
  cmake_parse_arguments(T "" "HEAVY" "SOURCES;LIBS" ${ARGN})
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(NOT TARGET orvel_test_main)
    # Every test program's main(): each test process runs with a temporary HOME and XDG folders.
    add_library(orvel_test_main STATIC ${PROJECT_SOURCE_DIR}/tests/support/IsolatedHomeMain.cpp)
    target_link_libraries(orvel_test_main PUBLIC GTest::gtest)
  endif()
  add_executable(${name} ${T_SOURCES})
  orvel_compile_together(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock orvel_test_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_HEAVY)
    gtest_discover_tests(${name} TEST_FILTER "-${T_HEAVY}" TEST_LIST ${name}_LIGHT DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 600 WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    if(ORVEL_HEAVY_TESTS)
      gtest_discover_tests(${name} TEST_FILTER "${T_HEAVY}" TEST_LIST ${name}_HEAVY DISCOVERY_TIMEOUT 120
        PROPERTIES TIMEOUT 600 LABELS heavy WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600
      WORKING_DIRECTORY ${PROJECT_BINARY_DIR})
  endif()
endfunction()

# orvel_add_bench(<name> SOURCES ... LIBS ...): a Google Benchmark executable in bench/.
function(orvel_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  orvel_compile_together(${name})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    ORVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ORVEL_BINARY_DIR="${PROJECT_BINARY_DIR}")
endfunction()

# orvel_add_fuzzer(<name> SOURCES ... LIBS ...): a libFuzzer target (configure with clang and ORVEL_FUZZ=ON).
function(orvel_add_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt.
function(orvel_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# orvel_add_layer(<layer> DEPS ...): static library orvel_<layer> from every .cpp under the
# current folder (new files are picked up without editing this list).
function(orvel_add_layer layer)
  cmake_parse_arguments(L "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    orvel_add_library(${layer} SOURCES ${sources} DEPS ${L_DEPS})
  else()
    # Headers only so far.
    add_library(orvel_${layer} INTERFACE)
    target_include_directories(orvel_${layer} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(orvel_${layer} INTERFACE ${L_DEPS})
  endif()
endfunction()

# orvel_add_test_folder(<name> LIBS ... [HEAVY <gtest filter>]): one GoogleTest executable from
# every .cpp in the folder (HEAVY as for orvel_add_test).
function(orvel_add_test_folder name)
  cmake_parse_arguments(T "" "HEAVY" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    message(STATUS "${name}: no test sources yet")
    return()
  endif()
  orvel_add_test(${name} SOURCES ${sources} LIBS ${T_LIBS} HEAVY "${T_HEAVY}")
endfunction()
