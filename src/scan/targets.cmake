# Our Source Manager over SANE: a shared library beside the program that the
# session layer loads at run time and calls through DSM_Entry. It is the only
# part of the program that links SANE.
pkg_check_modules(SANE REQUIRED IMPORTED_TARGET sane-backends)

add_library(corvidane_sane_dsm SHARED
  ${CMAKE_CURRENT_LIST_DIR}/ScanSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SaneDsm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SaneDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SaneSetup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SourceStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SourceDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/DeviceDialog.cpp)
target_include_directories(corvidane_sane_dsm PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(corvidane_sane_dsm PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets PkgConfig::SANE)
set_target_properties(corvidane_sane_dsm PROPERTIES
  OUTPUT_NAME corvidane-sane-dsm
  PREFIX lib
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# The program and the command-line tool load it from their own folder.
add_dependencies(corvidane corvidane_sane_dsm)
add_dependencies(corvidane-cli corvidane_sane_dsm)

# A Source Manager that plays a script, for the session layer's tests.
if(CORVIDANE_TESTS)
  add_library(corvidane_scripted_dsm SHARED
    ${CMAKE_SOURCE_DIR}/tests/scan/scripted/ScriptedDsm.cpp)
  target_include_directories(corvidane_scripted_dsm PRIVATE ${CMAKE_SOURCE_DIR}/src
                             ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(corvidane_scripted_dsm PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)

  # The scan tests find both libraries; their target exists once tests/ is read.
  function(corvidane_scan_test_setup)
    if(TARGET test_scan)
      add_dependencies(test_scan corvidane_sane_dsm corvidane_scripted_dsm)
      target_compile_definitions(test_scan PRIVATE
        CORVIDANE_SANE_DSM_PATH="$<TARGET_FILE:corvidane_sane_dsm>"
        CORVIDANE_SCRIPTED_DSM_PATH="$<TARGET_FILE:corvidane_scripted_dsm>")
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvidane_scan_test_setup)
endif()
