# Installed layout: bin/vantorel and share/vantorel/{assets,styles,data}. The program finds that
# resource folder through its own executable's location, so the same layout serves Linux and Windows.
include(GNUInstallDirs)
set(VANTOREL_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/vantorel)

install(TARGETS vantorel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES assets/logo.jpg DESTINATION ${VANTOREL_RESOURCE_DIR}/assets)
install(FILES styles/theme.qss DESTINATION ${VANTOREL_RESOURCE_DIR}/styles)
