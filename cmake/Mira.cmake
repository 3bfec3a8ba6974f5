# Build helpers shared by every area.
#
# mira_library(NAME name INCLUDE_AS path [DEPS ...] [PRIVATE_DEPS ...] [SYSTEM_LIBS ...])
#   A static library from the *.cpp/*.c files of the calling folder (recursively when RECURSE is
#   given). Its headers are reachable as "<path>/Header.h" only by the library itself and by targets
#   that link it: each library gets a private include root holding a single link to its own folder,
#   so including a header of a layer that is not a dependency fails to compile.
#   Tests are picked up from the mirrored folder under tests/: *Test.cpp become <name>_tests,
#   *CorpusTest.cpp become <name>_corpus_tests (label "corpus").
#   TEST_DEPS adds libraries to the test binaries only; TEST_EXCLUDE drops test files matching its
#   patterns (the mirrored folders of libraries nested in this one).

# lld links the test binaries in half the processor time of the default linker, which counts on a
# small machine building every test.
include(CheckLinkerFlag)
check_linker_flag(CXX "-fuse-ld=lld" MIRA_HAVE_LLD)
if(MIRA_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# __FILE__ names a source by its path in the tree, wherever the tree lies: a unity batch includes its
# files by their absolute path, and the messages of the consistency checks (and with them the
# objects) would otherwise differ from one checkout to the next, so that a fresh clone's build
# missed the compiler cache that another checkout filled.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

set(MIRA_WARNINGS -Wall -Wextra)
if(MIRA_WERROR)
  list(APPEND MIRA_WARNINGS -Werror)
endif()

if(MIRA_SANITIZE)
  # GCC's -Wmaybe-uninitialized, -Wstringop-overflow and -Warray-bounds give false positives in
  # library headers (<regex>, <variant>, std::fill over vectors) once sanitizer instrumentation
  # changes inlining; the Release build keeps the warnings.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    list(APPEND MIRA_WARNINGS -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-array-bounds)
  endif()
  string(REPLACE ";" "," _mira_san "${MIRA_SANITIZE}")
  # The instrumentation is given to each area's folder by the top-level list (see
  # MIRA_SANITIZE_SCOPE); only the options every object shares are set here.
  set(MIRA_SANITIZE_FLAGS -fsanitize=${_mira_san} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # Address checks alone, for the areas the "engine" scope does not give the undefined-behaviour
  # checks (see MIRA_SANITIZE_SCOPE).
  set(_mira_memory ${MIRA_SANITIZE})
  list(REMOVE_ITEM _mira_memory undefined)
  string(REPLACE ";" "," _mira_memory "${_mira_memory}")
  if(_mira_memory)
    set(MIRA_MEMORY_SANITIZE_FLAGS -fsanitize=${_mira_memory} -fno-omit-frame-pointer)
  endif()
  add_compile_options(-fno-omit-frame-pointer)
  # Every program of a sanitizer build carries the sanitizer's runtime (its allocator, its shadow
  # memory), also where a source is compiled without checks: sources that depend on that say so by
  # this, not by their own compiler's flags.
  add_compile_definitions(MIRA_SANITIZED_PROGRAMS=1)
  # The undefined-behaviour checks keep a record of every checked place in the program's data, and
  # a position-independent program carries a relocation for each of its pointers: a quarter of
  # each test program's size, some five gigabytes over the tree's programs. Programs at a fixed
  # address carry none, and the address checks work the same there.
  if(MIRA_SANITIZE MATCHES "address|undefined")
    add_link_options(-no-pie)
  endif()
  # Line tables are all a sanitizer report needs; full debug information of the instrumented code
  # costs a third of the build.
  add_compile_options(-g1)
  # Where every area is instrumented, each test program carries the whole stack's line tables: kept
  # compressed in the programs (the reports and gdb read them as they are), they take a fifth less
  # of the disk, some 3.5 of the build's 16 GB, for about a second of linking each.
  if(MIRA_SANITIZE MATCHES "address|undefined" AND MIRA_SANITIZE_SCOPE STREQUAL "all")
    check_linker_flag(CXX "-Wl,--compress-debug-sections=zlib" MIRA_HAVE_COMPRESSED_DEBUG)
    if(MIRA_HAVE_COMPRESSED_DEBUG)
      add_link_options(-Wl,--compress-debug-sections=zlib)
    endif()
  endif()
  # The sanitizers' own advice: -O1 keeps reports exact and compiles the instrumented code in two
  # thirds of the time -O2 takes; the checks are the same.
  add_compile_options(-O1)
  add_link_options(-fsanitize=${_mira_san})
endif()

if(MIRA_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(_mira_stage_includes target include_as dir)
  set(stage ${CMAKE_BINARY_DIR}/include-stage/${target})
  get_filename_component(parent ${stage}/${include_as} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  # A link left by an earlier layout (the directory moved) is pointed at the directory's place now.
  set(link ${stage}/${include_as})
  if(IS_SYMLINK ${link})
    file(READ_SYMLINK ${link} current)
    if(NOT current STREQUAL dir)
      file(REMOVE ${link})
    endif()
  endif()
  if(NOT EXISTS ${link})
    file(CREATE_LINK ${dir} ${link} SYMBOLIC)
  endif()
  target_include_directories(${target} PUBLIC ${stage})
endfunction()

function(mira_library)
  cmake_parse_arguments(A "RECURSE" "NAME;INCLUDE_AS" "DEPS;PRIVATE_DEPS;SYSTEM_LIBS;TEST_DEPS;EXCLUDE;TEST_EXCLUDE" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  endif()
  list(FILTER srcs EXCLUDE REGEX "/fuzz/")
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  add_library(${A_NAME} STATIC ${srcs})
  target_compile_options(${A_NAME} PRIVATE ${MIRA_WARNINGS})
  _mira_stage_includes(${A_NAME} ${A_INCLUDE_AS} ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_DEPS)
    target_link_libraries(${A_NAME} PUBLIC ${A_DEPS})
  endif()
  if(A_PRIVATE_DEPS)
    target_link_libraries(${A_NAME} PRIVATE ${A_PRIVATE_DEPS})
  endif()
  if(A_SYSTEM_LIBS)
    target_link_libraries(${A_NAME} PRIVATE ${A_SYSTEM_LIBS})
  endif()

  if(MIRA_TESTS)
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set(tdir ${CMAKE_SOURCE_DIR}/tests/${rel})
    if(EXISTS ${tdir})
      file(GLOB_RECURSE all_tests CONFIGURE_DEPENDS ${tdir}/*Test.cpp)
      foreach(ex IN LISTS A_TEST_EXCLUDE)
        list(FILTER all_tests EXCLUDE REGEX "${ex}")
      endforeach()
      set(unit ${all_tests})
      list(FILTER unit EXCLUDE REGEX "CorpusTest\\.cpp$")
      set(corpus ${all_tests})
      list(FILTER corpus INCLUDE REGEX "CorpusTest\\.cpp$")
      if(unit)
        mira_test_binary(${A_NAME}_tests "unit" "${unit}" ${A_NAME} ${A_TEST_DEPS})
      endif()
      if(corpus)
        mira_test_binary(${A_NAME}_corpus_tests "corpus" "${corpus}" ${A_NAME} ${A_TEST_DEPS})
      endif()
    endif()
  endif()
endfunction()

# Test code is compiled with light optimisation: the code under test keeps the build's own level,
# and the test sources (assertion macros, JSON from the reference tools) build in half the time.
set(MIRA_TEST_OPTIMIZE $<$<NOT:$<CONFIG:Debug>>:-O1>)
# In sanitizer builds the test sources keep the address checks but not the undefined-behaviour
# checks, which the code under test keeps: instrumenting the assertion macros and JSON templates
# for undefined behaviour costs as much again as compiling them.
# (In the "engine" scope of MIRA_SANITIZE_SCOPE the test sources have no checks at all.)
if(MIRA_SANITIZE MATCHES "undefined" AND MIRA_SANITIZE_SCOPE STREQUAL "all")
  list(APPEND MIRA_TEST_OPTIMIZE -fno-sanitize=undefined)
endif()
# Checking the scope of every assertion's temporaries is a fifth of a test file's compile time and
# guards only the test's own code.
if(MIRA_SANITIZE MATCHES "address" AND MIRA_SANITIZE_SCOPE STREQUAL "all")
  list(APPEND MIRA_TEST_OPTIMIZE -fno-sanitize-address-use-after-scope)
endif()
# GCC 12 sees out-of-bounds copies in std::string's inlined code of long test strings (its known false
# positive, which the sanitizer builds already silence everywhere).
list(APPEND MIRA_TEST_OPTIMIZE $<$<CXX_COMPILER_ID:GNU>:-Wno-array-bounds> $<$<CXX_COMPILER_ID:GNU>:-Wno-stringop-overflow>)

# MIRA_SANITIZE_SCOPE says what a sanitizer build instruments.
# - "all": every area and the test sources (the test sources without the undefined-behaviour and
#   use-after-scope checks, see MIRA_TEST_OPTIMIZE).
# - "engine", for a small machine that must build and test the tree in its time: the areas whose
#   memory safety the tests check keep the address checks (the engine, the document layer, the
#   reader core, file hand-overs, the services and network code, the command line); the parsers and
#   decoders of core/ and external/ keep the undefined-behaviour checks as well; the screen layers
#   of MIRA_SCREEN_AREAS (views, controls and screens, made of platform objects) and the test
#   sources themselves are built plain. Every test still runs, linked with the sanitizers' runtime.
set(MIRA_SCREEN_AREAS
  platform/graphics platform/uikit platform/gles platform/window platform/testing
  BuildingBlocks delegateblocks RODEdurav/source src/iOS/app)

# The test sources' own checks: none in the "engine" scope.
set(MIRA_TEST_SANITIZE_FLAGS "")
if(MIRA_SANITIZE AND MIRA_SANITIZE_SCOPE STREQUAL "all")
  set(MIRA_TEST_SANITIZE_FLAGS ${MIRA_SANITIZE_FLAGS})
elseif(MIRA_SANITIZE)
  # Line tables serve the reports of instrumented code only. Unoptimised test code builds in two
  # thirds of the time; the code under test keeps its level.
  list(APPEND MIRA_TEST_OPTIMIZE -g0 -O0)
endif()

# The test framework and the standard headers the tests use, precompiled once and reused by every
# test binary. The test sources share the header, so they are compiled with its options (also in
# areas whose own options differ).
# With MIRA_TEST_PCH=OFF each test source parses the headers itself: the precompiled header holds
# the absolute paths of the folder it was made in, so that the compiler cache never serves a test
# object compiled in another checkout (a small machine's CI, in a fresh clone after the session, sets
# it off).
function(_mira_test_precompiled)
  if(NOT MIRA_TEST_PCH)
    return()
  endif()
  add_library(mira_test_pch OBJECT ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.cpp)
  set_target_properties(mira_test_pch PROPERTIES COMPILE_OPTIONS "${MIRA_BASE_COMPILE_OPTIONS};${MIRA_TEST_SANITIZE_FLAGS}")
  target_compile_options(mira_test_pch PRIVATE ${MIRA_WARNINGS} ${MIRA_TEST_OPTIMIZE})
  target_link_libraries(mira_test_pch PRIVATE GTest::gtest)
  target_precompile_headers(mira_test_pch PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/TestPrecompiled.h)
  # A single source: a batch of one would only rename it.
  set_target_properties(mira_test_pch PROPERTIES UNITY_BUILD OFF)
endfunction()

# Called in the top-level folder before each area is added: the area's folder (and every target
# in it) starts from these options.
macro(mira_area_sanitizing area)
  set(_mira_area_flags "")
  if(MIRA_SANITIZE)
    set(_mira_area_flags ${MIRA_SANITIZE_FLAGS})
    if(MIRA_SANITIZE_SCOPE STREQUAL "engine")
      if("${area}" IN_LIST MIRA_SCREEN_AREAS)
        set(_mira_area_flags "")
      elseif(NOT "${area}" MATCHES "^(core|external)/")
        set(_mira_area_flags ${MIRA_MEMORY_SANITIZE_FLAGS})
      endif()
    endif()
  endif()
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY COMPILE_OPTIONS ${MIRA_BASE_COMPILE_OPTIONS} ${_mira_area_flags})
endmacro()

# Unit-test programs whose tests each need a process of their own (see mira_test_binary).
set(MIRA_UNSHARDED_TEST_PROGRAMS services_tests forms_ui_tests)

function(mira_test_binary name label sources)
  add_executable(${name} ${sources})
  # The test sources take the shared header's options, whatever their area's are.
  set_target_properties(${name} PROPERTIES COMPILE_OPTIONS "${MIRA_BASE_COMPILE_OPTIONS};${MIRA_TEST_SANITIZE_FLAGS}")
  target_compile_options(${name} PRIVATE ${MIRA_WARNINGS} ${MIRA_TEST_OPTIMIZE})
  if(MIRA_TEST_PCH)
    target_precompile_headers(${name} REUSE_FROM mira_test_pch)
  endif()
  target_link_libraries(${name} PRIVATE mira_test_home ${ARGN} mira_testkit GTest::gtest GTest::gmock GTest::gtest_main)
  # Each build tree's tests write their scratch files in a folder of their own, so two trees tested
  # at once on one machine do not overwrite each other's reference images.
  set(tmp ${CMAKE_BINARY_DIR}/test-tmp)
  file(MAKE_DIRECTORY ${tmp})
  # MIRA_TEST_SHARDS > 0 (a small machine's CI): a unit-test program is registered as that many
  # entries, each running its share of the tests in one process (gtest's sharding), since starting
  # a sanitizer-built process for each of a few thousand short tests costs more than the tests
  # themselves. Such a program is never listed at test time. A corpus test stays an entry of its
  # own: one of them can outlast a whole shard, and alone it leaves the other core to the rest.
  # A program whose tests each start mira processes of their own (MIRA_TEST_UNSHARDED, set by the
  # caller) gains nothing from sharing one process, and its window tests must run alone: its tests
  # stay entries of their own.
  # The programs of MIRA_UNSHARDED_TEST_PROGRAMS stay entries of their own too: their tests share
  # state of the process (a reference server started once, the keyboard of the app), so that in one
  # process a test sees what the one before it left.
  if(MIRA_TEST_SHARDS GREATER 0 AND NOT label STREQUAL "corpus" AND NOT MIRA_TEST_UNSHARDED
     AND NOT name IN_LIST MIRA_UNSHARDED_TEST_PROGRAMS)
    math(EXPR last "${MIRA_TEST_SHARDS} - 1")
    foreach(i RANGE ${last})
      math(EXPR n "${i} + 1")
      set(entry "${name}/shard-${n}-of-${MIRA_TEST_SHARDS}")
      add_test(NAME ${entry} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${entry} PROPERTIES LABELS ${label} TIMEOUT 1800
                           ENVIRONMENT "TEST_TMPDIR=${tmp}/;GTEST_TOTAL_SHARDS=${MIRA_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endforeach()
    return()
  endif()
  # The corpus comparisons are the longest entries: started first, so that the short ones fill
  # the cores at the end of a parallel run (until a run has timed them, ctest orders by this cost).
  set(cost 0)
  if(label STREQUAL "corpus")
    set(cost 100)
  endif()
  # A program whose tests drive the program in its window (MIRA_WINDOW_TESTS, a gtest filter, set
  # by the caller) lists those apart: they run one at a time, each with a few cores to itself. A
  # window answers on the real clock, and a machine loaded by a parallel run (a sanitizer-built
  # program most of all) is slower than a person's press or pause; run alone, they pass. They are
  # started first, so that their one-at-a-time run overlaps the rest of the suite. Their one label
  # is "window": the test discovery passes properties on unquoted, so a list of labels would be
  # split into stray properties (and the lock, cost and cores lost with them).
  if(MIRA_WINDOW_TESTS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${MIRA_WINDOW_TESTS}"
                         PROPERTIES LABELS ${label} TIMEOUT 900 COST ${cost} ENVIRONMENT "TEST_TMPDIR=${tmp}/")
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${MIRA_WINDOW_TESTS}"
                         PROPERTIES LABELS window TIMEOUT 900 COST 1000 RESOURCE_LOCK mira-window PROCESSORS 4
                                    ENVIRONMENT "TEST_TMPDIR=${tmp}/")
    return()
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES LABELS ${label} TIMEOUT 900 COST ${cost} ENVIRONMENT "TEST_TMPDIR=${tmp}/")
endfunction()

# mira_fuzzer(NAME name SOURCES ... LIBS ...): a libFuzzer target, built with MIRA_FUZZ=ON under clang.
function(mira_fuzzer)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT MIRA_FUZZ)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_compile_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${A_NAME} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS})
endfunction()

# mira_benchmark(NAME name SOURCES ... LIBS ...): a Google Benchmark target, built with MIRA_BENCH=ON.
function(mira_benchmark)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT MIRA_BENCH)
    return()
  endif()
  add_executable(${A_NAME} ${A_SOURCES})
  target_link_libraries(${A_NAME} PRIVATE ${A_LIBS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# Marks the files of cmake/UnityAlone.cmake to be compiled on their own in whichever target lists
# them. Called once every area has added its targets.
function(mira_unity_exclusions)
  if(NOT MIRA_UNITY)
    return()
  endif()
  include(${CMAKE_SOURCE_DIR}/cmake/UnityAlone.cmake)
  set(alone "")
  foreach(f IN LISTS MIRA_UNITY_ALONE)
    list(APPEND alone ${CMAKE_SOURCE_DIR}/${f})
  endforeach()
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(srcs ${t} SOURCES)
      if(NOT srcs)
        continue()
      endif()
      foreach(s IN LISTS srcs)
        if(NOT IS_ABSOLUTE ${s})
          set(s ${dir}/${s})
        endif()
        if(s IN_LIST alone)
          set_source_files_properties(${s} TARGET_DIRECTORY ${t} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
      endforeach()
    endforeach()
  endwhile()
endfunction()
