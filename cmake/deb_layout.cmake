# Run by CPack after it installed into its staging folder, before it builds each package. The Debian
# package installs under /usr, but configuration belongs in /etc; the copyright file stands for the
# licence there, with the GPL's text in /usr/share/common-licenses. The tar.gz keeps the plain layout.
if(NOT CPACK_TEMPORARY_INSTALL_DIRECTORY MATCHES "/DEB/")
  return()
endif()
set(staging "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
if(EXISTS "${staging}/usr/etc")
  file(RENAME "${staging}/usr/etc" "${staging}/etc")
endif()
file(REMOVE "${staging}/usr/share/doc/vantorel/LICENSE")
if(CPACK_VANTOREL_OBJCOPY)
  foreach(program vantorel vantorel-remind)
    execute_process(COMMAND "${CPACK_VANTOREL_OBJCOPY}" --remove-section=.comment "${staging}/usr/bin/${program}"
      RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "objcopy failed on ${program}")
    endif()
  endforeach()
endif()
