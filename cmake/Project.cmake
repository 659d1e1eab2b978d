# Helpers that give every folder of the layout the same shape:
#   <folder>/*.cpp, <folder>/<kind>/*.cpp   the folder's library
#   <folder>/tests/*_test.cpp one test program each, labelled with the folder
#   <folder>/bench/*_bench.cpp one benchmark program each
#   <folder>/fuzz/*_fuzz.cpp  one libFuzzer target each, seeds in fuzz/corpus/<name>/

add_custom_target(threaded_tests)
add_custom_target(fuzz_targets)
set(PEL_FUZZ_SECONDS 30 CACHE STRING "Seconds each fuzz target runs under ctest")

# True when this build makes ordinary tests and benchmarks (not TSan, not fuzz).
set(PEL_FULL_BUILD ON)
if(PEL_FUZZ OR PEL_SANITIZE STREQUAL "thread")
    set(PEL_FULL_BUILD OFF)
endif()

# Every test program would carry its own copy of the libraries under it; a
# sanitizer build of them all is tens of gigabytes unless they are shared.
option(PEL_SHARED "Build the folders' libraries as shared objects" OFF)
set(PEL_LIBRARY_KIND STATIC)
if(PEL_SHARED)
    set(PEL_LIBRARY_KIND SHARED)
endif()

