# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS). CPack
# gives every package holding a shared library a postinst and a postrm that
# call ldconfig; a package that carries the ldconfig trigger in its control
# files has dpkg run ldconfig once for all packages instead, so those two
# scripts are taken out of it and the package is built again.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  execute_process(COMMAND ${DPKG_DEB} --info ${deb} triggers
    OUTPUT_VARIABLE triggers RESULT_VARIABLE no_triggers ERROR_QUIET)
  if(no_triggers OR NOT triggers MATCHES "activate-noawait ldconfig")
    continue()
  endif()
  set(tree ${deb}.tree)
  file(REMOVE_RECURSE ${tree})
  execute_process(COMMAND ${DPKG_DEB} --raw-extract ${deb} ${tree} COMMAND_ERROR_IS_FATAL ANY)
  foreach(script postinst postrm)
    if(EXISTS ${tree}/DEBIAN/${script})
      file(READ ${tree}/DEBIAN/${script} text)
      if(NOT text MATCHES "ldconfig")
        message(FATAL_ERROR "${deb}: ${script} does more than run ldconfig")
      endif()
      file(REMOVE ${tree}/DEBIAN/${script})
    endif()
  endforeach()
  execute_process(COMMAND ${DPKG_DEB} --root-owner-group -Zxz --build ${tree} ${deb}
    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE ${tree})
endforeach()
