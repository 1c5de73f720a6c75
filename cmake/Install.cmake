# Install layout (GNUInstallDirs, so CMAKE_INSTALL_PREFIX and DESTDIR apply)
# and the Debian package. Only the three programs and their desktop files are
# installed; tests and benchmarks never are.
include(GNUInstallDirs)

set(VELTRANO_APP_ID "org.veltrano.DownloaderPro")

foreach(_program veltrano veltrano-cli veltrano-demo-store)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

if(TARGET veltrano)
  install(FILES ${PROJECT_SOURCE_DIR}/resources/${VELTRANO_APP_ID}.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  configure_file(${PROJECT_SOURCE_DIR}/resources/${VELTRANO_APP_ID}.metainfo.xml
                 ${PROJECT_BINARY_DIR}/${VELTRANO_APP_ID}.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${VELTRANO_APP_ID}.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # Theme icons drawn by resources/make_icons.py.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/resources/icons/hicolor
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
endif()

if(TARGET veltrano-cli)
  configure_file(${PROJECT_SOURCE_DIR}/docs/veltrano-cli.1 ${PROJECT_BINARY_DIR}/veltrano-cli.1 @ONLY)
  set(_manpage ${PROJECT_BINARY_DIR}/veltrano-cli.1)
  find_program(GZIP_PROGRAM gzip)
  if(GZIP_PROGRAM)
    # Debian ships manual pages compressed; -n keeps the archive reproducible.
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/veltrano-cli.1.gz
      COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/veltrano-cli.1 > ${PROJECT_BINARY_DIR}/veltrano-cli.1.gz
      DEPENDS ${PROJECT_BINARY_DIR}/veltrano-cli.1 VERBATIM)
    add_custom_target(veltrano_manpage ALL DEPENDS ${PROJECT_BINARY_DIR}/veltrano-cli.1.gz)
    set(_manpage ${PROJECT_BINARY_DIR}/veltrano-cli.1.gz)
  endif()
  install(FILES ${_manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# cpack -G DEB in the build folder writes veltrano_<version>_<arch>.deb.
set(CPACK_PACKAGE_NAME veltrano)
set(CPACK_PACKAGE_VENDOR "Veltrano Downloader PRO developers")
set(CPACK_PACKAGE_CONTACT "Veltrano Downloader PRO developers <maintainers@veltrano.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop client for the Veltrano music store's catalogue and downloads")
set(CPACK_PACKAGE_DESCRIPTION
  "Search the Veltrano music store, filter and sort the results, preview tracks with a\n"
  "waveform and download them as FLAC or AAC, named from templates, tagged and with cover\n"
  "art. Includes the windowed application (veltrano), the Slovenian console\n"
  "(veltrano-cli) and a local demo store (veltrano-demo-store).")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link are found by dpkg-shlibdeps. Listed by hand:
# what they start or load at run time (ffmpeg for transfers and waveforms,
# Qt's platform plugins, without which the window cannot open), Qt Multimedia
# (the window's preview player; the linker drops it while nothing calls it, so
# dpkg-shlibdeps may not see it) with the GStreamer plugins its backend plays
# through (base and good: pipeline and containers; libav: the AAC decoder of
# the "high" and lower qualities), and libVLC as a recommendation: the console
# loads it for previews and works without it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ffmpeg, qt6-qpa-plugins, libqt6multimedia6, gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libvlc5, vlc-plugin-base")
set(CPACK_STRIP_FILES ON)
include(CPack)
