# The programs' conventions: --help and --version answer on standard output with status 0, an
# unknown option is refused on standard error with status 1, and none of it needs a display.
# usage: cmake -DPROGRAMS="path;path" -DVERSION=V -DBUG_TRACKER=URL -P command_line.cmake
foreach(program ${PROGRAMS})
  get_filename_component(name ${program} NAME)
  foreach(args "--help" "-h" "--version" "-V" "--bogus" "--help;--bogus")
    execute_process(COMMAND env -u DISPLAY -u WAYLAND_DISPLAY ${program} ${args} INPUT_FILE /dev/null
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 10)
    set(what "${name} ${args}")
    if(args MATCHES "bogus")
      if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err MATCHES "unknown option '--bogus'" OR NOT err MATCHES "«--bogus»")
        message(FATAL_ERROR "${what}: status ${status}, out '${out}', err '${err}'")
      endif()
    elseif(args MATCHES "^-(-help|h)$")
      if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "Usage: ${name} " OR NOT out MATCHES "Использование: ${name} "
         OR NOT out MATCHES "${BUG_TRACKER}")
        message(FATAL_ERROR "${what}: status ${status}, out '${out}', err '${err}'")
      endif()
    else()
      if(NOT status EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}\n" OR NOT err STREQUAL "")
        message(FATAL_ERROR "${what}: status ${status}, out '${out}', err '${err}'")
      endif()
    endif()
  endforeach()
endforeach()
message(STATUS "--help, --version and unknown options answered by: ${PROGRAMS}")
