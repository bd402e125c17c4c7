# One static library per source folder and one GoogleTest executable per test folder, each labelled by folder.

# vistrel_library(target folder deps... [EXCLUDE files...] [EXCLUDE_DIRS subfolders...])
function(vistrel_library target folder)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;EXCLUDE_DIRS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/${folder}/*.cpp ${CMAKE_SOURCE_DIR}/${folder}/*.h)
  foreach(excluded ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${excluded})
  endforeach()
  foreach(excluded ${ARG_EXCLUDE_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/${folder}/${excluded}/")
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PUBLIC ${ARG_UNPARSED_ARGUMENTS})
endfunction()

# vistrel_tests(folder library [WIDGETS] [LABEL label] [EXCLUDE_DIRS subfolders...]): tests/<folder>/*.cpp
# into test_<library without its vistrel_ prefix>, linked to that library alone (which brings the
# folders below it), every test discovered with the label (the folder's first part by default).
# WIDGETS gives the test run a QApplication; without it the folder's tests cannot reach Qt Widgets.
function(vistrel_tests folder library)
  cmake_parse_arguments(ARG "WIDGETS" "LABEL" "EXCLUDE_DIRS" ${ARGN})
  string(REGEX REPLACE "^vistrel_" "test_" target ${library})
  if(ARG_LABEL)
    set(label ${ARG_LABEL})
  else()
    string(REGEX REPLACE "/.*" "" label ${folder})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp)
  foreach(excluded ${ARG_EXCLUDE_DIRS})
    list(FILTER sources EXCLUDE REGEX "^${CMAKE_SOURCE_DIR}/tests/${folder}/${excluded}/")
  endforeach()
  if(ARG_WIDGETS)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/widgets/test_main_widgets.cpp)
  else()
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  endif()
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${library} GTest::gtest GTest::gmock)
  if(ARG_WIDGETS)
    # The window tests drive their windows with QTest's mouse and key events.
    target_link_libraries(${target} PRIVATE Qt6::Test)
  endif()
  add_dependencies(${target} vistrel_data vistrel_generated_data)
  # The tests that start another program are labelled <label>-childprocess, those that scan through
  # SANE's test backend <label>-sanebackend (see below): a test takes one label here, and -L <label>
  # still selects them, since labels are matched as patterns.
  string(JOIN ":" children ${VISTREL_CHILD_PROCESS_TESTS})
  string(JOIN ":" scanning ${VISTREL_SANE_BACKEND_TESTS})
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${VISTREL_BIN_DIR}
    TEST_FILTER "-${children}:${scanning}:${VISTREL_X_SCREEN_TESTS}"
    PROPERTIES LABELS ${label} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${VISTREL_BIN_DIR}
    TEST_FILTER "${children}"
    PROPERTIES LABELS ${label}-childprocess ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${VISTREL_BIN_DIR}
    TEST_FILTER "${scanning}"
    PROPERTIES LABELS ${label}-sanebackend ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# Tests that start another program or fork (GoogleTest names or patterns). clang 14's
# ThreadSanitizer fails in its fork handling, so the thread-checking run leaves them out by their
# label; every other build runs them. A new test that starts a program belongs here.
set(VISTREL_CHILD_PROCESS_TESTS
  ProgramStart.*
  PsdLayers.ImageMagickDocumentsAgreeWithAnotherReader
  TiffContainer.OrdinaryTiffReadersDoNotTakeItForATiff
  LibraryDialogs.AFolderImportAsksForALayerOncePerLayerCountAndGoesOnPastBadFiles
  LibraryDialogs.ALayeredDocumentShowsEveryLayerAndSavesTheChosenOne
  LibraryDialogs.CmykLayersArriveInColour
  LibraryDialogs.TheLayerChooserListsTheLayersAndReturnsOnlyRealLayerNumbers
  SafeFileTest.ReadOnlyFolderAndFileAreRefusedWithTheSystemReason)

# Tests that need a real X screen; the suite runs them on Xvfb servers of their own (CMakeLists.txt).
set(VISTREL_X_SCREEN_TESTS XScreen.*)

# Test suites that scan through SANE's test backend. The backend ends its reader thread with an
# asynchronous cancel, which can land anywhere, the ThreadSanitizer runtime included: cancelled
# inside the runtime's free, the thread's unwinding waits for a lock the runtime already holds and
# the scan never ends; cancelled inside a call the runtime watches while it leaves uninstrumented
# libraries out, the thread ends with that call's ignore still on, which the runtime makes fatal
# whatever the suppressions say. The thread-checking run leaves them out by their label; every
# other build runs them. A new suite that scans belongs here.
set(VISTREL_SANE_BACKEND_TESTS
  Scanner.*
  ScanCommandTest.*
  AcquireWindow.*)
