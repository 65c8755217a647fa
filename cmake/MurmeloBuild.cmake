# How every target of ours is compiled: warnings, the sanitizer build's flags, ccache and the
# precompiled headers. murmelo_area, murmelo_gtest and murmelo_bench call murmelo_compile_setup, so a
# new folder gets all of it without a line of its own.

# Off by default: measured with GCC 12, loading a 130-260 MB precompiled header into every file costs
# more CPU than the parsing it saves, since our files' cost is code generation.
option(MURMELO_PCH "Precompile the heavy third-party headers (Qt, nlohmann/json, ICU, GoogleTest)" OFF)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # Without this sloppiness ccache refuses every file compiled against a precompiled header.
  set(_launcher env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
                ${CCACHE_PROGRAM})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
endif()

add_compile_options(-Wall -Wextra)

if(MURMELO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # The sanitizer build hunts memory faults, not speed: -O1 keeps the instrumented tests quick enough
  # and their stacks exact, and line tables are all a sanitizer report reads. Both come after the
  # build type's -O2 -g, so they win.
  add_compile_options(-O1 $<IF:$<CXX_COMPILER_ID:Clang,AppleClang>,-gline-tables-only,-g1>)
endif()

# ThreadSanitizer (off by default, not in CI; it cannot be combined with the address sanitizer).
# See docs/THREADS.md for how the suite is run under it and the suppressions it takes.
option(MURMELO_TSAN "Build with ThreadSanitizer" OFF)
if(MURMELO_TSAN)
  if(MURMELO_SANITIZE OR MURMELO_FUZZ)
    message(FATAL_ERROR "MURMELO_TSAN cannot be combined with MURMELO_SANITIZE or MURMELO_FUZZ")
  endif()
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer -O1 -g)
  add_link_options(-fsanitize=thread)
endif()

if(MURMELO_PCH)
  # Qt's lower-case keywords (emit, signals, slots, foreach) are macros; with Qt in the precompiled
  # header they would reach every file and clash with our own names there.
  add_compile_definitions(QT_NO_KEYWORDS)
  # Each header is compiled once, by its own small target, and reused by every target of ours
  # (REUSE_FROM), instead of once per library and test program.
  add_library(murmelo_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch/Empty.cpp)
  target_link_libraries(murmelo_pch PRIVATE Qt6::Widgets ICU::uc ICU::i18n nlohmann_json::nlohmann_json)
  target_precompile_headers(murmelo_pch PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/Product.h)
  add_library(murmelo_pch_tests OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch/Empty.cpp)
  target_link_libraries(murmelo_pch_tests PRIVATE Qt6::Widgets ICU::uc ICU::i18n nlohmann_json::nlohmann_json
                                                  GTest::gtest GTest::gmock)
  target_precompile_headers(murmelo_pch_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pch/Tests.h)
  set_target_properties(murmelo_pch murmelo_pch_tests PROPERTIES AUTOMOC OFF)
endif()

# murmelo_compile_setup(<target> [TESTS]): the precompiled header a product target (or, with TESTS,
# a test program) uses.
function(murmelo_compile_setup target)
  cmake_parse_arguments(A "TESTS" "" "" ${ARGN})
  if(NOT MURMELO_PCH)
    return()
  endif()
  if(A_TESTS)
    target_precompile_headers(${target} REUSE_FROM murmelo_pch_tests)
  else()
    target_precompile_headers(${target} REUSE_FROM murmelo_pch)
  endif()
endfunction()
