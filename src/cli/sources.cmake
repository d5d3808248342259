# Every command of corvidane-cli is one file registering itself (CliCommand.h).
file(GLOB CORVIDANE_CLI_COMMAND_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
list(APPEND CORVIDANE_CLI_SOURCES ${CORVIDANE_CLI_COMMAND_SOURCES})
