# The Windows folder put together without windeployqt: cross-built on Linux (scripts/build-windows.sh)
# there is none, since windeployqt is itself a Windows program. What the installed programs load, beside
# them in bin/, so that the unpacked folder runs on a Windows machine with nothing else installed.
set(VANTOREL_WINDOWS_DLL_DIRS "" CACHE STRING
  "Folders whose DLLs go beside the program (qpdf's, when it is not a static library)")

set(qt_bin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
set(qt_plugins "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
foreach(module Core Gui Widgets PrintSupport)
  install(FILES "${qt_bin}/Qt6${module}.dll" DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()
# Qt looks for its plugins in folders of these names beside the executable.
install(FILES "${qt_plugins}/platforms/qwindows.dll" DESTINATION ${CMAKE_INSTALL_BINDIR}/platforms)
install(FILES "${qt_plugins}/styles/qwindowsvistastyle.dll" DESTINATION ${CMAKE_INSTALL_BINDIR}/styles)
# The logo is a JPEG; the icons Windows hands over are ICO.
install(FILES "${qt_plugins}/imageformats/qjpeg.dll" "${qt_plugins}/imageformats/qico.dll"
  DESTINATION ${CMAKE_INSTALL_BINDIR}/imageformats)

foreach(folder IN LISTS VANTOREL_WINDOWS_DLL_DIRS)
  file(GLOB folder_dlls "${folder}/*.dll")
  install(FILES ${folder_dlls} DESTINATION ${CMAKE_INSTALL_BINDIR})
endforeach()

# MinGW's C++ runtime, from the compiler that built the program.
if(MINGW)
  foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
      OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${runtime_path}" OR NOT EXISTS "${runtime_path}")
      message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not know where ${runtime} is")
    endif()
    install(FILES "${runtime_path}" DESTINATION ${CMAKE_INSTALL_BINDIR})
  endforeach()
endif()

# The reminder at login is switched on and off by a shortcut in the user's Startup folder.
install(FILES app/reminder/windows/reminder-at-login-on.cmd app/reminder/windows/reminder-at-login-off.cmd
  DESTINATION ${CMAKE_INSTALL_BINDIR})

# What travels with the program carries its licence: Debian's copyright files of the sources the DLLs
# were built from (Qt, the MinGW runtime) and those the library recipe kept (qpdf, libjpeg).
set(VANTOREL_WINDOWS_LICENSE_DIRS "" CACHE STRING "Folders of licence texts of the bundled libraries")
set(licence_dir ${CMAKE_INSTALL_DATADIR}/doc/vantorel/licenses)
foreach(package libqt6core6 gcc-mingw-w64-x86-64-posix-runtime mingw-w64-common)
  if(EXISTS /usr/share/doc/${package}/copyright)
    install(FILES /usr/share/doc/${package}/copyright DESTINATION ${licence_dir} RENAME ${package}-copyright.txt)
  endif()
endforeach()
foreach(folder IN LISTS VANTOREL_WINDOWS_LICENSE_DIRS)
  install(DIRECTORY "${folder}/" DESTINATION ${licence_dir})
endforeach()
