# Dependencies of the Windows cross-build, as the same targets the Linux build gets from
# find_package: Debian's header-only Boost, nlohmann-json and utf8cpp through a folder that holds only
# links to them (never /usr/include itself, which would pull glibc's headers into a MinGW
# build), GoogleTest built from Debian's source package, and the WebView2 SDK restored from NuGet.

set(KORVANE_CROSS_INCLUDE ${CMAKE_BINARY_DIR}/cross-include)
foreach(dir boost nlohmann utf8cpp)
  if(NOT EXISTS ${KORVANE_CROSS_INCLUDE}/${dir})
    file(MAKE_DIRECTORY ${KORVANE_CROSS_INCLUDE})
    file(CREATE_LINK /usr/include/${dir} ${KORVANE_CROSS_INCLUDE}/${dir} SYMBOLIC)
  endif()
endforeach()

add_library(Boost::headers INTERFACE IMPORTED)
target_include_directories(Boost::headers SYSTEM INTERFACE ${KORVANE_CROSS_INCLUDE})
target_link_libraries(Boost::headers INTERFACE ws2_32 mswsock)
# Windows 7 is the oldest system the manifest names.
target_compile_definitions(Boost::headers INTERFACE _WIN32_WINNT=0x0601 WIN32_LEAN_AND_MEAN NOMINMAX)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
target_include_directories(nlohmann_json::nlohmann_json SYSTEM INTERFACE ${KORVANE_CROSS_INCLUDE})

add_library(utf8cpp INTERFACE IMPORTED)
target_include_directories(utf8cpp SYSTEM INTERFACE ${KORVANE_CROSS_INCLUDE}/utf8cpp)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)

# Everything linked statically: the program and the tests need no MinGW DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)
add_compile_definitions(UNICODE _UNICODE)

set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)  # defines GTest::gtest(_main)

# The WebView2 SDK (pinned and hash-checked in the script).
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/webview2-sdk.sh ${CMAKE_BINARY_DIR}/webview2
  OUTPUT_VARIABLE KORVANE_WEBVIEW2_NATIVE OUTPUT_STRIP_TRAILING_WHITESPACE
  RESULT_VARIABLE webview2_result)
if(NOT webview2_result EQUAL 0)
  message(FATAL_ERROR "The WebView2 SDK could not be restored (scripts/webview2-sdk.sh)")
endif()

# Tests run under Wine in prefixes of the build's own, made once by the wine_prefix fixture.
# Each test program runs as one test: a Wine start per test case would take minutes.
# The unit tests have a prefix of their own: they run beside the window tests, and a Wine
# server shared with them would start the desktop without the window test's display (its
# windows then never reach X) and be killed under them when a window test ends.
set(KORVANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(KORVANE_WINEPREFIX_UNITS ${CMAKE_BINARY_DIR}/wineprefix-units)
macro(korvane_windows_tests)
  add_test(NAME wine.prefix COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/wine-prefix.sh ${KORVANE_WINEPREFIX}
                                    ${KORVANE_WINEPREFIX_UNITS})
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300)
  function(gtest_discover_tests target)
    # PARSE_ARGV: inside a macro, ${ARGN} would be the macro's own arguments.
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES;EXTRA_ARGS")
    add_test(NAME ${target} COMMAND ${target} ${arg_EXTRA_ARGS})
    set_tests_properties(${target} PROPERTIES ENVIRONMENT "WINEPREFIX=${KORVANE_WINEPREFIX_UNITS};WINEDEBUG=-all"
                         FIXTURES_REQUIRED wine_prefix TIMEOUT 300)
    if(arg_PROPERTIES)
      set_tests_properties(${target} PROPERTIES ${arg_PROPERTIES})
    endif()
  endfunction()
endmacro()
