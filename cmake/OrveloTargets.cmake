# Target helpers: one static library per src/ folder, one test program per tests/ folder, one
# benchmark program per bench/*.cpp and one fuzz target per fuzz/*.cpp. Sources are globbed so a
# new file needs no edit here.

set(ORVELO_WARNINGS -Wall -Wextra -Wswitch -Wnon-virtual-dtor -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND ORVELO_WARNINGS -Wshadow=local)
endif()

# Every layer library compiles its sources in batches (a unity build): the files of one folder
# share most of their headers and the inline code they instantiate, which a sanitized Debug build
# otherwise parses and emits once per file. Names in anonymous namespaces (and static functions)
# share a batch, so two files of one folder must not give a helper the same name: the build stops
# on such a clash, in every preset, so it shows up in the build of whoever adds it. Rename the
# helper after what it does, or share one helper through a header where the logic is the same.
option(ORVELO_UNITY_LAYERS "Compile the layer libraries as unity builds" ON)
# Files that stay out of the batches (each still compiles on its own): HIDFeatureLayout.cpp repeats
# the descriptor constants and item structs of HIDElementTree.cpp, and files that include the X11
# headers (found below) would leave macros such as Status defined for the files after them.
set(ORVELO_UNITY_SKIPPED src/decoding/HIDFeatureLayout.cpp)
set(ORVELO_UNITY_BATCH 8 CACHE STRING "Sources per unity batch of a layer library")
# Test programs compile in batches too, under the same rule: two test files of one folder must not
# give file-local helpers, fixtures or aliases the same name, nor open a namespace with a file-local
# `using namespace` that makes a name of a later file in the batch ambiguous.
option(ORVELO_UNITY_TESTS "Compile the test programs as unity builds" ON)
set(ORVELO_TEST_UNITY_BATCH 8 CACHE STRING "Sources per unity batch of a test program")
# Test programs precompile the headers all their files share (ORVELO_TEST_PRECOMPILED below).
option(ORVELO_TEST_PCH "Precompile gtest, gmock and common standard headers for the test programs" ON)

