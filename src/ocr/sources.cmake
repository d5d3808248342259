list(APPEND CORVIDANE_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/RecognizedText.h
  ${CMAKE_CURRENT_LIST_DIR}/Recognizer.h
  ${CMAKE_CURRENT_LIST_DIR}/Recognizer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LanguageNames.h
  ${CMAKE_CURRENT_LIST_DIR}/LanguageNames.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PageDigests.h
  ${CMAKE_CURRENT_LIST_DIR}/PageDigests.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextCache.h
  ${CMAKE_CURRENT_LIST_DIR}/TextCache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextReader.h
  ${CMAKE_CURRENT_LIST_DIR}/TextReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundReading.h
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundReading.cpp)
# The library's parallel loops are held to the calling thread by an OpenMP
# region of the recogniser's own (see recognizePage).
if(OpenMP_CXX_FOUND)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Recognizer.cpp
    PROPERTIES COMPILE_OPTIONS "${OpenMP_CXX_FLAGS}"
               SKIP_PRECOMPILE_HEADERS ON) # OpenMP's flags change the headers
endif()
