# vela_unit_tests(<name> SOURCES <files...> LIBS <targets...> [LABELS <ctest labels...>]
#                 [PROPERTIES <name> <value>...])
# Builds one GoogleTest executable and registers its cases with CTest, with
# further test properties when given.
function(vela_unit_tests name)
  if(NOT VELA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "VELA_SOURCE_DIR=${PROJECT_SOURCE_DIR}" LABELS "${ARG_LABELS}"
                                  ${ARG_PROPERTIES})
endfunction()

# vela_adapter(<agent> SOURCES <files...> [LIBS <targets...>])
# Declares the library meterly_adapter_<agent> with its public headers in include/.
function(vela_adapter agent)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(meterly_adapter_${agent} STATIC ${ARG_SOURCES})
  target_include_directories(meterly_adapter_${agent} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(meterly_adapter_${agent} PUBLIC meterly_adapter_common ${ARG_LIBS})
endfunction()
