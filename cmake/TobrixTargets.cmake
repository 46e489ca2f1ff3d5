# One helper per kind of target. Every target lists its sources explicitly and declares
# its dependencies with target_link_libraries, in the allowed direction only.

set(TOBRIX_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)

# Headers worth precompiling: the heavy, stable ones.
set(TOBRIX_PCH_CORE <QtCore/QObject> <QtCore/QString> <QtCore/QList> <QtCore/QHash> <QtCore/QByteArray>
    <QtCore/QDateTime> <vector> <string> <memory> <optional> <functional>)
set(TOBRIX_PCH_WIDGETS ${TOBRIX_PCH_CORE} <QtWidgets/QWidget> <QtGui/QPainter>)

function(_tobrix_common target)
  # -pthread everywhere: some system libraries add it (it defines _REENTRANT), and a shared
  # precompiled header is only used by units built with the same macros.
  target_compile_options(${target} PRIVATE ${TOBRIX_WARNINGS} -pthread)
  if(NOT TOBRIX_DEBUG_INFO)
    # Debug info costs about a third of the compile time and most of the build folder's size.
    target_compile_options(${target} PRIVATE -g0)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}/generated)
  if(TOBRIX_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TOBRIX_UNITY_BATCH})
    # Inside a batch every source is an included file, so g++ would warn about each class that
    # holds a type from an anonymous namespace. Clang has no such warning (nor the flag).
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
endfunction()

# Every target reuses one of four shared precompiled headers (core or widgets, for libraries or
# programs: GCC refuses a header built with -fPIC in a -fPIE unit), instead of each compiling its own
# 140 MB copy. A donor is a tiny target that only exists to own the header.
function(_tobrix_pch_donor kind program test)
  set(donor tobrix_pch_${kind})
  if(test)
    set(donor ${donor}_test)
  elseif(program)
    set(donor ${donor}_program)
  endif()
  if(TARGET ${donor})
    return()
  endif()
  set(source ${PROJECT_SOURCE_DIR}/cmake/pch_donor.cpp)
  if(program)
    add_executable(${donor} EXCLUDE_FROM_ALL ${source})
  else()
    add_library(${donor} STATIC EXCLUDE_FROM_ALL ${source})
  endif()
  _tobrix_common(${donor})
  if(test)
    _tobrix_test_options(${donor})
  endif()
  if(kind STREQUAL "widgets")
    target_link_libraries(${donor} PRIVATE Qt6::Widgets QCoro6::Core)
    target_precompile_headers(${donor} PRIVATE ${TOBRIX_PCH_WIDGETS})
  else()
    target_link_libraries(${donor} PRIVATE Qt6::Core QCoro6::Core)
    target_precompile_headers(${donor} PRIVATE ${TOBRIX_PCH_CORE})
  endif()
endfunction()

# Test programs are compiled without optimisation (about a quarter faster to build; the code they
# test is in the optimised libraries), so they share a header of their own: a header is only used
# by units built with the same optimisation macros.
function(_tobrix_test_options target)
  if(TOBRIX_FAST_TESTS)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

function(_tobrix_pch target kind)
  if(NOT TOBRIX_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(program TRUE)
  else()
    set(program FALSE)
  endif()
  set(test FALSE)
  if(ARG_TEST AND TOBRIX_FAST_TESTS)
    set(test TRUE)
  endif()
  _tobrix_pch_donor(${kind} ${program} ${test})
  set(donor tobrix_pch_${kind})
  if(test)
    set(donor ${donor}_test)
  elseif(program)
    set(donor ${donor}_program)
  endif()
  target_precompile_headers(${target} REUSE_FROM ${donor})
  # The file of moc output that AUTOMOC compiles beside the batches is empty in most targets (no
  # meta-objects), yet loading the precompiled header alone takes seconds on a busy disk. Where no
  # source or the header beside it declares a meta-object, it is compiled without the header (a
  # meta-object added later only makes that file slower to compile until CMake runs again).
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "\\.cpp$" ".h" header ${path})
    foreach(file IN ITEMS ${path} ${header})
      if(EXISTS ${file})
        file(STRINGS ${file} meta REGEX "Q_OBJECT|Q_GADGET|Q_NAMESPACE" LIMIT_COUNT 1)
        if(meta)
          return()
        endif()
      endif()
    endforeach()
  endforeach()
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/${target}_autogen/mocs_compilation.cpp
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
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

# Test processes (and the servers they start) hash passwords at the smallest cost: a real hash takes
# 64 MiB and a third of a second, and the suite makes thousands. Tests of the hashing turns and their
# cost say REAL_PASSWORD_HASHES.
set(TOBRIX_TEST_HASHES "TOBRIX_LIGHT_PASSWORD_HASHES=1")

# tobrix_add_test(<name> SOURCES ... [DEPS ...] [WIDGETS] [REAL_PASSWORD_HASHES])
# Tests share one main (tobrix_test_main) that creates an offscreen QApplication.
function(tobrix_add_test name)
  if(NOT TOBRIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WIDGETS;REAL_PASSWORD_HASHES" "" "SOURCES;DEPS" ${ARGN})
  set(hashes "${TOBRIX_TEST_HASHES}")
  if(ARG_REAL_PASSWORD_HASHES)
    set(hashes "TOBRIX_LIGHT_PASSWORD_HASHES=0")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  _tobrix_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tobrix_test_main)
  _tobrix_test_options(${name})
  if(ARG_WIDGETS)
    _tobrix_pch(${name} widgets TEST)
  else()
    _tobrix_pch(${name} core TEST)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TOBRIX_SERVER_BIN=$<TARGET_FILE:tobrix-server>;${hashes}"
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE PRE_TEST)
  add_dependencies(${name} tobrix-server)
endfunction()

# tobrix_add_plain_test(<name> SOURCES ... [DEPS ...] [WIDGETS]): a test program that the caller registers
# itself with add_test (for instance under a wrapper that provides a system service).
function(tobrix_add_plain_test name)
  if(NOT TOBRIX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  _tobrix_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tobrix_test_main)
  _tobrix_test_options(${name})
  if(ARG_WIDGETS)
    _tobrix_pch(${name} widgets TEST)
  else()
    _tobrix_pch(${name} core TEST)
  endif()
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
  # No test runs a benchmark, so `make test` leaves them out; `make bench` (the `benchmarks` target)
  # builds them all, and CI does so after the tests.
  add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  _tobrix_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  add_dependencies(benchmarks ${name})
endfunction()
