# Run by CPack once the packages are made (CPACK_POST_BUILD_SCRIPTS).
#
# For a shared library in the loader's folders, CPack writes a postinst and
# a postrm that call ldconfig. The packages named in
# CPACK_RATESCOPE_TRIGGERED_PACKAGES have dpkg's ldconfig trigger instead,
# which Debian wants in place of such calls: their scripts are taken out and
# the package is built again with dpkg-deb, every other member as it was.
# A script that does more than call ldconfig is not CPack's, and stops the
# packaging rather than be lost.

find_program(ratescope_dpkg_deb dpkg-deb)
if(NOT ratescope_dpkg_deb)
  message(WARNING "dpkg-deb is not installed: the ldconfig calls CPack wrote stay in "
                  "${CPACK_RATESCOPE_TRIGGERED_PACKAGES}")
  return()
endif()

# Fails the packaging with the command's output when the command failed.
function(ratescope_run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed (${failed}):\n${out}")
  endif()
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name "${deb}" NAME)
  string(REGEX REPLACE "_.*" "" package "${file_name}")
  if(NOT package IN_LIST CPACK_RATESCOPE_TRIGGERED_PACKAGES)
    continue()
  endif()

  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  ratescope_run("${ratescope_dpkg_deb}" --raw-extract "${deb}" "${tree}")
  file(READ "${tree}/DEBIAN/triggers" triggers)
  if(NOT triggers MATCHES "(^|\n)activate-noawait ldconfig\n")
    message(FATAL_ERROR "${file_name} has no ldconfig trigger to take the place of its ldconfig calls")
  endif()
  foreach(script IN ITEMS postinst postrm)
    if(NOT EXISTS "${tree}/DEBIAN/${script}")
      continue()
    endif()
    file(STRINGS "${tree}/DEBIAN/${script}" lines)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"(configure|remove)\" \\]; then|[ \t]*ldconfig|fi|[ \t]*)$")
        message(FATAL_ERROR "The ${script} of ${file_name} does more than call ldconfig: ${line}")
      endif()
    endforeach()
    file(REMOVE "${tree}/DEBIAN/${script}")
  endforeach()
  # As CPack made it: gzip, files owned by root.
  ratescope_run("${ratescope_dpkg_deb}" --root-owner-group -Zgzip --build "${tree}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
