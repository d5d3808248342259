list(APPEND CORVIDANE_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Error.h
  ${CMAKE_CURRENT_LIST_DIR}/BusyCursor.h
  ${CMAKE_CURRENT_LIST_DIR}/SafeFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegCodec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegEncoder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JpegImage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureLimits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PictureTruncation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PsdPicture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Prompter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CommandGuard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Mailer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressRelay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StopFlag.cpp)
