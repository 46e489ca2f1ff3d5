# One helper per kind of target. Every target lists its sources explicitly and declares
# its dependencies with target_link_libraries, in the allowed direction only.

set(TOBRIX_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# Headers worth precompiling: the heavy, stable ones.
set(TOBRIX_PCH_CORE <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QByteArray>
    <QtCore/QDateTime> <vector> <string> <memory> <optional> <functional>)
set(TOBRIX_PCH_WIDGETS ${TOBRIX_PCH_CORE} <QtWidgets/QWidget> <QtGui/QPainter>)

function(_tobrix_common target)
  target_compile_options(${target} PRIVATE ${TOBRIX_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
endfunction()

function(_tobrix_pch target kind)
  if(TOBRIX_PCH)
    if(kind STREQUAL "widgets")
      target_precompile_headers(${target} PRIVATE ${TOBRIX_PCH_WIDGETS})
    else()
      target_precompile_headers(${target} PRIVATE ${TOBRIX_PCH_CORE})
    endif()
  endif()
endfunction()

# tobrix_add_library(<name> [SHARED] [WIDGETS] SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
function(tobrix_add_library name)
  cmake_parse_arguments(ARG "SHARED;WIDGETS" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_SHARED)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  _tobrix_common(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(ARG_WIDGETS)
    _tobrix_pch(${name} widgets)
  else()
    _tobrix_pch(${name} core)
  endif()
endfunction()

# tobrix_add_executable(<name> SOURCES ... [DEPS ...])
function(tobrix_add_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tobrix_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# tobrix_add_test(<name> SOURCES ... [DEPS ...] [WIDGETS])
# Tests share one main (tobrix_test_main) that creates an offscreen QApplication.
function(tobrix_add_test name)
  if(NOT TOBRIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tobrix_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tobrix_test_main)
  if(ARG_WIDGETS)
    _tobrix_pch(${name} widgets)
  else()
    _tobrix_pch(${name} core)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOBRIX_SERVER_BIN=$<TARGET_FILE:tobrix-server>"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  add_dependencies(${name} tobrix-server)
endfunction()

# tobrix_add_plain_test(<name> SOURCES ... [DEPS ...]): a test program that the caller registers
# itself with add_test (for instance under a wrapper that provides a system service).
function(tobrix_add_plain_test name)
  if(NOT TOBRIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tobrix_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tobrix_test_main)
  _tobrix_pch(${name} core)
endfunction()

# tobrix_add_fuzzer(<name> SOURCES ... [DEPS ...])
# A libFuzzer target, built only with -DTOBRIX_FUZZ=ON and clang (see docs/architecture.md).
function(tobrix_add_fuzzer name)
  if(NOT TOBRIX_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tobrix_common(${name})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
endfunction()

# tobrix_add_benchmark(<name> SOURCES ... [DEPS ...])
function(tobrix_add_benchmark name)
  if(NOT TOBRIX_BUILD_BENCHMARKS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tobrix_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
endfunction()
