# Zelto 17 is built twice from the same sources: the release build and the
# logging build. zelto_engine_library() makes both variants of one subsystem
# library: NAME and NAME_log, the latter compiled with ZELTO_LOGGING=1 and
# linked against the _log variants of its engine dependencies.
#
#   zelto_engine_library(chess SOURCES a.cpp b.cpp DEPS platform)
#
# DEPS that are themselves engine libraries get the variant suffix; other
# targets (platform, Threads::Threads) are linked as they are.
function(zelto_engine_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  get_property(engine_libs GLOBAL PROPERTY ZELTO_ENGINE_LIBRARIES)
  foreach(variant "" "_log")
    set(target ${name}${variant})
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    foreach(dep IN LISTS ARG_DEPS)
      if(dep IN_LIST engine_libs)
        target_link_libraries(${target} PUBLIC ${dep}${variant})
      else()
        target_link_libraries(${target} PUBLIC ${dep})
      endif()
    endforeach()
    if(variant STREQUAL "_log")
      target_compile_definitions(${target} PUBLIC ZELTO_LOGGING=1)
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZELTO_ENGINE_LIBRARIES ${name})
endfunction()

# A GoogleTest executable registered with CTest, one CTest case per test. SERIAL runs its
# cases while no other test runs (for tests that bound how long an answer may take).
#   zelto_test(chess_tests SOURCES a_test.cpp LIBS chess LABELS quick)
function(zelto_test name)
  cmake_parse_arguments(ARG "SERIAL" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} zelto_test_support GTest::gtest_main)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# A native-interface engine library: a shared library that a host loads at run time and
# that exports `Engine` only (hidden visibility, and a version script for what the
# standard library's templates would export).
#   zelto_engine_plugin(kestrin220 SOURCES engine_entry.cpp LIBS problemsolver)
function(zelto_engine_plugin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} MODULE ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/engine_exports.map)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${PROJECT_SOURCE_DIR}/cmake/engine_exports.map")
endfunction()
