# Packages of the installed layout (cmake/install.cmake): `cpack` in the build folder writes a
# Debian package and a tar.gz on Linux, a zip on Windows.
set(CPACK_PACKAGE_NAME vantorel)
set(CPACK_PACKAGE_VENDOR "Vantorel")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Persian task follow-up desktop application with a Jalali calendar")
# Debian shows the description as written: lines of at most 80 characters.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vantorel keeps track of incoming work items (letters, calls, meetings,\n"
    "notes) and their follow-ups. Its interface is Persian and right to left,\n"
    "every date is a Solar Hijri (Jalali) date, and all data stays in one\n"
    "SQLite file in the user's data folder, backed up on every exit.\n"
    "\n"
    "A small program started at login, vantorel-remind, tells the desktop\n"
    "which tasks are due today and which are overdue.")
set(CPACK_PACKAGE_CONTACT "Vantorel maintainers <maintainers@vantorel.example>")
set(CPACK_PACKAGE_INSTALL_DIRECTORY vantorel)
# Release packages carry no debug sections; the build folder keeps them for debugging.
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB TGZ)
endif()

# Debian: installed under /usr, so the program is /usr/bin/vantorel and its resources
# /usr/share/vantorel. The runtime comes from Debian's own packages: Qt's widgets, SQLite, Qt's
# translations for the Persian standard buttons and a font that shapes Persian.
set(CPACK_DEBIAN_PACKAGE_NAME vantorel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# One of Debian's sections (office is not one).
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vantorel.example")
# Translations and fonts are data, so no library link names them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-translations-l10n, fonts-dejavu-core, fonts-noto-core")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-color-emoji")
# The libraries the binary links (Qt's widgets, gui and core, SQLite, qpdf, the C and C++ runtimes) come from
# the binary itself where dpkg-shlibdeps is at hand, with the versions it needs.
find_program(VANTOREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VANTOREL_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", libqt6widgets6 (>= 6.4), libqt6gui6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6core6 (>= 6.4), libsqlite3-0, libqpdf29, libc6, libstdc++6")
endif()

# The autostart entry lives under /etc, where every file is a configuration file the administrator may edit.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian-control/conffiles "/etc/xdg/autostart/vantorel-remind.desktop\n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian-control/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/deb_layout.cmake)
# For that script: strip leaves the compilers' notes (.comment), which a package need not carry.
set(CPACK_VANTOREL_OBJCOPY "${CMAKE_OBJCOPY}")

# tar.gz: one top-level folder holding bin/ and share/; it runs from wherever it is unpacked.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)

include(CPack)
