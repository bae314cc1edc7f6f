# Libraries only a rare path needs are opened on first use (platform/LazyLibrary) instead of linked,
# so the loader does not map them before the tray icon: their headers are used, and the name the
# loader knows each by is read here from the library found. dpkg-shlibdeps does not see such a
# library either, so the Debian package's dependency on it is read here too, from the same file.

# `prefix`_SONAME: the loader's name of the library that `pattern` picks from `libraries` (the files
# found; a pkg-config list holds its dependencies too). `prefix`_DEPENDS: the package dependency
# that brings that library (see tallyday_debian_dependency; `fallback` is its package's usual name).
function(tallyday_runtime_library prefix libraries pattern fallback)
  set(library ${libraries})
  list(FILTER library INCLUDE REGEX "${pattern}")
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${library} OUTPUT_VARIABLE dump RESULT_VARIABLE failed ERROR_QUIET)
  string(REGEX MATCH "SONAME +([^ \n]+)" found "${dump}")
  if(failed OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "cannot read the shared library name of ${library}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  # The file the loader opens: the soname beside the development link that was found.
  get_filename_component(folder "${library}" DIRECTORY)
  set(file "${folder}/${soname}")
  if(NOT EXISTS "${file}")
    set(file "${library}")
  endif()
  tallyday_debian_dependency(depends "${file}" "${soname}" "${fallback}")
  message(STATUS "Run-time library ${soname}: package dependency ${depends}")
  set(${prefix}_SONAME ${soname} PARENT_SCOPE)
  set(${prefix}_DEPENDS "${depends}" PARENT_SCOPE)
endfunction()

# The package dependency that brings the library `file` (loader name `soname`) to a Debian system:
# the package dpkg says owns the file, at the least version its shlibs entry for that name asks for
# (as dpkg-shlibdeps would write it for a linked library), else at the upstream part of its installed
# version. `fallback`, without a version, where dpkg is absent or knows nothing of the file.
# TALLYDAY_DPKG_QUERY names the dpkg-query program (found on the path when unset).
function(tallyday_debian_dependency variable file soname fallback)
  if(NOT TALLYDAY_DPKG_QUERY)
    find_program(TALLYDAY_DPKG_QUERY dpkg-query)
  endif()
  set(${variable} "${fallback}" PARENT_SCOPE)
  if(NOT TALLYDAY_DPKG_QUERY OR NOT EXISTS "${TALLYDAY_DPKG_QUERY}")
    return()
  endif()
  # dpkg knows a file by the path its package ships it under; with /usr merged, /lib/x and
  # /usr/lib/x are one file under two names.
  file(REAL_PATH "${file}" real)
  set(candidates "${file}" "${real}")
  foreach(path IN ITEMS "${file}" "${real}")
    if(path MATCHES "^/usr(/.*)$")
      list(APPEND candidates "${CMAKE_MATCH_1}")
    else()
      list(APPEND candidates "/usr${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES candidates)
  set(owner "")
  foreach(path IN LISTS candidates)
    execute_process(COMMAND ${TALLYDAY_DPKG_QUERY} -S ${path} OUTPUT_VARIABLE answer RESULT_VARIABLE failed
      ERROR_QUIET)
    if(NOT failed)
      tallyday_dpkg_owner(owner "${answer}" "${path}")
    endif()
    if(owner)
      break()
    endif()
  endforeach()
  if(NOT owner)
    return()
  endif()
  string(REGEX REPLACE ":.*$" "" name "${owner}")
  execute_process(COMMAND ${TALLYDAY_DPKG_QUERY} --control-show ${owner} shlibs OUTPUT_VARIABLE shlibs
    RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed)
    tallyday_shlibs_dependency(depends "${shlibs}" "${soname}")
    if(depends)
      set(${variable} "${depends}" PARENT_SCOPE)
      return()
    endif()
  endif()
  execute_process(COMMAND ${TALLYDAY_DPKG_QUERY} -W -f=\${Version} ${owner} OUTPUT_VARIABLE version
    RESULT_VARIABLE failed ERROR_QUIET)
  tallyday_upstream_version(version "${version}")
  if(NOT failed AND version)
    set(${variable} "${name} (>= ${version})" PARENT_SCOPE)
  else()
    set(${variable} "${name}" PARENT_SCOPE)
  endif()
endfunction()

# The package (architecture-qualified when dpkg says so) that `dpkg-query -S` names as the owner of
# `path` in `answer`; empty when none does. Diversion lines name no owner; of several owners the
# first is taken.
function(tallyday_dpkg_owner variable answer path)
  set(owner "")
  string(REPLACE "\n" ";" lines "${answer}")
  foreach(line IN LISTS lines)
    # "<package>[, <package>…]: <path>"
    string(FIND "${line}" ": /" at)
    if(line MATCHES "^diversion by " OR at LESS 1)
      continue()
    endif()
    string(SUBSTRING "${line}" 0 ${at} owners)
    math(EXPR at "${at} + 2")
    string(SUBSTRING "${line}" ${at} -1 owned)
    if(NOT owned STREQUAL path)
      continue()
    endif()
    string(REGEX REPLACE ",.*$" "" owner "${owners}")
    break()
  endforeach()
  set(${variable} "${owner}" PARENT_SCOPE)
endfunction()

# The dependency that a package's shlibs file (`shlibs`) states for the library `soname`
# ("libcrypto.so.3" is the entry "libcrypto 3", "libfoo-1.2.so" the entry "libfoo 1.2"); empty when
# it states none. Entries of another package type ("udeb: …") are not the package's own.
function(tallyday_shlibs_dependency variable shlibs soname)
  set(${variable} "" PARENT_SCOPE)
  # One pattern at a time: a pattern that fails clears what the one before it matched.
  if(soname MATCHES "^(.+)\\.so\\.(.+)$")
  elseif(NOT soname MATCHES "^(.+)-([0-9][^-]*)\\.so$")
    return()
  endif()
  set(library "${CMAKE_MATCH_1}")
  set(version "${CMAKE_MATCH_2}")
  string(REPLACE "\n" ";" lines "${shlibs}")
  foreach(line IN LISTS lines)
    string(STRIP "${line}" line)
    if(NOT line MATCHES "^([^ ]+) +([^ ]+) +(.+)$")
      continue()
    endif()
    if("${CMAKE_MATCH_1}" STREQUAL "${library}" AND "${CMAKE_MATCH_2}" STREQUAL "${version}")
      set(${variable} "${CMAKE_MATCH_3}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

# The version without its Debian revision ("0.20.5-3" is "0.20.5", "1:2.0-1" is "1:2.0"): the least
# version a package of any later revision of that release satisfies.
function(tallyday_upstream_version variable version)
  string(STRIP "${version}" version)
  string(REGEX REPLACE "-[^-]*$" "" version "${version}")
  set(${variable} "${version}" PARENT_SCOPE)
endfunction()
