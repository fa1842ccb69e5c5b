# The makers' web site host, checked when the build is configured. Accepted: a DNS name whose
# last label is letters or an IDNA A-label (xn--...), or a dotted IPv4 address of four decimal
# parts. Numeric shorthands such as 2130706433, 0x7f000001, 127.1 or 0177.0.0.1 are refused:
# inet_aton reads them as addresses (all of those are loopback), so they would not open the
# site they look like.

# Sets OUT to why HOST is refused, or to "" when it is accepted.
function(_timbok_site_host_problem HOST OUT)
  set(${OUT} "" PARENT_SCOPE)
  # Checked before the name is split, so a list separator or a bracket never reaches a list.
  if(HOST STREQUAL "")
    set(${OUT} "it is empty" PARENT_SCOPE)
    return()
  endif()
  if(NOT HOST MATCHES "^[A-Za-z0-9.-]+$")
    set(${OUT} "it holds a character other than a letter, a digit, a hyphen or a dot" PARENT_SCOPE)
    return()
  endif()
  if(HOST MATCHES "^\\.|\\.\\.|\\.$")
    set(${OUT} "it has an empty label (a dot at either end or two dots in a row)" PARENT_SCOPE)
    return()
  endif()

  string(REPLACE "." ";" labels "${HOST}")
  list(LENGTH labels count)
  list(GET labels -1 last)

  if(HOST MATCHES "^[0-9.]+$")
    if(NOT count EQUAL 4)
      set(${OUT} "a numeric host must be an IPv4 address of exactly four parts" PARENT_SCOPE)
      return()
    endif()
    foreach(part IN LISTS labels)
      string(LENGTH "${part}" n)
      if(NOT part MATCHES "^(0|[1-9][0-9]*)$" OR n GREATER 3 OR part GREATER 255)
        set(${OUT} "the address part '${part}' is not a decimal number 0-255 without leading zeros" PARENT_SCOPE)
        return()
      endif()
    endforeach()
    return()
  endif()

  string(LENGTH "${HOST}" n)
  if(n GREATER 253)
    set(${OUT} "it is ${n} characters long" PARENT_SCOPE)
    return()
  endif()
  foreach(label IN LISTS labels)
    string(LENGTH "${label}" n)
    if(n GREATER 63)
      set(${OUT} "a label is ${n} characters long" PARENT_SCOPE)
      return()
    endif()
    if(NOT label MATCHES "^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?$")
      set(${OUT} "the label '${label}' starts or ends with a hyphen" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  # DNS names are case-blind, so the A-label prefix is too.
  if(NOT last MATCHES "^[A-Za-z]+$" AND NOT last MATCHES "^[Xx][Nn]--[A-Za-z0-9-]+$")
    set(${OUT} "the last label '${last}' is neither letters only nor an xn-- label" PARENT_SCOPE)
    return()
  endif()
endfunction()

# Sets RESULT_VAR to TRUE or FALSE, and ERROR_VAR to a message saying what is wrong with HOST
# and what is accepted (empty when HOST is accepted).
function(timbok_check_site_host HOST RESULT_VAR ERROR_VAR)
  _timbok_site_host_problem("${HOST}" problem)
  set(accepted "a DNS name of dot-separated labels (letters, digits and hyphens, no hyphen at either end of a label, 1-63 characters each, 253 in all, no trailing dot) whose last label is letters only or an IDNA A-label such as xn--p1ai, or an IPv4 address of four decimal parts 0-255 without leading zeros such as 192.168.0.1")
  if(problem STREQUAL "")
    set(${RESULT_VAR} TRUE PARENT_SCOPE)
    set(${ERROR_VAR} "" PARENT_SCOPE)
  else()
    set(${RESULT_VAR} FALSE PARENT_SCOPE)
    set(${ERROR_VAR} "'${HOST}' is not accepted as the site host: ${problem}. Accepted: ${accepted}." PARENT_SCOPE)
  endif()
endfunction()
