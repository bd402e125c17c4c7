# One static library per source folder and one GoogleTest executable per test folder, each labelled by folder.

# vistrel_library(target folder deps... [EXCLUDE files...])
function(vistrel_library target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${excluded})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# vistrel_tests(folder): tests/<folder>/*.cpp into test_<folder>, every test discovered with label <folder>.
function(vistrel_tests folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp
       ${CMAKE_SOURCE_DIR}/tests/support/*.cpp)
  add_executable(test_${folder} ${sources})
  target_include_directories(test_${folder} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(test_${folder} PRIVATE ${VISTREL_LOWER} vistrel_mainwindow
                        GTest::gtest GTest::gmock ${OpenCV_LIBS})
  add_dependencies(test_${folder} vistrel_data vistrel_generated_data)
  gtest_discover_tests(test_${folder}
    WORKING_DIRECTORY ${VISTREL_BIN_DIR}
    PROPERTIES LABELS ${folder} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
