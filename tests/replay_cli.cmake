# Runs the replay program on a bad script: exit status 2, one message naming the line, and the
# dump before it on standard output.
set(script "${CMAKE_CURRENT_BINARY_DIR}/bad.replay")
file(WRITE ${script} "dump\nclick B\nfly away\ndump\n")
execute_process(COMMAND ${REPLAY} INPUT_FILE ${script} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "exit status ${status}, expected 2")
endif()
if(NOT err MATCHES "^line 3: [^\n]+\n$")
  message(FATAL_ERROR "unexpected message: '${err}'")
endif()
string(REGEX MATCHALL "\n" lines "${out}")
list(LENGTH lines n)
if(NOT n EQUAL 1 OR NOT out MATCHES "^\\{\"")
  message(FATAL_ERROR "expected one dump line, got '${out}'")
endif()
execute_process(COMMAND ${REPLAY} INPUT_FILE /dev/null RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "empty input gave exit status ${status}")
endif()

# A write that fails (a full disk, a closed output) and an input that cannot be read are errors,
# never a silent success.
foreach(case "dump >/dev/full" "dump >&-" "tab </")
  string(REGEX REPLACE "^([a-z]+) (.*)$" "\\1" command "${case}")
  string(REGEX REPLACE "^([a-z]+) (.*)$" "\\2" redirect "${case}")
  execute_process(COMMAND sh -c "echo ${command} | { '${REPLAY}' ${redirect}; }" RESULT_VARIABLE status ERROR_VARIABLE err)
  if(redirect STREQUAL "</")
    execute_process(COMMAND sh -c "'${REPLAY}' </" RESULT_VARIABLE status ERROR_VARIABLE err)
  endif()
  if(NOT status EQUAL 2 OR NOT err MATCHES "^line 1: cannot (write|read) [^\n]+\n$")
    message(FATAL_ERROR "'${case}': exit status ${status}, message '${err}'")
  endif()
endforeach()

# A reader that closes the pipe: the driver says so and exits 2, it does not die of SIGPIPE.
# The driver's messages come out on standard output here, its exit status on standard error.
execute_process(COMMAND bash -c "{ yes dump | head -n 100000 | '${REPLAY}' 2>&3 | head -c 1 >/dev/null; echo \${PIPESTATUS[2]} >&2; } 3>&1"
                OUTPUT_VARIABLE err ERROR_VARIABLE status ERROR_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 2 OR NOT err MATCHES "^line [0-9]+: cannot write the dump: Broken pipe\n$")
  message(FATAL_ERROR "closed pipe: exit status ${status}, message '${err}'")
endif()

# Memory stays bounded whatever the input: 200 MB without an end of line, and a long valid
# script. GNU time reports the maximum resident set in KiB. Under AddressSanitizer freed memory
# is held in quarantine, so the bound is checked in the plain builds only.
if(SANITIZED)
  message(STATUS "memory bound not checked under the sanitizers")
elseif(NOT EXISTS /usr/bin/time)
  message(FATAL_ERROR "GNU time (/usr/bin/time) is needed to check the memory bound")
else()
  foreach(input "yes x | tr '\\n' ' ' | head -c 200000000" "yes tab | head -n 1000000")
    execute_process(COMMAND sh -c "${input} | /usr/bin/time -f 'rss %M' '${REPLAY}' >/dev/null"
                    RESULT_VARIABLE status ERROR_VARIABLE err)
    string(REGEX MATCH "rss ([0-9]+)" rss "${err}")
    string(LENGTH "${err}" length)
    if(NOT rss OR CMAKE_MATCH_1 GREATER 65536 OR length GREATER 400)
      message(FATAL_ERROR "'${input}': ${CMAKE_MATCH_1} KiB, message of ${length} bytes: ${err}")
    endif()
  endforeach()
endif()
