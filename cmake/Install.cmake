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

if(WIN32)
  # The DLLs the programs link (a vcpkg build links them dynamically) go beside
  # them; windeployqt adds Qt's plugins (platform, styles, image formats,
  # multimedia) and libraries the window loads at run time.
  foreach(_program veltrano veltrano-cli)
    if(TARGET ${_program})
      install(FILES $<TARGET_RUNTIME_DLLS:${_program}> DESTINATION ${CMAKE_INSTALL_BINDIR} OPTIONAL)
    endif()
  endforeach()
  if(TARGET veltrano)
    get_target_property(_qt_core Qt6::Core IMPORTED_LOCATION_RELEASE)
    if(NOT _qt_core)
      get_target_property(_qt_core Qt6::Core IMPORTED_LOCATION)
    endif()
    get_filename_component(_qt_bin "${_qt_core}" DIRECTORY)
    find_program(WINDEPLOYQT_PROGRAM windeployqt HINTS "${_qt_bin}" NO_CMAKE_FIND_ROOT_PATH)
    if(WINDEPLOYQT_PROGRAM AND CMAKE_HOST_WIN32)
      install(CODE "execute_process(COMMAND \"${WINDEPLOYQT_PROGRAM}\" --release --no-translations
                      --no-compiler-runtime --dir \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
                      \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/veltrano.exe\"
                      COMMAND_ERROR_IS_FATAL ANY)")
    else()
      # A cross build has no windeployqt: the PE imports are walked instead
      # (cmake/DeployWindows.cmake) and the plugins the window loads copied.
      get_filename_component(_qt_prefix "${_qt_bin}" DIRECTORY)
      set(_deploy_search "${_qt_bin}")
      foreach(_runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_runtime}
                        OUTPUT_VARIABLE _found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(IS_ABSOLUTE "${_found}" AND EXISTS "${_found}")
          get_filename_component(_dir "${_found}" DIRECTORY)
          list(APPEND _deploy_search "${_dir}")
        endif()
      endforeach()
      list(APPEND _deploy_search /usr/x86_64-w64-mingw32/lib)
      list(REMOVE_DUPLICATES _deploy_search)
      set(VELTRANO_QT_PLUGINS platforms/qwindows.dll
          imageformats/qjpeg.dll imageformats/qico.dll)
      if(TARGET Qt6::Multimedia AND EXISTS "${_qt_prefix}/plugins/multimedia/windowsmediaplugin.dll")
        list(APPEND VELTRANO_QT_PLUGINS multimedia/windowsmediaplugin.dll)
      endif()
      find_program(VELTRANO_OBJDUMP NAMES x86_64-w64-mingw32-objdump objdump)
      set(_programs "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/veltrano.exe")
      if(TARGET veltrano-cli)
        string(APPEND _programs ";\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/veltrano-cli.exe")
      endif()
      install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
                      \"-DDEST=\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
                      \"-DPROGRAMS=${_programs}\"
                      \"-DSEARCH=${_deploy_search}\"
                      \"-DPLUGIN_ROOT=${_qt_prefix}/plugins\"
                      \"-DPLUGINS=${VELTRANO_QT_PLUGINS}\"
                      \"-DOBJDUMP=${VELTRANO_OBJDUMP}\"
                      -P \"${PROJECT_SOURCE_DIR}/cmake/DeployWindows.cmake\"
                      COMMAND_ERROR_IS_FATAL ANY)")
    endif()
  endif()
  # ffmpeg.exe beside the programs is found first (CreateProcess searches the
  # program's own folder before PATH); VELTRANO_FFMPEG_EXE names the one to ship.
  set(VELTRANO_FFMPEG_EXE "" CACHE FILEPATH "ffmpeg.exe to install beside the programs")
  if(VELTRANO_FFMPEG_EXE)
    install(PROGRAMS ${VELTRANO_FFMPEG_EXE} DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endif()

if(TARGET veltrano AND NOT WIN32)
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

if(TARGET veltrano-cli AND NOT WIN32)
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
if(WIN32)
  # cpack -G NSIS (or ZIP) in the build folder writes the Windows installer:
  # Start-menu shortcut to the window, uninstaller, optional PATH entry for
  # the console.
  set(CPACK_GENERATOR "NSIS;ZIP")
  set(CPACK_PACKAGE_INSTALL_DIRECTORY "Veltrano Downloader PRO")
  set(CPACK_PACKAGE_EXECUTABLES "veltrano" "Veltrano Downloader PRO")
  set(CPACK_NSIS_DISPLAY_NAME "Veltrano Downloader PRO")
  set(CPACK_NSIS_PACKAGE_NAME "Veltrano Downloader PRO")
  set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/icon.ico")
  set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/resources/icon.ico")
  set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\veltrano.exe")
  set(CPACK_NSIS_MODIFY_PATH ON)
  set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
  set(CPACK_NSIS_EXECUTABLES_DIRECTORY bin)
  # The programs carry debug information in the build; the installer does not.
  set(CPACK_STRIP_FILES ON)
  # A 64-bit installer for 64-bit programs, into the 64-bit Program Files.
  set(CPACK_NSIS_DEFINES "Target amd64-unicode")
  set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
  include(CPack)
  return()
endif()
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
