# Runs a libFuzzer program once over every file of its corpus folders and
# fails when it crashes or when the corpus is empty (a misspelt folder would
# otherwise replay nothing and pass).
#   cmake -DFUZZER=<program> -DFOLDERS=<folder>|<folder>... -P ReplayCorpus.cmake
# libFuzzer given files (not folders) runs each once and exits.
string(REPLACE "|" ";" folders "${FOLDERS}")
set(files)
foreach(folder ${folders})
  if(IS_DIRECTORY "${folder}")
    file(GLOB_RECURSE found LIST_DIRECTORIES false "${folder}/*")
    list(APPEND files ${found})
  endif()
endforeach()
list(LENGTH files count)
if(count EQUAL 0)
  string(REPLACE ";" ", " shown "${folders}")
  message(FATAL_ERROR "fuzz replay: no corpus files in ${shown}")
endif()
list(SORT files)

# In batches, so a large corpus stays within the command-line limit.
set(batch)
set(batch_size 0)
set(index 0)
foreach(file ${files})
  list(APPEND batch "${file}")
  math(EXPR batch_size "${batch_size} + 1")
  math(EXPR index "${index} + 1")
  if(batch_size EQUAL 200 OR index EQUAL count)
    execute_process(COMMAND "${FUZZER}" ${batch} RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "fuzz replay: ${FUZZER} failed (${result}) on a file of this batch:\n${batch}")
    endif()
    set(batch)
    set(batch_size 0)
  endif()
endforeach()
message(STATUS "fuzz replay: ${count} files ran cleanly through ${FUZZER}")
