# Installed layout: bin/vantorel and share/vantorel/{assets,styles,data}. The program finds that
# resource folder through its own executable's location, so the same layout serves Linux and Windows.
include(GNUInstallDirs)
set(VANTOREL_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/vantorel)

install(TARGETS vantorel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/logo.jpg DESTINATION ${VANTOREL_RESOURCE_DIR}/assets)
install(FILES styles/theme.qss DESTINATION ${VANTOREL_RESOURCE_DIR}/styles)
# The fonts are compiled into the program; their licence travels with it.
install(FILES assets/fonts/OFL.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantorel RENAME Vazirmatn-OFL.txt)
# A seed database is optional: a build that carries one ships it, for the first start of every user.
if(EXISTS ${CMAKE_SOURCE_DIR}/data/database.db)
  install(FILES data/database.db DESTINATION ${VANTOREL_RESOURCE_DIR}/data)
endif()

if(UNIX AND NOT APPLE)
  # The menu entry and its icon, where freedesktop.org menus look for them.
  install(FILES assets/vantorel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES assets/vantorel.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
endif()

if(WIN32)
  # windeployqt copies the Qt libraries and plugins the program needs beside vantorel.exe: the
  # platform plugin, the styles and Qt's translations.
  # It comes with every Qt for Windows, in Qt's bin folder.
  find_program(VANTOREL_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" REQUIRED)
  set(VANTOREL_QT_TRANSLATIONS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}")

  install(CODE "
    set(vantorel_exe \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:vantorel>\")
    execute_process(
      COMMAND \"${VANTOREL_WINDEPLOYQT}\" $<IF:$<CONFIG:Debug>,--debug,--release>
              --compiler-runtime --no-opengl-sw --translations fa \"\${vantorel_exe}\"
      RESULT_VARIABLE vantorel_deploy_result)
    if(NOT vantorel_deploy_result EQUAL 0)
      message(FATAL_ERROR \"windeployqt failed for \${vantorel_exe}\")
    endif()
  ")
  # SQLite is not Qt's: a DLL SQLite (vcpkg's sqlite3) goes beside the program, from the bin folder
  # next to the lib folder it was linked from. A compiled-in SQLite needs nothing.
  if(NOT VANTOREL_SQLITE_SOURCE_DIR)
    get_filename_component(VANTOREL_SQLITE_LIB_DIR "${SQLite3_LIBRARY}" DIRECTORY)
    find_file(VANTOREL_SQLITE_DLL NAMES sqlite3.dll
              HINTS "${VANTOREL_SQLITE_LIB_DIR}/../bin" "${VANTOREL_SQLITE_LIB_DIR}")
    if(VANTOREL_SQLITE_DLL)
      install(FILES "${VANTOREL_SQLITE_DLL}" DESTINATION ${CMAKE_INSTALL_BINDIR})
    else()
      message(WARNING "sqlite3.dll not found beside ${SQLite3_LIBRARY}: a static SQLite needs none, "
                      "a DLL must be copied beside vantorel.exe by hand")
    endif()
  endif()
  # The program loads qtbase_fa by that name from translations/ beside the executable; windeployqt
  # only writes its merged qt_fa.qm there.
  install(FILES "${VANTOREL_QT_TRANSLATIONS}/qtbase_fa.qm" DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
endif()
