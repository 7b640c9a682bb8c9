# Build conventions shared by every folder.
include(GoogleTest)

if(TESK_SANITIZE)
  add_compile_options(-fsanitize=${TESK_SANITIZE} -fno-omit-frame-pointer)
  if(TESK_SANITIZE MATCHES "thread")
    # Function multiversioning resolves through ifuncs, which run before the thread
    # sanitizer's runtime is up; such builds take the baseline code.
    add_compile_definitions(TESK_NO_MULTIVERSIONING)
  endif()
  add_link_options(-fsanitize=${TESK_SANITIZE})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # As with GCC, one shared runtime for the program and every module it loads: the data
    # sources and the filter are linked with every symbol resolved. Programs find it by their
    # run path; a module finds it already loaded, so its own run path stays as installed.
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-resource-dir
                    OUTPUT_VARIABLE resource_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    add_link_options(-shared-libsan)
    string(APPEND CMAKE_EXE_LINKER_FLAGS " -Wl,-rpath,${resource_dir}/lib/linux")
    if(TESK_SANITIZE MATCHES "undefined")
      # The driver exports are found by name and called through the C signatures each
      # consumer declares with its own (layout-identical) records; GCC has no such check.
      add_compile_options(-fno-sanitize=function)
    endif()
  endif()
  if(TESK_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

# lld links the large sanitized test programs faster than the default linker; every tree
# takes it where it is installed, except the fuzz tree: there the multiversioned functions'
# resolvers sit in programs with the static sanitizer runtime, and lld's order of their
# relocations makes them run before the addresses they call are relocated.
find_program(TESK_LLD ld.lld)
if(TESK_LLD AND NOT TESK_FUZZ)
  add_link_options(-fuse-ld=lld)
endif()

if(TESK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TESK_FUZZ needs clang (configure with CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(tesk_fuzz_targets)
endif()

if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  # clang checks the annotated locking while it compiles (-Werror makes a break fatal).
  # Test, benchmark and fuzz code holds the locks through unannotated standard guards and
  # is left out (tesk_no_lock_analysis).
  add_compile_options(-Wthread-safety)
endif()
# tesk_hot_code(<target>...): the frame path (the simulated sensor, the drivers' pipelines)
# runs under every test that streams. The unoptimised sanitizer tree compiles it -O1, which
# keeps every sanitizer check and cuts the processor time those tests take.
function(tesk_hot_code)
  if(TESK_SANITIZE AND CMAKE_BUILD_TYPE STREQUAL "Debug")
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -O1)
    endforeach()
  endif()
endfunction()

function(tesk_no_lock_analysis target)
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:Clang>:-Wno-thread-safety>)
endfunction()

find_package(GTest REQUIRED)
# Every test program with concurrency tests, for the ThreadSanitizer build.
add_custom_target(tesk_concurrency_tests)
if(TESK_BENCH)
  find_package(benchmark REQUIRED)
endif()
# The program is a Qt program: a tree without Qt is not one we can build.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)

# tesk_expose(<target> <PUBLIC|PRIVATE|INTERFACE> <folder> [RECURSE]): gives the target an
# include folder that holds only <folder>'s own headers, under their path from the source
# root, so that `#include "imaging/planar_image.h"` works in whatever links the target and
# no other folder of the tree can be reached. RECURSE takes the headers of the subfolders
# too (test support). The links follow the headers at each configure; the globs below run
# again when a header comes or goes.
function(tesk_expose target scope folder)
  cmake_parse_arguments(E "RECURSE" "" "" ${ARGN})
  get_filename_component(folder ${folder} ABSOLUTE)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${folder})
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  if(E_RECURSE)
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
  else()
    file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${folder} ${folder}/*.h)
  endif()
  # Links of headers that are gone would still be found.
  file(GLOB_RECURSE stale LIST_DIRECTORIES false RELATIVE ${root}/${rel} ${root}/${rel}/*.h)
  foreach(h IN LISTS stale)
    if(NOT h IN_LIST headers AND (E_RECURSE OR NOT h MATCHES "/"))
      file(REMOVE ${root}/${rel}/${h})
    endif()
  endforeach()
  foreach(h IN LISTS headers)
    get_filename_component(dir ${root}/${rel}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${folder}/${h} ${root}/${rel}/${h} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# tesk_path_definitions(<target> NAME="value"...): definitions that carry absolute paths of
# this tree go only to the target's sources that use them (directly or through a header of
# the target's folder; a file that names one elsewhere fails to compile, never silently), so
# that every other file compiles alike in any clone of the tree and
# is found in the compiler cache.
function(tesk_path_definitions target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  file(GLOB_RECURSE headers ${dir}/*.h)
  foreach(def IN LISTS ARGN)
    string(REGEX MATCH "^[A-Za-z_][A-Za-z_0-9]*" name "${def}")
    set(mentions "${name}")
    foreach(h IN LISTS headers)
      file(STRINGS ${h} hit REGEX "${name}")
      if(hit)
        get_filename_component(base ${h} NAME)
        string(REPLACE "." "\\." base "${base}")
        list(APPEND mentions "${base}")
      endif()
    endforeach()
    list(JOIN mentions "|" pattern)
    set(users "")
    foreach(src IN LISTS sources)
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} OUTPUT_VARIABLE file)
      if(file MATCHES "\\.(c|cpp)$" AND EXISTS ${file})
        file(STRINGS ${file} hit REGEX "${pattern}")
        if(hit)
          list(APPEND users ${file})
        endif()
      endif()
    endforeach()
    if(users)
      set_property(SOURCE ${users} TARGET_DIRECTORY ${target} APPEND PROPERTY COMPILE_DEFINITIONS "${def}")
    endif()
  endforeach()
endfunction()

# Sanitizer options are compiled into each test program (platform/testing/sanitizer_options.cpp);
# the environment carries only what needs no list.
set(TESK_TEST_ENV "QT_QPA_PLATFORM=offscreen")

# With TESK_TEST_SHARDS, a test program runs its tests in a few processes of about eight
# tests each (GoogleTest's sharding) instead of one process per test: under the sanitizers
# a process costs a third of a second to start and end, more than most tests. CI turns it
# on; a developer's tree keeps a CTest test per test, to pick one by name.
option(TESK_TEST_SHARDS "Run each test program's tests in shards, not a process per test" OFF)

# The sanitizer settings and the private folders of every test process (linked whole into
# each test program), compiled once for all of them.
if(TESK_TESTS AND NOT TESK_FUZZ)
  add_library(tesk_test_process OBJECT ${PROJECT_SOURCE_DIR}/platform/testing/sanitizer_options.cpp
              ${PROJECT_SOURCE_DIR}/platform/testing/test_process.cpp)
  target_link_libraries(tesk_test_process PRIVATE tesk_testing GTest::gtest)
  # The path goes to the one file that uses it (see tesk_path_definitions).
  set_property(SOURCE ${PROJECT_SOURCE_DIR}/platform/testing/sanitizer_options.cpp APPEND PROPERTY
               COMPILE_DEFINITIONS TESK_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  tesk_no_lock_analysis(tesk_test_process)
endif()

# With TESK_UNITY_TESTS, the sources of a test program are compiled a few at a time, each
# batch as one file: the optimised tree's compiler then reads the test framework's, Qt's
# and OpenCV's headers, and optimises the inline code they bring, once a batch instead of
# once a file. That tree is built whole, not edited in (CI builds and runs its tests), so it
# takes them so by default; CI's sanitizer tree too, for its build is on the suite's critical path. A
# developer's tree keeps a file a unit (an edit recompiles that file alone). A test source
# that cannot share a unit is named in TESK_UNITY_ALONE below (or sets the source property
# SKIP_UNITY_BUILD_INCLUSION); one with definitions of its own shares only with sources that
# have the same.
if(CMAKE_BUILD_TYPE STREQUAL "Release")
  set(unity_default ON)
else()
  set(unity_default OFF)
endif()
option(TESK_UNITY_TESTS "Compile each test program's sources in batches" ${unity_default})
set(TESK_UNITY_BATCH 8 CACHE STRING "Test sources in one batch of TESK_UNITY_TESTS")
# Test sources that each stay a unit of their own, by their path from the source root: their
# file-local names clash with another test file's, or they name the test framework's
# `testing::` from inside our own namespace, where a batch may have declared ours; or they
# replace the global operator new and delete, whose bodies no caller may see (inlined, the
# optimiser pairs a visible free() with the library's operator new, and valgrind reports
# every such pair as a mismatched free).
set(TESK_UNITY_ALONE
    annotation/tests/draw_obj_test.cpp
    annotation/tests/draw_text_test.cpp
    camera/tests/camera_frame_test.cpp
    capture_filter/tests/registration_test.cpp
    drivers/tests/flat_field_test.cpp
    drivers/tests/quor_controls_test.cpp
    imaging/fieldgroup/tests/pixelwise_test.cpp
    imaging/tests/largest_allocation.cpp
    shell/app/tests/command_path_test.cpp
    shell/app/tests/exit_test.cpp
    shell/app/tests/file_open_test.cpp
    shell/document/tests/view_mouse_test.cpp
    usb/tests/support/emulated_usb.cpp)

# tesk_unity_batches(<target> <test source>...): replaces the target's test sources with
# batches that include them; sources with the same definitions of their own (the paths of
# tesk_path_definitions) share batches that have those definitions. The batches name each
# source by its path from the batch, so that a clone in another folder writes the same text
# and finds them in the compiler cache.
function(tesk_unity_batches target)
  get_target_property(dir ${target} SOURCE_DIR)
  get_target_property(bin ${target} BINARY_DIR)
  get_target_property(sources ${target} SOURCES)
  set(unity_dir ${bin}/${target}_unity)
  set(keys "")
  set(batched "")
  foreach(src IN LISTS ARGN)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE file)
    if(NOT file MATCHES "\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH from_root ${PROJECT_SOURCE_DIR} ${file})
    set(alone FALSE)
    if(from_root IN_LIST TESK_UNITY_ALONE)
      set(alone TRUE)
    endif()
    foreach(property COMPILE_OPTIONS COMPILE_FLAGS INCLUDE_DIRECTORIES SKIP_UNITY_BUILD_INCLUSION)
      get_source_file_property(value ${file} TARGET_DIRECTORY ${target} ${property})
      if(value)
        set(alone TRUE)
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    get_source_file_property(defs ${file} TARGET_DIRECTORY ${target} COMPILE_DEFINITIONS)
    if(NOT defs)
      set(defs "")
    endif()
    # A list of definitions is one entry of the list of keys (never an empty one).
    string(REPLACE ";" "," key "defs:${defs}")
    list(FIND keys "${key}" group)
    if(group EQUAL -1)
      list(LENGTH keys group)
      list(APPEND keys "${key}")
      set(group_${group} "")
      set(defs_${group} "${defs}")
    endif()
    list(APPEND group_${group} ${file})
    list(APPEND batched ${file})
  endforeach()
  set(units "")
  list(LENGTH keys groups)
  set(number 0)
  foreach(group RANGE ${groups})
    list(LENGTH group_${group} count)
    if(count LESS 2)
      continue()  # a source alone stays as it is
    endif()
    # Batches of about TESK_UNITY_BATCH sources, as even as the count allows.
    math(EXPR batches "(${count} + ${TESK_UNITY_BATCH} - 1) / ${TESK_UNITY_BATCH}")
    set(index 0)
    foreach(b RANGE 1 ${batches})
      math(EXPR end "(${count} * ${b}) / ${batches}")
      math(EXPR number "${number} + 1")
      set(text "// Generated by tesk_unity_batches: test sources of ${target} compiled as one unit.\n")
      while(index LESS end)
        list(GET group_${group} ${index} file)
        file(RELATIVE_PATH rel ${unity_dir} ${file})
        string(APPEND text "#include \"${rel}\"\n")
        math(EXPR index "${index} + 1")
      endwhile()
      set(unit ${unity_dir}/batch_${number}.cpp)
      set(old "")
      if(EXISTS ${unit})
        file(READ ${unit} old)
      endif()
      if(NOT old STREQUAL text)
        file(WRITE ${unit} "${text}")
      endif()
      if(defs_${group})
        set_property(SOURCE ${unit} TARGET_DIRECTORY ${target} PROPERTY COMPILE_DEFINITIONS "${defs_${group}}")
      endif()
      list(APPEND units ${unit})
    endforeach()
  endforeach()
  if(NOT units)
    return()
  endif()
  set(kept "")
  foreach(src IN LISTS sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE file)
    list(FIND batched ${file} at)
    if(at EQUAL -1)
      list(APPEND kept ${src})
    else()
      # Only sources in a batch of two or more leave the list.
      set(in_unit FALSE)
      foreach(group RANGE ${groups})
        list(LENGTH group_${group} count)
        if(count GREATER 1 AND file IN_LIST group_${group})
          set(in_unit TRUE)
        endif()
      endforeach()
      if(NOT in_unit)
        list(APPEND kept ${src})
      endif()
    endif()
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${units})
endfunction()

# tesk_add_test(NAME <exe> SOURCES ... LIBS ... [QT] [ISOLATED] [LABELS ...] [TIMEOUT s])
# One executable; every test in it becomes its own CTest test (or a shard of them, above).
# QT gives a main that creates the application object on the offscreen platform. ISOLATED
# keeps a process per test also in shards: tests that start the whole program each.
function(tesk_add_test)
  cmake_parse_arguments(T "QT;ISOLATED" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(TESK_FUZZ OR NOT TESK_TESTS OR NOT T_SOURCES)
    return()
  endif()
  if(NOT T_TIMEOUT)
    # A hang guard, not a speed limit: a hundred killed saves under a sanitizer take
    # minutes when every core is busy with other work.
    set(T_TIMEOUT 600)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  # What an optimised tree's tests test, the production code, is optimised in its libraries;
  # a test's own code is calls and comparisons, and -O3 of it and of the inline code of the
  # test framework, Qt and OpenCV was about half of that tree's build (-O1: a third less).
  target_compile_options(${T_NAME} PRIVATE $<$<CONFIG:Release>:-O1>)
  tesk_path_definitions(${T_NAME} TESK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} tesk_test_process tesk_testing GTest::gtest GTest::gmock)
  if(TESK_UNITY_TESTS)
    # At the end of the configuration, when every folder has set the definitions of its
    # test sources: a source with definitions of its own stays alone.
    # (A deferred call reads its arguments when it runs: they are written in here now.)
    cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${PROJECT_SOURCE_DIR}]]
                              CALL tesk_unity_batches [[${T_NAME}]] [[${T_SOURCES}]])")
  endif()
  tesk_no_lock_analysis(${T_NAME})
  # The support headers of the folder's tests, by their path from the source root.
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    tesk_expose(${T_NAME} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests RECURSE)
  endif()
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE tesk_qt_test_main)
  else()
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  if("concurrency" IN_LIST T_LABELS)
    add_dependencies(tesk_concurrency_tests ${T_NAME})
  endif()
  if(TESK_TEST_SHARDS AND NOT T_ISOLATED)
    tesk_add_test_shards(${T_NAME} "${T_SOURCES}" ${T_TIMEOUT} "${T_LABELS}")
    return()
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "${TESK_TEST_ENV}" TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
endfunction()

# The shards of one test program: about eight of its tests each, counted from the test
# macros of its sources (a parameterised test counts once). A shard's hang guard is the
# tests' own times the tests it holds, at most half an hour.
function(tesk_add_test_shards name sources timeout labels)
  set(count 0)
  foreach(src IN LISTS sources)
    file(STRINGS ${src} hits REGEX "^(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\\(")
    list(LENGTH hits n)
    math(EXPR count "${count} + ${n}")
  endforeach()
  math(EXPR shards "(${count} + 7) / 8")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  math(EXPR guard "${timeout} * 8")
  if(guard GREATER 1800)
    set(guard 1800)
  endif()
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    add_test(NAME ${name}.${number}of${shards} COMMAND ${name})
    set_tests_properties(${name}.${number}of${shards} PROPERTIES
      ENVIRONMENT "${TESK_TEST_ENV};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      TIMEOUT ${guard} LABELS "${labels}")
  endforeach()
endfunction()

# tesk_add_test_helper(NAME <exe> SOURCES ... [LIBS ...]): a program the tests start as a
# child process, with the tests' sanitizer settings compiled in.
function(tesk_add_test_helper)
  cmake_parse_arguments(H "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(TESK_FUZZ OR NOT TESK_TESTS)
    return()
  endif()
  add_executable(${H_NAME} ${H_SOURCES} ${PROJECT_SOURCE_DIR}/platform/testing/sanitizer_options.cpp)
  target_compile_definitions(${H_NAME} PRIVATE
    TESK_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  target_link_libraries(${H_NAME} PRIVATE ${H_LIBS})
  tesk_no_lock_analysis(${H_NAME})
endfunction()

# tesk_add_bench(NAME <exe> SOURCES ... LIBS ...): Google Benchmark with the ratio reporter.
function(tesk_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TESK_BENCH OR TESK_FUZZ OR NOT B_SOURCES)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} tesk_bench_main benchmark::benchmark)
  tesk_no_lock_analysis(${B_NAME})
endfunction()

# tesk_add_fuzz(NAME <exe> SOURCE <file> LIBS ... CORPUS <dir>)
# Built only in the clang fuzz build; CTest runs each target over its seed corpus and then
# a short bounded, seeded exploration.
function(tesk_add_fuzz)
  cmake_parse_arguments(F "" "NAME;SOURCE;CORPUS" "LIBS" ${ARGN})
  if(NOT TESK_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCE} ${PROJECT_SOURCE_DIR}/platform/testing/sanitizer_options.cpp)
  tesk_path_definitions(${F_NAME} TESK_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  tesk_no_lock_analysis(${F_NAME})
  add_dependencies(tesk_fuzz_targets ${F_NAME})
  # New inputs go to a scratch folder in the build tree, never into the seed corpus.
  set(scratch ${CMAKE_CURRENT_BINARY_DIR}/fuzz-found/${F_NAME})
  file(MAKE_DIRECTORY ${scratch})
  # A target whose every run costs a process sets TESK_FUZZ_RUNS_<name> lower.
  set(runs 20000)
  if(DEFINED TESK_FUZZ_RUNS_${F_NAME})
    set(runs ${TESK_FUZZ_RUNS_${F_NAME}})
  endif()
  add_test(NAME fuzz.${F_NAME}
    COMMAND ${F_NAME} -seed=1 -runs=${runs} -max_len=65536 -rss_limit_mb=2048 ${scratch} ${F_CORPUS})
  set_tests_properties(fuzz.${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 300
    ENVIRONMENT "${TESK_TEST_ENV}")
endfunction()

# tesk_module(NAME <lib> DIR <folder> [SHARED] LIBS ... [QT_TESTS] [ISOLATED_TESTS]
#             [FUZZ_LIBS ...]):
# a library from the folder's sources, its tests from tests/*.cpp and benchmarks from
# bench/*.cpp; its fuzz targets (fuzz/*.cpp) link the library, or FUZZ_LIBS where they read
# only a part of it that stands alone. Sources are globbed so that work in one folder never
# edits another's list.
function(tesk_module)
  cmake_parse_arguments(M "QT_TESTS;ISOLATED_TESTS" "NAME;DIR" "LIBS;TEST_LIBS;BENCH_LIBS;EXCLUDE;FUZZ_LIBS" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB srcs CONFIGURE_DEPENDS ${M_DIR}/*.cpp ${M_DIR}/*.h)
  foreach(ex IN LISTS M_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    message(STATUS "${M_NAME}: no sources yet")
    return()
  endif()
  add_library(${M_NAME} STATIC ${srcs})
  tesk_expose(${M_NAME} PUBLIC ${M_DIR})
  target_link_libraries(${M_NAME} PUBLIC ${M_LIBS})
  file(GLOB tests CONFIGURE_DEPENDS ${M_DIR}/tests/*.cpp)
  set(kind "")
  if(M_QT_TESTS)
    list(APPEND kind QT)
  endif()
  if(M_ISOLATED_TESTS)
    list(APPEND kind ISOLATED)
  endif()
  tesk_add_test(NAME ${M_NAME}_tests SOURCES ${tests} LIBS ${M_NAME} ${M_TEST_LIBS} ${kind})
  file(GLOB benches CONFIGURE_DEPENDS ${M_DIR}/bench/*.cpp)
  tesk_add_bench(NAME ${M_NAME}_bench SOURCES ${benches} LIBS ${M_NAME} ${M_BENCH_LIBS})
  file(GLOB fuzzers CONFIGURE_DEPENDS ${M_DIR}/fuzz/*.cpp)
  set(fuzz_libs ${M_NAME})
  if(M_FUZZ_LIBS)
    set(fuzz_libs ${M_FUZZ_LIBS})
  endif()
  foreach(f IN LISTS fuzzers)
    get_filename_component(stem ${f} NAME_WE)
    tesk_add_fuzz(NAME ${M_NAME}_${stem} SOURCE ${f} LIBS ${fuzz_libs}
                  CORPUS ${M_DIR}/fuzz/corpus/${stem})
  endforeach()
endfunction()
