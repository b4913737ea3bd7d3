# Sanitizer and fuzzing builds, each in a build folder of its own (see scripts/test-sanitizers.sh):
#   -DKORVANE_SANITIZE=address,undefined   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DKORVANE_SANITIZE=thread              ThreadSanitizer
#   -DKORVANE_FUZZ=ON                      libFuzzer targets (Clang only), see korvane_add_fuzzer
# Every finding ends the process with a failure: no sanitizer recovers and goes on.
set(KORVANE_SANITIZE "" CACHE STRING "Sanitizers for every target (-fsanitize=...), empty for none")
option(KORVANE_FUZZ "Build the libFuzzer targets (needs Clang)" OFF)
set(KORVANE_FUZZ_SECONDS 25 CACHE STRING "Seconds each fuzz target runs in the test suite")

# The optimisation level of a sanitizer build, after the build type's own: the test suite compiles
# its build at -O0, which halves Clang's time for the instrumented code; long fuzzing runs
# (bench/fuzz.sh) keep the build type's. Line tables are all a report's stack needs.
set(KORVANE_SANITIZE_OPT "" CACHE STRING "Optimisation flag for the sanitizer build (e.g. -O0), empty for the build type's")

if(KORVANE_SANITIZE)
  set(KORVANE_SANITIZE_FLAGS -fsanitize=${KORVANE_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer
                             -gline-tables-only)
  add_compile_options(${KORVANE_SANITIZE_FLAGS} ${KORVANE_SANITIZE_OPT})
  add_link_options(${KORVANE_SANITIZE_FLAGS})
endif()

if(KORVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KORVANE_FUZZ needs Clang (e.g. -DCMAKE_CXX_COMPILER=clang++-14)")
  endif()
  # Coverage feedback for the fuzzers and every library of ours they link, and for nothing else:
  # the instrumentation makes Clang's work up to half as long again, and the unit tests, which
  # share this build, need none. Only the fuzzers get libFuzzer's main. The libraries are known
  # once every folder has declared its targets and links.
  cmake_language(DEFER CALL korvane_instrument_fuzzed_code)
  # One line per target (name, binary, options and input folders), written afresh at each configure.
  set(KORVANE_FUZZ_LIST ${CMAKE_BINARY_DIR}/fuzz/targets.tsv)
  file(WRITE ${KORVANE_FUZZ_LIST} "")
endif()

# korvane_add_fuzzer(<name> SOURCES <files> LIBRARIES <targets> [DICTIONARY <file>])
# The target's inputs live beside its source: corpus/<name>/ (seeds) and regressions/<name>/
# (every input that once found a fault, when there is one). Two tests each:
#   fuzz.<name>.regressions  runs every seed and regression input once;
#   fuzz.<name>              fuzzes for KORVANE_FUZZ_SECONDS from the seeds (new inputs go to the
#                            build folder, never into the tree; a finding is saved there too).
function(korvane_add_fuzzer name)
  cmake_parse_arguments(FUZZ "" "DICTIONARY" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${FUZZ_SOURCES})
  set_property(GLOBAL APPEND PROPERTY KORVANE_FUZZERS ${name})
  target_link_libraries(${name} PRIVATE ${FUZZ_LIBRARIES})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)

  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(regressions "")
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name})
    set(regressions ${CMAKE_CURRENT_SOURCE_DIR}/regressions/${name})
  endif()
  set(options -rss_limit_mb=2048 -timeout=20 -print_final_stats=1)
  if(FUZZ_DICTIONARY)
    list(APPEND options -dict=${CMAKE_CURRENT_SOURCE_DIR}/${FUZZ_DICTIONARY})
  endif()
  # bench/fuzz.sh reads the same binaries, options and inputs from this list.
  string(REPLACE ";" " " spaced "${options}")
  file(APPEND ${KORVANE_FUZZ_LIST} "${name}\t${CMAKE_BINARY_DIR}/fuzz/${name}\t${spaced} ${seeds} ${regressions}\n")

  add_test(NAME fuzz.${name}.regressions COMMAND ${name} -runs=0 ${options} ${seeds} ${regressions})
  add_test(NAME fuzz.${name}
           COMMAND ${CMAKE_SOURCE_DIR}/scripts/fuzz-target.sh $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/fuzz/${name}.work
                   -max_total_time=${KORVANE_FUZZ_SECONDS} ${options} ${seeds} ${regressions})
  set_tests_properties(fuzz.${name}.regressions fuzz.${name} PROPERTIES LABELS fuzz)
  set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 180)
endfunction()

# Adds the coverage instrumentation to each fuzzer and to the project's own targets it links,
# directly or through other libraries (imported libraries and link flags are left alone).
function(korvane_instrument_fuzzed_code)
  get_property(pending GLOBAL PROPERTY KORVANE_FUZZERS)
  set(seen "")
  while(pending)
    list(POP_FRONT pending target)
    if(NOT TARGET ${target} OR target IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${target})
    get_target_property(aliased ${target} ALIASED_TARGET)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(type ${target} TYPE)
    if(aliased)
      list(APPEND pending ${aliased})
    elseif(imported)
      continue()
    elseif(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(links)
      list(APPEND pending ${links})
    endif()
    set(links "")
  endwhile()
endfunction()