# Tests run headless whatever display the shell has: those that need X start
# their own Xvfb and name it.
set(PEL_TEST_ENV "LC_ALL=C;TZ=UTC;DISPLAY=")
if(PEL_SANITIZE STREQUAL "thread")
    list(APPEND PEL_TEST_ENV "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
elseif(PEL_SANITIZE STREQUAL "address" OR PEL_FUZZ)
    set(asan_options "detect_leaks=1:strict_string_checks=1")
    if(PEL_FUZZ)
        # A fuzz input is small: a quarter of the usual quarantine still holds
        # the frees of many runs, and several targets fit in memory at once.
        string(APPEND asan_options ":quarantine_size_mb=64")
    endif()
    list(APPEND PEL_TEST_ENV "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
         "ASAN_OPTIONS=${asan_options}"
         "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/cmake/lsan.supp")
endif()

# pel_library(<name> [DEPS <targets>...])
# The library of the current folder, made of every .cpp beside its CMakeLists.
function(pel_library name)
    cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
    # The folder's own sources and those of its module sub-folders; tests,
    # benchmarks and fuzz targets are programs of their own.
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
         ${CMAKE_CURRENT_SOURCE_DIR}/*/*.cpp)
    list(FILTER srcs EXCLUDE REGEX "/(tests|bench|fuzz)/[^/]*$")
    if(srcs)
        add_library(${name} ${PEL_LIBRARY_KIND} ${srcs})
        # A cold build compiles the heavy headers once per batch instead of
        # once per source; an edited source recompiles its whole batch, so
        # it is off by default.
        if(PEL_UNITY)
            set_target_properties(${name} PROPERTIES UNITY_BUILD ON
                                  UNITY_BUILD_BATCH_SIZE ${PEL_UNITY_BATCH})
            # A using-directive at file scope would reach the batch's later
            # sources and could quietly change which names they find.
            foreach(src ${srcs})
                file(STRINGS ${src} directive REGEX "^using namespace " LIMIT_COUNT 1)
                if(directive)
                    set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
                endif()
            endforeach()
        endif()
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} PUBLIC ${A_DEPS} Threads::Threads)
    else()  # headers only, so far
        add_library(${name} INTERFACE)
        target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
        target_link_libraries(${name} INTERFACE ${A_DEPS} Threads::Threads)
    endif()
endfunction()

# pel_tests(<library> [THREADED <file>...] [LIBS <targets>...] [DEPENDS <targets>...])
# One test program per tests/*_test.cpp. THREADED files also run in the
# ThreadSanitizer build. DEPENDS names programs the tests start.
function(pel_tests lib)
    cmake_parse_arguments(A "" "" "THREADED;LIBS;DEPENDS" ${ARGN})
    if(NOT PEL_TESTS OR PEL_FUZZ)
        return()
    endif()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    foreach(src ${tests})
        get_filename_component(stem ${src} NAME_WE)
        get_filename_component(file ${src} NAME)
        set(labels ${lib})
        if(file IN_LIST A_THREADED)
            list(APPEND labels threaded)
        elseif(NOT PEL_FULL_BUILD)
            continue()
        endif()
        set(exe ${lib}_${stem})
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE ${lib} ${A_LIBS} GTest::gtest GTest::gmock
                              GTest::gtest_main)
        if(A_DEPENDS)
            add_dependencies(${exe} ${A_DEPENDS})
        endif()
        if("threaded" IN_LIST labels)
            add_dependencies(threaded_tests ${exe})
        endif()
        # One CTest entry per test program: labels and environment stay exact,
        # and gtest prints the failing cases with --output-on-failure.
        add_test(NAME ${exe} COMMAND ${exe} --gtest_brief=1
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${exe} PROPERTIES LABELS "${labels}"
                             ENVIRONMENT "${PEL_TEST_ENV}" TIMEOUT 600)
    endforeach()
endfunction()

# pel_benchmarks(<library> [LIBS <targets>...])
function(pel_benchmarks lib)
    cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
    if(NOT PEL_BENCH OR NOT PEL_FULL_BUILD)
        return()
    endif()
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*_bench.cpp)
    foreach(src ${benches})
        get_filename_component(stem ${src} NAME_WE)
        add_executable(${lib}_${stem} ${src})
        target_link_libraries(${lib}_${stem} PRIVATE ${lib} ${A_LIBS} benchmark::benchmark_main)
        # Every benchmark also runs once at a tiny size with the tests
        # (PEL_BENCH_SMOKE picks the size), so that none hides a memory fault.
        if(PEL_TESTS)
            add_test(NAME bench.${lib}_${stem} COMMAND ${lib}_${stem} --benchmark_min_time=0
                     WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
            set_tests_properties(bench.${lib}_${stem} PROPERTIES LABELS "bench;${lib}"
                                 ENVIRONMENT "${PEL_TEST_ENV};PEL_BENCH_SMOKE=1" TIMEOUT 600)
        endif()
    endforeach()
endfunction()

# pel_fuzzers(<library> [LIBS <targets>...])
# Each target runs PEL_FUZZ_SECONDS in CI: new inputs go to a folder of the
# build, the tracked seeds are only read, and an input that makes a sanitizer
# report is written to the build's fuzz-crashes/ folder and fails the test.
function(pel_fuzzers lib)
    cmake_parse_arguments(A "" "" "LIBS" ${ARGN})
    if(NOT PEL_FUZZ)
        return()
    endif()
    file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(src ${fuzzers})
        get_filename_component(stem ${src} NAME_WE)
        set(exe ${lib}_${stem})
        add_executable(${exe} ${src})
        target_link_libraries(${exe} PRIVATE ${lib} ${A_LIBS})
        target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
        add_dependencies(fuzz_targets ${exe})
        set(work ${CMAKE_CURRENT_BINARY_DIR}/corpus/${stem})
        file(MAKE_DIRECTORY ${work})
        set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${stem})
        set(crashes ${PROJECT_BINARY_DIR}/fuzz-crashes/${exe})
        file(MAKE_DIRECTORY ${crashes})
        math(EXPR limit "${PEL_FUZZ_SECONDS} * 2 + 60")
        add_test(NAME fuzz.${exe}
                 COMMAND ${exe} -max_total_time=${PEL_FUZZ_SECONDS} -timeout=10
                         -rss_limit_mb=2048 -artifact_prefix=${crashes}/ ${work} ${seeds})
        set_tests_properties(fuzz.${exe} PROPERTIES LABELS "fuzz;${lib}"
                             ENVIRONMENT "${PEL_TEST_ENV}" TIMEOUT ${limit})
    endforeach()
endfunction()
