# Widgets shared by the window and the feature dialogs: the prompter that
# shows Qt's boxes and file dialogs, and the folder field.
list(APPEND CORVIDANE_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/QtPrompter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FolderEdit.cpp)
