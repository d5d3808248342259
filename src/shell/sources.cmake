list(APPEND CORVIDANE_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ThumbStrip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageViewer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFCorvidane.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowPlacement.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ButtonIcons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AboutBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppForms.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowClaim.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgramIdentity.cpp
  ${CMAKE_CURRENT_LIST_DIR}/help/help.qrc)
