# Installed layout: bin/vantorel, bin/vantorel-remind and share/vantorel/{assets,styles,data}. The program finds that
# resource folder through its own executable's location, so the same layout serves Linux and Windows.
include(GNUInstallDirs)
set(VANTOREL_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/vantorel)

install(TARGETS vantorel vantorel-remind RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/logo.jpg DESTINATION ${VANTOREL_RESOURCE_DIR}/assets)
install(FILES styles/theme.qss DESTINATION ${VANTOREL_RESOURCE_DIR}/styles)
# The fonts are compiled into the program; their licence travels with it.
install(FILES assets/fonts/OFL.txt DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantorel RENAME Vazirmatn-OFL.txt)
# A seed database is optional: a build that carries one ships it, for the first start of every user.
if(EXISTS ${CMAKE_SOURCE_DIR}/data/database.db)
  install(FILES data/database.db DESTINATION ${VANTOREL_RESOURCE_DIR}/data)
endif()

install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantorel)

if(UNIX AND NOT APPLE)
  # The menu entry and its icon, where freedesktop.org menus look for them.
  install(FILES assets/vantorel.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES assets/vantorel.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps)
  install(FILES assets/example.vantorel.Vantorel.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # The reminder starts with every desktop session; each user switches it off in the desktop's own
  # start-up settings. The Debian package moves etc/ from under /usr to /etc (cmake/deb_layout.cmake).
  install(FILES assets/vantorel-remind.desktop DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/xdg/autostart)

  # Manual pages and the changelog go compressed, as Debian wants them: gzip -9 without a time stamp,
  # so that the same sources give the same package.
  find_program(VANTOREL_GZIP gzip REQUIRED)
  set(vantorel_compressed)
  foreach(source assets/man/vantorel.1 assets/man/vantorel-remind.1 assets/debian/changelog)
    get_filename_component(name ${source} NAME)
    set(plain ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name})
    add_custom_command(OUTPUT ${plain}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${plain}
      COMMAND ${VANTOREL_GZIP} -9nf ${plain}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source}
      VERBATIM)
    list(APPEND vantorel_compressed ${plain}.gz)
  endforeach()
  add_custom_target(vantorel_compressed_docs ALL DEPENDS ${vantorel_compressed})
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/vantorel.1.gz
                ${CMAKE_CURRENT_BINARY_DIR}/compressed/vantorel-remind.1.gz
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz
                assets/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vantorel)
endif()

if(WIN32 AND CMAKE_CROSSCOMPILING)
  include(cmake/windows_deploy.cmake)
  install(FILES "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_TRANSLATIONS}/qtbase_fa.qm"
    DESTINATION ${CMAKE_INSTALL_BINDIR}/translations)
elseif(WIN32)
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