# lld links the sanitized programs in about a third of the processor time of the default linker.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" ORVELO_HAVE_LLD)
if(ORVELO_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

function(orvelo_apply_flags target)
  target_compile_options(${target} PRIVATE ${ORVELO_WARNINGS})
  if(ORVELO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

if(ORVELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  # Sanitized programs carry millions of pointers in their check metadata; as position-independent
  # executables every one is relocated at start, about a second of start-up for each test process.
  # Fixed addresses leave the loader nothing to do (the objects stay position-independent).
  add_link_options(-fsanitize=address,undefined -no-pie)
endif()
if(ORVELO_FUZZ)
  # Everything is built instrumented for coverage; the fuzz programs add the libFuzzer main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  # libstdc++ 12 hides std::expected from clang, which still reports the pre-C++20 concepts
  # level; clang 16 handles everything <expected> needs, so announce the level it checks for.
  # (clang 14 cannot: it lacks constrained destructors, so std::expected of a vector or string
  # has a deleted destructor there.)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-D__cpp_concepts=202002L> -Wno-macro-redefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Marks the files ORVELO_UNITY_SKIPPED names, and those including X11 headers, to compile alone.
function(orvelo_skip_unity_where_needed)
  foreach(source IN LISTS ARGN)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" x11 REGEX "^[ \t]*#[ \t]*include[ \t]*<X11/")
    if(x11 OR relative IN_LIST ORVELO_UNITY_SKIPPED)
      set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

function(orvelo_layer_target out folder)
  string(REPLACE "/" "_" name "${folder}")
  set(${out} "orvelo_${name}" PARENT_SCOPE)
endfunction()

# The project folders a file names in its quoted includes ("decoding/X.h" -> decoding). Headers
# under tests/ are followed, so a fuzz target that uses a test builder links what the builder uses.
function(orvelo_included_folders out)
  set(found "")
  set(pending ${ARGN})
  set(seen "")
  while(pending)
    list(POP_FRONT pending file)
    if(file IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${file}")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" path "${line}")
      if(EXISTS "${PROJECT_SOURCE_DIR}/tests/${path}")
        list(APPEND pending "${PROJECT_SOURCE_DIR}/tests/${path}")
      endif()
      string(REGEX MATCH "^(platform/[a-z]+|app/qt|[a-z]+)/" folder "${path}")
      if(folder)
        string(REGEX REPLACE "/$" "" folder "${folder}")
        list(APPEND found "${folder}")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Drops from `list_name` the files of the layers nested in `folder` (app/qt inside app): each
# nested layer is a target of its own. `root` is src or tests.
function(orvelo_drop_nested_layers list_name root folder)
  set(files ${${list_name}})
  foreach(other IN LISTS ORVELO_LAYERS)
    string(FIND "${other}" "${folder}/" at)
    if(at EQUAL 0)
      list(FILTER files EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/${root}/${other}/")
    endif()
  endforeach()
  set(${list_name} "${files}" PARENT_SCOPE)
endfunction()

# Declares one target per folder: a static library where the folder has sources, an interface
# target for a folder of headers only. Each links the lower folders its files include, so a
# program builds only the libraries it reaches (the fuzz build relies on this); the include
# rule keeps it acyclic, since a folder may include only folders declared before it.
function(orvelo_add_layers)
  set(previous "")
  set(libraries "")
  add_library(orvelo_all INTERFACE)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${folder}/*.cpp")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/src/${folder}/*.h")
    orvelo_drop_nested_layers(sources src "${folder}")
    orvelo_drop_nested_layers(headers src "${folder}")
    orvelo_layer_target(target "${folder}")
    string(REPLACE "/" "_" key "${folder}")
    orvelo_included_folders(included ${sources} ${headers})
    set(uses "")
    foreach(other IN LISTS included)
      orvelo_layer_target(other_target "${other}")
      if(other_target IN_LIST previous)
        list(APPEND uses ${other_target})
      endif()
    endforeach()
    if(sources)
      add_library(${target} STATIC ${sources})
      target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
      target_link_libraries(${target} PUBLIC ${uses} ${ORVELO_DEPS_${key}})
      if(ORVELO_DEFS_${key})
        target_compile_definitions(${target} PRIVATE ${ORVELO_DEFS_${key}})
      endif()
      target_compile_definitions(${target} PRIVATE
        ORVELO_SOURCE_RESOURCES="${PROJECT_SOURCE_DIR}/resources")
      orvelo_apply_flags(${target})
      if(ORVELO_UNITY_LAYERS)
        orvelo_skip_unity_where_needed(${sources})
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVELO_UNITY_BATCH})
        if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
          # g++ takes every source after the first of a batch for a header and then warns on a
          # class whose member has a file-local type (a real hazard only in a shared header).
          target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
        endif()
      endif()
      if(ORVELO_FUZZ)
        # Built only when a fuzz target reaches it.
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
      endif()
      list(APPEND libraries ${target})
    else()
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src" "${PROJECT_BINARY_DIR}/generated")
      target_link_libraries(${target} INTERFACE ${uses} ${ORVELO_DEPS_${key}})
    endif()
    list(APPEND previous ${target})
    # The toolkit layers stay out: only their own programs and tests link the toolkit.
    if(NOT folder IN_LIST ORVELO_TOOLKIT_LAYERS)
      target_link_libraries(orvelo_all INTERFACE ${target})
    endif()
  endforeach()
  set(ORVELO_DECLARED_LAYERS "${libraries}" CACHE INTERNAL "")
endfunction()

# What each test program of four files or more precompiles: gtest, gmock and the standard headers
# most test files include. Project headers stay out: a precompiled header of the heavy device-layer
# and coordinator headers took longer to build and load than it saved on the files that use it.
set(ORVELO_TEST_PRECOMPILED <gtest/gtest.h> <gmock/gmock.h> <algorithm> <array> <chrono> <cstdint>
  <filesystem> <fstream> <functional> <map> <memory> <optional> <set> <string> <string_view>
  <utility> <variant> <vector>)

function(orvelo_add_test_suites)
  file(GLOB support CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/support/*.cpp")
  if(support)
    add_library(orvelo_test_support STATIC ${support})
  else()
    add_library(orvelo_test_support INTERFACE)
  endif()
  if(support)
    target_include_directories(orvelo_test_support PUBLIC "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(orvelo_test_support PUBLIC orvelo_all GTest::gtest GTest::gmock ${ORVELO_DEPS_test_support})
    orvelo_apply_flags(orvelo_test_support)
  else()
    target_include_directories(orvelo_test_support INTERFACE "${PROJECT_SOURCE_DIR}/tests")
    target_link_libraries(orvelo_test_support INTERFACE orvelo_all GTest::gtest GTest::gmock ${ORVELO_DEPS_test_support})
  endif()
  # The one precompiled header every test program of four files or more loads: built once on a
  # target that compiles like a test program (same flags, definitions and usage requirements), as
  # the header must match the files that load it. One per program cost a heavy file's compile each.
  set(test_definitions
    ORVELO_SOURCE_RESOURCES="${PROJECT_SOURCE_DIR}/resources"
    ORVELO_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  if(ORVELO_TEST_PCH)
    file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/generated/orvelo_test_pch.cpp"
         CONTENT "// Owns the test programs' precompiled header.\n")
    add_library(orvelo_test_pch OBJECT "${PROJECT_BINARY_DIR}/generated/orvelo_test_pch.cpp")
    target_link_libraries(orvelo_test_pch PRIVATE orvelo_test_support GTest::gtest_main)
    target_compile_definitions(orvelo_test_pch PRIVATE ${test_definitions})
    orvelo_apply_flags(orvelo_test_pch)
    if(ORVELO_UNITY_TESTS AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(orvelo_test_pch PRIVATE -Wno-subobject-linkage)
    endif()
    target_precompile_headers(orvelo_test_pch PRIVATE ${ORVELO_TEST_PRECOMPILED})
  endif()
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp")
    orvelo_drop_nested_layers(tests tests "${folder}")
    if(NOT tests)
      continue()
    endif()
    string(REPLACE "/" "_" name "${folder}")
    add_executable(test_${name} ${tests})
    if(folder IN_LIST ORVELO_TOOLKIT_LAYERS)
      # The toolkit's tests bring their own main (the application object comes first) and link
      # the layer itself, which orvelo_all leaves out.
      orvelo_layer_target(layer "${folder}")
      target_link_libraries(test_${name} PRIVATE orvelo_test_support ${layer} GTest::gtest ${ORVELO_DEPS_test_${name}})
    else()
      target_link_libraries(test_${name} PRIVATE orvelo_test_support GTest::gtest_main)
    endif()
    target_compile_definitions(test_${name} PRIVATE ${test_definitions})
    orvelo_apply_flags(test_${name})
    list(LENGTH tests test_files)
    # Loading the shared precompiled header pays from a few files on (one file gains nothing).
    # (Not for the toolkit's tests: the toolkit's own flags differ from the shared header's.)
    if(ORVELO_TEST_PCH AND test_files GREATER_EQUAL 4 AND NOT folder IN_LIST ORVELO_TOOLKIT_LAYERS)
      target_precompile_headers(test_${name} REUSE_FROM orvelo_test_pch)
    endif()
    if(ORVELO_UNITY_TESTS)
      orvelo_skip_unity_where_needed(${tests})
      set_target_properties(test_${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVELO_TEST_UNITY_BATCH})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(test_${name} PRIVATE -Wno-subobject-linkage)
      endif()
    endif()
    # One ctest entry per program, not per case: a sanitized test process spends about a second
    # starting, far longer than most cases run, so a process per case made ctest some thirty times
    # slower than the tests themselves. Pick cases with --gtest_filter on the program; scripts/test
    # names every skipped case from the XML results.
    add_test(NAME test_${name}
             COMMAND test_${name} --gtest_brief=1
                     --gtest_output=xml:${CMAKE_BINARY_DIR}/test-results/test_${name}.xml)
    set_tests_properties(test_${name} PROPERTIES TIMEOUT 900)
  endforeach()
endfunction()

function(orvelo_add_benchmarks)
  file(GLOB benches CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/bench/*.cpp")
  foreach(source IN LISTS benches)
    get_filename_component(name "${source}" NAME_WE)
    add_executable(bench_${name} ${source})
    target_link_libraries(bench_${name} PRIVATE orvelo_all benchmark::benchmark_main)
    target_include_directories(bench_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
    orvelo_apply_flags(bench_${name})
  endforeach()
endfunction()

# Fuzz targets: fuzz/<name>.cpp defines LLVMFuzzerTestOneInput; fuzz/corpus/<name>/ holds seeds.
function(orvelo_add_fuzz_target source)
  get_filename_component(name "${source}" NAME_WE)
  add_executable(fuzz_${name} ${source})
  # Only the folders the target includes, so the instrumented build skips libraries no target runs.
  orvelo_included_folders(included "${source}")
  set(uses "")
  foreach(folder IN LISTS included)
    orvelo_layer_target(target "${folder}")
    if(TARGET ${target})
      list(APPEND uses ${target})
    endif()
  endforeach()
  target_link_libraries(fuzz_${name} PRIVATE ${uses})
  target_include_directories(fuzz_${name} PRIVATE "${PROJECT_SOURCE_DIR}/tests")
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  orvelo_apply_flags(fuzz_${name})
endfunction()

function(orvelo_add_fuzz_targets)
  file(GLOB targets CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/fuzz/*.cpp")
  foreach(source IN LISTS targets)
    orvelo_add_fuzz_target("${source}")
  endforeach()
endfunction()
