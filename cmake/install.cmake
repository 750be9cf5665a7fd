# Installation (cmake --install): the viewer program; the runtime, the
# library VOSKA and the engine QRFENG as shared libraries with their headers;
# CMake packages and pkg-config files for host programs; the delivered
# message table and the drive mapping file that points the default system
# folder at it.
include(CMakePackageConfigHelpers)

set(QRF_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake)
set(QRF_DATA_DIR ${CMAKE_INSTALL_DATADIR}/qrfview)

install(TARGETS apprt-core apprt-data apprt-ui common voska EXPORT VOSKATargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS qrfeng EXPORT QRFENGTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS QRFView RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers keep the project's folders, so that a host includes them as the
# project does ("engine/window/entry.h").
install(DIRECTORY ${PROJECT_SOURCE_DIR}/runtime ${PROJECT_SOURCE_DIR}/library ${PROJECT_SOURCE_DIR}/engine
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/qrf
        FILES_MATCHING PATTERN "*.h"
        PATTERN "icons" EXCLUDE)

foreach(pkg VOSKA QRFENG)
  install(EXPORT ${pkg}Targets NAMESPACE ${pkg}:: DESTINATION ${QRF_CMAKE_DIR}/${pkg})
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/${pkg}Config.cmake.in
                                ${CMAKE_BINARY_DIR}/install/${pkg}Config.cmake
                                INSTALL_DESTINATION ${QRF_CMAKE_DIR}/${pkg})
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/install/${pkg}ConfigVersion.cmake
                                   VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${CMAKE_BINARY_DIR}/install/${pkg}Config.cmake ${CMAKE_BINARY_DIR}/install/${pkg}ConfigVersion.cmake
          DESTINATION ${QRF_CMAKE_DIR}/${pkg})
endforeach()

# pkg-config files find the prefix from their own place.
file(RELATIVE_PATH QRF_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
foreach(pc voska qrfeng)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/install/${pc}.pc.in ${CMAKE_BINARY_DIR}/install/${pc}.pc @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/install/${pc}.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
endforeach()

# The delivered message table, and the pictures the bundled example forms
# name without a folder: forms find those in the system folder, which the
# drive mapping file below makes this one.
install(FILES ${PROJECT_SOURCE_DIR}/examples/voskrsc.dbf ${PROJECT_SOURCE_DIR}/examples/voskrsc.fpt
              ${PROJECT_SOURCE_DIR}/examples/voskrsc.cdx ${PROJECT_SOURCE_DIR}/examples/logo.bmp
        DESTINATION ${QRF_DATA_DIR})

# The system's drive mapping file: the default system folder of the settings
# file is the installed data folder. Written at install time, when the
# prefix (cmake --install --prefix) is known.
if(IS_ABSOLUTE ${CMAKE_INSTALL_SYSCONFDIR})
  set(QRF_SYSCONF_DEST "${CMAKE_INSTALL_SYSCONFDIR}/xdg/qrfview")
else()
  set(QRF_SYSCONF_DEST "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/xdg/qrfview")
endif()
install(CODE "
  set(QRF_DATA_FOLDER \"\${CMAKE_INSTALL_PREFIX}/${QRF_DATA_DIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/install/drives.ini.in\" \"${CMAKE_BINARY_DIR}/install/drives.ini\" @ONLY)
  file(INSTALL \"${CMAKE_BINARY_DIR}/install/drives.ini\" DESTINATION \"${QRF_SYSCONF_DEST}\")
")
