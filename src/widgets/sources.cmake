# Widgets shared by the window and the feature dialogs: the prompter that
# shows Qt's boxes and file dialogs, the folder field, title widths.
list(APPEND CORVIDANE_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QtPrompter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TitleBar.cpp)
