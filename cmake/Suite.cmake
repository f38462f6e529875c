# Build conventions of the suite: layers, rooms, tests, benchmarks and fuzz targets.
#
# A room is a folder of the layout (platform/kernel, editor/store ...). Its
# sources are the .cpp files at its top; its tests are tests/*_test.cpp, one
# executable each, labelled with the room (platform.kernel) and "quick", or
# "slow" for tests/*_slow_test.cpp. tests/bench_*.cpp are Google Benchmark
# programs (not run by CTest); tests/fuzz_*.cpp are libFuzzer targets, built
# with SUITE_FUZZ and run briefly under the "slow" label. A room may add a
# room.cmake for what globbing cannot say (links to rooms of its own layer,
# resources, generated sources); it runs with SUITE_ROOM set to the room's
# library and SUITE_LAYER to the layer's.

set(SUITE_ALL_TEST_LIBS "" CACHE INTERNAL "")

function(suite_room_label out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REPLACE "/" "." label ${rel})
  set(${out} ${label} PARENT_SCOPE)
endfunction()

function(suite_room_target out dir)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${dir})
  string(REPLACE "/" "_" name ${rel})
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# suite_layer(NAME ROOTS dir... LINK lib...)
# Every room becomes a static library of its own (platform_kernel ...), so a
# room that does not compile stops only what depends on it. A room links the
# libraries given with LINK (the earlier layers) and platform_kernel; its
# room.cmake adds links to rooms of its own layer. The layer itself is an
# interface library over all its rooms, for the programs and the fixture.
function(suite_layer name)
  cmake_parse_arguments(L "" "" "ROOTS;LINK" ${ARGN})
  set(rooms "")
  foreach(root ${L_ROOTS})
    set(rootdir ${CMAKE_SOURCE_DIR}/${root})
    if(NOT IS_DIRECTORY ${rootdir})
      continue()
    endif()
    # The root itself is a room when it holds sources (outside/, installer/).
    list(APPEND rooms ${rootdir})
    file(GLOB subs LIST_DIRECTORIES true ${rootdir}/*)
    foreach(sub ${subs})
      get_filename_component(leaf ${sub} NAME)
      file(RELATIVE_PATH subrel ${CMAKE_SOURCE_DIR} ${sub})
      # A folder that is a root of its own (editor/processing) holds rooms
      # of its own; it is taken as a root, not as a room of its parent.
      if(IS_DIRECTORY ${sub} AND NOT leaf STREQUAL "tests" AND NOT subrel IN_LIST L_ROOTS)
        list(APPEND rooms ${sub})
      endif()
    endforeach()
  endforeach()

  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(${name} INTERFACE ${L_LINK})

  foreach(room ${rooms})
    suite_room_target(target ${room})
    file(GLOB room_sources CONFIGURE_DEPENDS ${room}/*.cpp ${room}/*.c)
    if(room_sources)
      add_library(${target} STATIC ${room_sources})
      # Rooms of a layer call each other (the kernel dispatches into the window
      # manager, which calls back): the linker scans the cycle several times.
      set_property(TARGET ${target} PROPERTY LINK_INTERFACE_MULTIPLICITY 4)
      target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)
      target_link_libraries(${target} PUBLIC ${L_LINK})
      # Rooms made before the kernel (platform/dos) link it too: the name is
      # resolved when the build is generated.
      if(NOT target STREQUAL "platform_kernel")
        target_link_libraries(${target} PUBLIC $<TARGET_NAME_IF_EXISTS:platform_kernel>)
      endif()
    else()
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/platform)
      target_link_libraries(${target} INTERFACE ${L_LINK})
    endif()
    target_link_libraries(${name} INTERFACE ${target})
    set(SUITE_ROOM ${target})
    set(SUITE_LAYER ${name})
    # A room.cmake lists here the benchmarks (bench_* stems) whose library
    # for comparison is missing: they are not built.
    set(SUITE_BENCH_SKIP "")
    if(EXISTS ${room}/room.cmake)
      include(${room}/room.cmake)
    endif()
    suite_room_tests(${room} ${target})
  endforeach()
endfunction()

function(suite_room_tests room roomlib)
  if(NOT IS_DIRECTORY ${room}/tests)
    return()
  endif()
  suite_room_label(label ${room})
  suite_room_target(prefix ${room})
  file(GLOB tests CONFIGURE_DEPENDS ${room}/tests/*_test.cpp)
  file(GLOB helpers CONFIGURE_DEPENDS ${room}/tests/*_fixture.cpp)
  foreach(test ${tests})
    get_filename_component(stem ${test} NAME_WE)
    set(target ${prefix}_${stem})
    add_executable(${target} ${test} ${helpers})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    target_include_directories(${target} PRIVATE ${room}/tests)
    # Quoted includes only: room headers named like system ones (strings.h,
    # memory.h) must not shadow those for the system's own includes.
    target_compile_options(${target} PRIVATE "SHELL:-iquote ${room}")
    target_link_libraries(${target} PRIVATE ${roomlib} suite_testing GTest::gtest_main GTest::gmock)
    if(stem MATCHES "_slow_test$")
      set(speed slow)
    else()
      set(speed quick)
    endif()
    target_compile_definitions(${target} PRIVATE SUITE_TEST_DATA="${room}/tests/data"
                                                 SUITE_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                 SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${target}
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX "${label}."
      TEST_LIST ${target}_TESTS
      PROPERTIES TIMEOUT 300)
    # Labels are a list, which the discovery properties cannot carry; a script
    # run after the discovery sets them on every test it found.
    set(labeller ${CMAKE_CURRENT_BINARY_DIR}/${target}_labels.cmake)
    file(WRITE ${labeller}
      "foreach(t IN LISTS ${target}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES LABELS \"${label};${speed}\")\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labeller})
  endforeach()

  if(SUITE_BENCH)
    file(GLOB benches CONFIGURE_DEPENDS ${room}/tests/bench_*.cpp)
    foreach(bench ${benches})
      get_filename_component(stem ${bench} NAME_WE)
      if(stem IN_LIST SUITE_BENCH_SKIP)
        continue()
      endif()
      add_executable(${prefix}_${stem} ${bench})
      set_target_properties(${prefix}_${stem} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench
                                                         EXCLUDE_FROM_ALL TRUE)
      target_include_directories(${prefix}_${stem} PRIVATE ${room}/tests)
      # Quoted includes only: room headers named like system ones (strings.h,
      # memory.h) must not shadow those for the system's own includes.
      target_compile_options(${prefix}_${stem} PRIVATE "SHELL:-iquote ${room}")
      target_link_libraries(${prefix}_${stem} PRIVATE ${roomlib} suite_testing benchmark::benchmark)
      set_property(GLOBAL APPEND PROPERTY SUITE_BENCHES ${prefix}_${stem})
    endforeach()
  endif()

  if(SUITE_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${room}/tests/fuzz_*.cpp)
    foreach(fuzz ${fuzzers})
      get_filename_component(stem ${fuzz} NAME_WE)
      set(target ${prefix}_${stem})
      add_executable(${target} ${fuzz})
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
      target_include_directories(${target} PRIVATE ${room}/tests)
      # Quoted includes only: room headers named like system ones (strings.h,
      # memory.h) must not shadow those for the system's own includes.
      target_compile_options(${target} PRIVATE "SHELL:-iquote ${room}")
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_options(${target} PRIVATE -fsanitize=fuzzer)
      target_link_libraries(${target} PRIVATE ${roomlib} suite_testing)
      # New inputs go to a corpus in the build tree; the seeds (and every
      # input that ever failed) stay in the room's tests/data/<target>.
      set(seeds ${room}/tests/data/${stem})
      set(corpus ${CMAKE_BINARY_DIR}/fuzz/corpus/${target})
      file(MAKE_DIRECTORY ${corpus} ${seeds})
      add_test(NAME ${label}.${stem}
               COMMAND ${target} -max_total_time=20 -rss_limit_mb=2048 ${corpus} ${seeds})
      set_tests_properties(${label}.${stem} PROPERTIES LABELS "${label};slow;fuzz")
    endforeach()
  endif()
endfunction()
