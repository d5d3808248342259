# Fuzzes a libFuzzer program for SECONDS seconds, starting from its corpus
# folders (read only: what it finds goes to a scratch corpus under WORK), and
# fails, naming the program and the input it kept, when it finds a crash, a
# leak, or an input that runs for over a minute. The fuzzer's own output goes
# to WORK/log; on failure its end is shown.
#   cmake -DFUZZER=<program> -DFOLDERS=<folder>|<folder>... -DWORK=<folder>
#         -DSECONDS=<n> [-DOPTIONS=<option>|<option>...] -P RunFuzzer.cmake
string(REPLACE "|" ";" folders "${FOLDERS}")
string(REPLACE "|" ";" options "${OPTIONS}")
get_filename_component(name "${FUZZER}" NAME)
set(seeds)
foreach(folder ${folders})
  if(IS_DIRECTORY "${folder}")
    list(APPEND seeds "${folder}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/corpus" "${WORK}/found")

execute_process(COMMAND "${FUZZER}" -max_total_time=${SECONDS} -timeout=60 -print_final_stats=1
                        -artifact_prefix=${WORK}/found/ ${options} "${WORK}/corpus" ${seeds}
                RESULT_VARIABLE result OUTPUT_FILE "${WORK}/log" ERROR_FILE "${WORK}/log")
if(NOT result EQUAL 0)
  # The end of the log as it is (message() would rewrap the report).
  execute_process(COMMAND tail -c 20000 "${WORK}/log")
  file(GLOB found "${WORK}/found/*")
  message(FATAL_ERROR "fuzz run: ${name} FAILED (${result}); the input it kept: ${found}")
endif()
file(READ "${WORK}/log" log)
string(REGEX MATCH "number_of_executed_units: [0-9]+" runs "${log}")
string(REGEX REPLACE ".*: " "" runs "${runs}")
message(STATUS "fuzz run: ${name} ran ${runs} inputs for ${SECONDS} s without a fault")
