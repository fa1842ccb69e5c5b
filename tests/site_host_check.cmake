# The site host check: a table of hosts it must take and hosts it must refuse, then a real
# configure of a small project that refuses a numeric host and takes a good one.
# Run as: cmake -DWORK_DIR=<scratch folder> -P site_host_check.cmake
cmake_minimum_required(VERSION 3.25)
set(module "${CMAKE_CURRENT_LIST_DIR}/../cmake/SiteHost.cmake")
include(${module})

string(REPEAT "a" 63 label63)
string(REPEAT "a" 64 label64)
# Four labels of 63 and three dots make 255 characters; with a third label of 61, 253.
string(REPEAT "a" 61 label61)
set(good
  timbok.example example.com a-b.example.org site.xn--p1ai XN--P1AI 192.168.0.1 127.0.0.1
  255.255.255.255 0.0.0.0 localhost 1.2.3.example ${label63}.example
  ${label63}.${label63}.${label61}.${label63})
set(bad
  2130706433 0x7f000001 127.1 0177.0.0.1 00.1.2.3 256.1.1.1 1000.1.1.1 1.2.3.4.5 1.2.3 -a.example a-.example
  a..b .example timbok.example. example.123 example.0x7f a.xn-- a.xn--p1ai- "a b" host:443 http://x.example
  "[::1]" ${label64}.example ${label63}.${label63}.${label63}.${label63} "")

set(failures "")
foreach(host IN LISTS good)
  timbok_check_site_host("${host}" ok why)
  if(NOT ok OR NOT why STREQUAL "")
    string(APPEND failures "refused '${host}': ${why}\n")
  endif()
endforeach()
foreach(host IN LISTS bad)
  timbok_check_site_host("${host}" ok why)
  if(ok)
    string(APPEND failures "accepted '${host}'\n")
  elseif(NOT why MATCHES "Accepted: a DNS name .* or an IPv4 address of four decimal parts")
    string(APPEND failures "'${host}' refused without saying what is accepted: '${why}'\n")
  endif()
endforeach()
# The one host the list cannot carry.
timbok_check_site_host("a;b" ok why)
if(ok)
  string(APPEND failures "accepted 'a;b'\n")
endif()

# A real configure step: the check stops it with the message, or lets it through.
if(DEFINED WORK_DIR)
  set(project "${WORK_DIR}/site-host-project")
  file(REMOVE_RECURSE "${project}")
  file(WRITE "${project}/CMakeLists.txt" "
cmake_minimum_required(VERSION 3.25)
project(site_host_check NONE)
include(\"${module}\")
timbok_check_site_host(\"\${TIMBOK_SITE_HOST}\" ok why)
if(NOT ok)
  message(FATAL_ERROR \"TIMBOK_SITE_HOST: \${why}\")
endif()
")
  foreach(case "2130706433;1" "site.xn--p1ai;0")
    list(GET case 0 host)
    list(GET case 1 refused)
    file(REMOVE_RECURSE "${project}/build")
    execute_process(COMMAND ${CMAKE_COMMAND} -S "${project}" -B "${project}/build" "-DTIMBOK_SITE_HOST=${host}"
                    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
    if(refused AND (status EQUAL 0 OR NOT err MATCHES "TIMBOK_SITE_HOST: '${host}' is not accepted"))
      string(APPEND failures "configure with ${host}: status ${status}, message '${err}'\n")
    elseif(NOT refused AND NOT status EQUAL 0)
      string(APPEND failures "configure with ${host} failed: ${err}\n")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${project}")
endif()

if(NOT failures STREQUAL "")
  message(FATAL_ERROR "site host check:\n${failures}")
endif()
