# The package dependencies read for the libraries the program opens on first use: what dpkg's answers
# are taken to say, and the whole reading over a stand-in dpkg-query. Run as
# `cmake -DWORK=<scratch folder> -P RuntimeLibraryTest.cmake`.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RuntimeLibrary.cmake)

set(failures 0)
macro(expect label actual expected)
  if(NOT "${actual}" STREQUAL "${expected}")
    message(SEND_ERROR "${label}: got '${actual}', expected '${expected}'")
    math(EXPR failures "${failures} + 1")
  endif()
endmacro()

# The shlibs entry of the loader's name: the package's own entry, not a udeb's, and not one whose
# library name only begins with the same letters.
set(openssl "udeb: libcrypto 3 libcrypto3-udeb (>= 3.0.19)\nlibcrypto 3 libssl3 (>= 3.0.19)\nlibssl 3 libssl3 (>= 3.0.19)\n")
set(libical "libical-glib 3 libical3 (>= 3.0.16)\nlibicalss 3 libical3 (>= 3.0.16)\nlibical 3 libical3 (>= 3.0.16)\n")
set(cases
  "udeb entry first|${openssl}|libcrypto.so.3|libssl3 (>= 3.0.19)"
  "a longer name alike|${libical}|libical.so.3|libical3 (>= 3.0.16)"
  "another soversion|${libical}|libical.so.4|"
  "name-version.so form|libfoo 1.2 libfoo1.2 (>= 1.2.0), libbar\n|libfoo-1.2.so|libfoo1.2 (>= 1.2.0), libbar"
  "no entry|libother 1 libother1\n|libsecret-1.so.0|"
  "no version in the name|libsecret-1 0 libsecret-1-0 (>= 0.20.5)\n|libsecret.so|")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 label)
  list(GET fields 1 shlibs)
  list(GET fields 2 soname)
  list(LENGTH fields count)
  set(expected "")
  if(count GREATER 3)
    list(GET fields 3 expected)
  endif()
  string(REPLACE "\\n" "\n" shlibs "${shlibs}")
  tallyday_shlibs_dependency(depends "${shlibs}" "${soname}")
  expect("shlibs: ${label}" "${depends}" "${expected}")
endforeach()

# The owner that `dpkg-query -S` names for the path asked about.
set(path /usr/lib/x86_64-linux-gnu/libcrypto.so.3)
tallyday_dpkg_owner(owner "libssl3:amd64: ${path}\n" ${path})
expect("owner: one package" "${owner}" "libssl3:amd64")
tallyday_dpkg_owner(owner "diversion by other from: ${path}\ndiversion by other to: ${path}.real\nlibssl3: ${path}\n" ${path})
expect("owner: after diversions" "${owner}" "libssl3")
tallyday_dpkg_owner(owner "libssl3:amd64, libssl3:i386: ${path}\n" ${path})
expect("owner: several architectures" "${owner}" "libssl3:amd64")
tallyday_dpkg_owner(owner "libssl-dev:amd64: ${path}.other\n" ${path})
expect("owner: another path" "${owner}" "")

tallyday_upstream_version(version "0.20.5-3\n")
expect("version: Debian revision" "${version}" "0.20.5")
tallyday_upstream_version(version "3.0.19-1~deb12u2")
expect("version: point release" "${version}" "3.0.19")
tallyday_upstream_version(version "1:2.0-1")
expect("version: epoch kept" "${version}" "1:2.0")
tallyday_upstream_version(version "2.1")
expect("version: native package" "${version}" "2.1")

# The whole reading over a stand-in dpkg-query that knows the library under /lib only (a merged
# /usr, the package shipping it there), with or without a shlibs entry for it.
if(NOT WORK)
  message(FATAL_ERROR "WORK names no scratch folder")
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/dpkg-query [[#!/bin/sh
here=$(dirname "$0")
case "$1" in
-S)
  [ "$2" = /lib/x86_64-linux-gnu/libfake.so.7 ] || { echo "dpkg-query: no path found matching pattern $2" >&2; exit 1; }
  echo "libfake7:amd64: $2" ;;
--control-show)
  [ "$2" = libfake7:amd64 ] && [ "$3" = shlibs ] && cat "$here/shlibs" ;;
-W)
  [ "$2" = '-f=${Version}' ] && [ "$3" = libfake7:amd64 ] && printf '7.2.1-4' ;;
*)
  exit 2 ;;
esac
]])
file(CHMOD ${WORK}/dpkg-query PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(TALLYDAY_DPKG_QUERY ${WORK}/dpkg-query)
set(library /usr/lib/x86_64-linux-gnu/libfake.so.7)

file(WRITE ${WORK}/shlibs "udeb: libfake 7 libfake7-udeb (>= 7.0)\nlibfake 7 libfake7 (>= 7.1)\n")
tallyday_debian_dependency(depends ${library} libfake.so.7 libfake-fallback)
expect("dependency: shlibs entry" "${depends}" "libfake7 (>= 7.1)")

file(WRITE ${WORK}/shlibs "udeb: libfake 7 libfake7-udeb (>= 7.0)\n")
tallyday_debian_dependency(depends ${library} libfake.so.7 libfake-fallback)
expect("dependency: installed version" "${depends}" "libfake7 (>= 7.2.1)")

tallyday_debian_dependency(depends /usr/lib/x86_64-linux-gnu/libunknown.so.1 libunknown.so.1 libunknown1)
expect("dependency: a file dpkg does not know" "${depends}" "libunknown1")

set(TALLYDAY_DPKG_QUERY ${WORK}/absent/dpkg-query)
tallyday_debian_dependency(depends ${library} libfake.so.7 libfake-fallback)
expect("dependency: no dpkg" "${depends}" "libfake-fallback")

if(failures)
  message(FATAL_ERROR "${failures} failed")
endif()
message(STATUS "runtime library dependencies: all cases hold")
