# Service records: generated from the *.records schema files of this folder (see README.md here),
# with the hand-written support they share. Included from api/CMakeLists.txt. They form a library
# of their own on core alone, so the stand-in server reads request bodies with the app's readers.

find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(TOBRIX_RECORD_GENERATOR ${CMAKE_CURRENT_LIST_DIR}/../../tools/generate_records.py)
cmake_path(NORMAL_PATH TOBRIX_RECORD_GENERATOR)

# tobrix_generate_records(<target> <schema>...)
# Generates <stem>_records.h/.cpp for each schema into the build tree, under the schema's own
# folder below generated/ (so "api/src/dto/account.records" gives "api/src/dto/account_records.h"),
# and adds them to the target.
function(tobrix_generate_records target)
  file(RELATIVE_PATH generator_rel ${PROJECT_SOURCE_DIR} ${TOBRIX_RECORD_GENERATOR})
  foreach(schema IN LISTS ARGN)
    get_filename_component(schema_abs ${schema} ABSOLUTE)
    get_filename_component(schema_dir ${schema_abs} DIRECTORY)
    get_filename_component(stem ${schema_abs} NAME_WE)
    file(RELATIVE_PATH rel_dir ${PROJECT_SOURCE_DIR} ${schema_dir})
    set(out_dir ${PROJECT_BINARY_DIR}/generated/${rel_dir})
    # A schema may use the records of its neighbours ("use <family>").
    file(GLOB neighbours CONFIGURE_DEPENDS ${schema_dir}/*.records)
    add_custom_command(
      OUTPUT ${out_dir}/${stem}_records.h ${out_dir}/${stem}_records.cpp
      COMMAND Python3::Interpreter ${TOBRIX_RECORD_GENERATOR}
              --root ${PROJECT_SOURCE_DIR} --out ${PROJECT_BINARY_DIR}/generated ${schema_abs}
      DEPENDS ${TOBRIX_RECORD_GENERATOR} ${neighbours}
      COMMENT "Generating records from ${rel_dir}/${stem}.records"
      VERBATIM)
    set_source_files_properties(${out_dir}/${stem}_records.h ${out_dir}/${stem}_records.cpp
      PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
    target_sources(${target} PRIVATE ${schema_abs} ${out_dir}/${stem}_records.h ${out_dir}/${stem}_records.cpp)
  endforeach()
endfunction()

tobrix_add_library(tobrix_api_records
  SOURCES
    src/dto/admin_choices.cpp src/dto/admin_choices.h
    src/dto/comment_entity.cpp src/dto/comment_entity.h
    src/dto/decoding_error.cpp src/dto/decoding_error.h
    src/dto/friend_net.cpp src/dto/friend_net.h
    src/dto/record_support.cpp src/dto/record_support.h
  DEPS tobrix_core)
target_link_libraries(tobrix_api PUBLIC tobrix_api_records)

tobrix_generate_records(tobrix_api_records
  src/dto/account.records
  src/dto/settings.records
  src/dto/receipts.records
  src/dto/invites.records
  src/dto/assistant.records
  src/dto/admin.records
  src/dto/dashboard.records
  src/dto/friends.records
  src/dto/details.records
  src/dto/groups.records
  src/dto/wallets.records
  src/dto/requests.records)

tobrix_add_test(tobrix_api_dto_tests
  SOURCES
    tests/dto/account_records_test.cpp
    tests/dto/assistant_records_test.cpp
    tests/dto/common_rules_test.cpp
    tests/dto/ledger_records_test.cpp
    tests/dto/list_choices_test.cpp
    tests/dto/loose_number.cpp tests/dto/loose_number.h
    tests/dto/record_families_test.cpp
    tests/dto/request_records_test.cpp
    tests/dto/record_test_support.h
  DEPS tobrix_api_records)
if(TARGET tobrix_api_dto_tests)
  # Records that exercise what the service families here do not use yet: unions, maps, external types.
  tobrix_generate_records(tobrix_api_dto_tests tests/dto/sample.records tests/dto/sample_base.records)
  target_compile_definitions(tobrix_api_dto_tests PRIVATE
    TOBRIX_DTO_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/tests/dto/fixtures")
endif()

tobrix_add_benchmark(tobrix_api_dto_bench
  SOURCES benchmarks/records_bench.cpp
  DEPS tobrix_api)

if(TOBRIX_BUILD_TESTS)
  # The generator must refuse a schema it cannot honour and name the line.
  add_test(NAME records.generator_rejects_bad_schema
    COMMAND Python3::Interpreter ${TOBRIX_RECORD_GENERATOR} --root ${PROJECT_SOURCE_DIR}
            --out ${CMAKE_CURRENT_BINARY_DIR}/rejected ${CMAKE_CURRENT_SOURCE_DIR}/tests/dto/fixtures/broken.records)
  set_tests_properties(records.generator_rejects_bad_schema PROPERTIES
    PASS_REGULAR_EXPRESSION "line 3: omit-absent needs an optional field")
endif()
