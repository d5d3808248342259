# The session layer and the scan jobs; the Source Manager bridge is a shared
# library of its own (targets.cmake).
list(APPEND CORVIDANE_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TwainRecords.h
  ${CMAKE_CURRENT_LIST_DIR}/Dib.h
  ${CMAKE_CURRENT_LIST_DIR}/MultiTWAIN.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedLibrary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlankPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanSettings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SourceManagerBridge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScanJob.cpp)
list(APPEND CORVIDANE_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ScanCommands.cpp)
