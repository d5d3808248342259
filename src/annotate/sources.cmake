# The stamping itself (pages, notes, watermarks) is core, shared by the
# dialogs and corvidane-cli; the dialogs are forms.
list(APPEND CORVIDANE_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StampStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StampPage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StickyNote.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaterMark.cpp)
list(APPEND CORVIDANE_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/NewestWork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StampWidgets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StampDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFAddSticky.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TFWaterMark.cpp)
