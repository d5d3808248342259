# Our Source Manager over SANE: a shared library beside the program that the
# session layer loads at run time and calls through DSM_Entry. SANE and its
# scanner drivers run in corvidane-sane-worker, a process the bridge starts
# beside it; only the worker links SANE, the bridge uses SANE's headers.
pkg_check_modules(SANE REQUIRED IMPORTED_TARGET sane-backends)
find_package(Threads REQUIRED)

add_executable(corvidane-sane-worker
  ${CMAKE_CURRENT_LIST_DIR}/worker/WorkerMain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker/WorkerProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker/SharedBuffer.cpp)
target_include_directories(corvidane-sane-worker PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(corvidane-sane-worker PRIVATE PkgConfig::SANE Threads::Threads)
set_target_properties(corvidane-sane-worker PROPERTIES
  AUTOMOC OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

add_library(corvidane_sane_dsm SHARED
  ${CMAKE_CURRENT_LIST_DIR}/ScanSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker/WorkerProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/worker/SharedBuffer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SaneWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/FrameRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/PageAssembly.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/PageBlocks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SaneDsm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SaneDevice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SaneSetup.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SourceStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/SourceDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/bridge/DeviceDialog.cpp)
target_include_directories(corvidane_sane_dsm PRIVATE ${CMAKE_SOURCE_DIR}/src ${SANE_INCLUDE_DIRS})
target_link_libraries(corvidane_sane_dsm PRIVATE Qt6::Core Qt6::Gui Qt6::Widgets Threads::Threads)
# Never unloaded: the thread that starts the workers lives in it.
target_link_options(corvidane_sane_dsm PRIVATE -Wl,-z,nodelete)
set_target_properties(corvidane_sane_dsm PROPERTIES
  OUTPUT_NAME corvidane-sane-dsm
  PREFIX lib
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
add_dependencies(corvidane_sane_dsm corvidane-sane-worker)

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

  # A SANE backend whose devices crash or hang on cue, for the worker's tests;
  # SANE's dll backend loads it as libsane-faulty.so.1 from LD_LIBRARY_PATH.
  add_library(sane_faulty SHARED ${CMAKE_SOURCE_DIR}/tests/scan/faulty/FaultyBackend.cpp)
  target_include_directories(sane_faulty PRIVATE ${SANE_INCLUDE_DIRS})
  set_target_properties(sane_faulty PROPERTIES
    AUTOMOC OFF
    PREFIX lib
    OUTPUT_NAME sane-faulty
    SUFFIX .so.1
    CXX_VISIBILITY_PRESET hidden
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/faulty)

  # A worker that lies about its image data, for the bridge's checks.
  add_executable(lying_sane_worker ${CMAKE_SOURCE_DIR}/tests/scan/lying/LyingWorker.cpp
    ${CMAKE_CURRENT_LIST_DIR}/worker/WorkerProtocol.cpp
    ${CMAKE_CURRENT_LIST_DIR}/worker/SharedBuffer.cpp)
  target_include_directories(lying_sane_worker PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(lying_sane_worker PROPERTIES
    AUTOMOC OFF
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/lying)

  # The scan tests find both libraries; their target exists once tests/ is read.
  function(corvidane_scan_test_setup)
    if(TARGET test_scan)
      add_dependencies(test_scan corvidane_sane_dsm corvidane_scripted_dsm sane_faulty
        lying_sane_worker)
      # The worker's client, tested against a worker the test plays.
      target_sources(test_scan PRIVATE
        ${CMAKE_SOURCE_DIR}/src/scan/worker/WorkerProtocol.cpp
        ${CMAKE_SOURCE_DIR}/src/scan/worker/SharedBuffer.cpp
        ${CMAKE_SOURCE_DIR}/src/scan/bridge/SaneWorker.cpp
        ${CMAKE_SOURCE_DIR}/src/scan/bridge/FrameRows.cpp
        ${CMAKE_SOURCE_DIR}/src/scan/bridge/PageAssembly.cpp
        ${CMAKE_SOURCE_DIR}/src/scan/bridge/PageBlocks.cpp)
      target_include_directories(test_scan PRIVATE ${SANE_INCLUDE_DIRS})
      target_compile_definitions(test_scan PRIVATE
        CORVIDANE_SANE_DSM_PATH="$<TARGET_FILE:corvidane_sane_dsm>"
        CORVIDANE_SCRIPTED_DSM_PATH="$<TARGET_FILE:corvidane_scripted_dsm>"
        CORVIDANE_SANE_WORKER_PATH="$<TARGET_FILE:corvidane-sane-worker>"
        CORVIDANE_LYING_WORKER_PATH="$<TARGET_FILE:lying_sane_worker>"
        CORVIDANE_FAULTY_BACKEND_DIR="$<TARGET_FILE_DIR:sane_faulty>")
    endif()
  endfunction()
  cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL corvidane_scan_test_setup)
endif()
