# Installation to the usual places and Debian packages, one per program:
#   cmake --install build --prefix /usr/local            (or DESTDIR=... for a staging root)
#   cpack --config build/CPackConfig.cmake -G DEB -B build/packages
# orvel: the app, its phrase files and drawings, a desktop entry and an icon. orvel-cloud: the backend, its
# seed, the clinicians' portal, a systemd unit with hardening options; the package makes a
# system user and its data folder /var/lib/orvel-cloud. orvel-report: the clinicians' report tool.
include(GNUInstallDirs)

if(TARGET orvel)
  install(TARGETS orvel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvel)
  # Its phrase files and drawings; the installed orvel finds them in <prefix>/share/orvel beside
  # its <prefix>/bin.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/Translations ${PROJECT_SOURCE_DIR}/assets/art
          DESTINATION ${CMAKE_INSTALL_DATADIR}/orvel COMPONENT orvel)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvel.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT orvel)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvel.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT orvel)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/user-guide.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvel COMPONENT orvel)
endif()
if(TARGET orvel-cloud)
  install(TARGETS orvel-cloud RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvel-cloud)
  # The portal's pages and the phrase files it serves at /portal/translations/; the installed
  # orvel-cloud finds them in <prefix>/share/orvel-cloud beside its <prefix>/bin.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/assets/cloud-seed ${PROJECT_SOURCE_DIR}/assets/portal
                    ${PROJECT_SOURCE_DIR}/assets/Translations
          DESTINATION ${CMAKE_INSTALL_DATADIR}/orvel-cloud COMPONENT orvel-cloud)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/orvel-cloud.service
          DESTINATION lib/systemd/system COMPONENT orvel-cloud)
  install(FILES ${PROJECT_SOURCE_DIR}/docs/operations.md ${PROJECT_SOURCE_DIR}/docs/protocol.md
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/orvel-cloud COMPONENT orvel-cloud)
endif()
if(TARGET orvel-report)
  install(TARGETS orvel-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT orvel-report)
endif()

set(CPACK_PACKAGE_NAME orvel)
set(CPACK_PACKAGE_VENDOR "Orvel")
set(CPACK_PACKAGE_CONTACT "Orvel developers <dev@orvel.local>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Orvel, a motion-controlled rehabilitation game")
set(CPACK_COMPONENTS_ALL orvel orvel-cloud orvel-report)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_ORVEL_PACKAGE_NAME orvel)
set(CPACK_DEBIAN_ORVEL_PACKAGE_SECTION games)
set(CPACK_DEBIAN_ORVEL_PACKAGE_DEPENDS "fonts-dejavu-core")
set(CPACK_DEBIAN_ORVEL_DESCRIPTION "The game. A clinician prescribes a movement; each repetition, measured by two Bluetooth
 motion sensors, shoots a ball at a hoop. Results go to an orvel-cloud backend.")
set(CPACK_DEBIAN_ORVEL-CLOUD_PACKAGE_NAME orvel-cloud)
set(CPACK_DEBIAN_ORVEL-CLOUD_PACKAGE_SECTION net)
set(CPACK_DEBIAN_ORVEL-CLOUD_PACKAGE_DEPENDS "adduser")
set(CPACK_DEBIAN_ORVEL-CLOUD_DESCRIPTION "The backend: accounts, the JSON database, file storage and push messages for Orvel, with a
 SQLite or PostgreSQL store. Runs as the system service orvel-cloud.")
set(CPACK_DEBIAN_ORVEL-CLOUD_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/orvel-cloud/postinst ${PROJECT_SOURCE_DIR}/packaging/orvel-cloud/prerm
    ${PROJECT_SOURCE_DIR}/packaging/orvel-cloud/postrm)
set(CPACK_DEBIAN_ORVEL-CLOUD_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_ORVEL-REPORT_PACKAGE_NAME orvel-report)
set(CPACK_DEBIAN_ORVEL-REPORT_DESCRIPTION "Session plots and progress reports for clinicians: reads an orvel-cloud (or an exported folder) and makes PNG, SVG or PDF plots of
 play sessions and printable progress reports of a client's prescription.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
