list(APPEND CORVIDANE_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Workspace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InstallLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutputPlace.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkFolderSwap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IniFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Thumbnail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageDecode.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectBusy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageJob.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectLock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageOrderJournal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageNumbering.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageFit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProjectWindow.cpp)
