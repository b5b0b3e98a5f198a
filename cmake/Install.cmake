# The installed tree: the reader as a desktop program.
#   bin/qvxpm                                      the program
#   share/qvxpm/QVXINI.ORG                         the configuration template
#   share/qvxpm/DEMO.QWK                           a sample packet
#   share/man/man1/qvxpm.1                         the manual page
#   share/applications/qvxpm.desktop               the menu entry
#   share/mime/packages/qvxpm.xml                  QWK and reply packet file types
#   share/icons/hicolor/scalable/apps/qvxpm.svg    the icon, drawn
#   share/icons/hicolor/NxN/apps/qvxpm.png         the icon, rendered (tools/render-icons)
include(GNUInstallDirs)

set(QVX_DATA_DIR ${CMAKE_INSTALL_DATADIR}/qvxpm)
# The program looks for its template relative to itself, so one tree works
# under any prefix, DESTDIR or a moved copy alike.
file(RELATIVE_PATH QVX_DATA_FROM_BIN ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/qvxpm)
target_compile_definitions(qvx_app PRIVATE
  QVX_VERSION="${PROJECT_VERSION}" QVX_DATA_FROM_BIN="${QVX_DATA_FROM_BIN}")

# Packages want the same modes whatever the umask of who builds them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

configure_file(data/qvxpm.1.in ${PROJECT_BINARY_DIR}/data/qvxpm.1 @ONLY)

# The installed program's relocations are read-only once it runs.
target_link_options(qvxpm PRIVATE -Wl,-z,relro,-z,now)

install(TARGETS qvxpm RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES core/QVXINI.ORG ${PROJECT_BINARY_DIR}/sample/DEMO.QWK DESTINATION ${QVX_DATA_DIR})
install(FILES ${PROJECT_BINARY_DIR}/data/qvxpm.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/qvxpm.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/qvxpm-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME qvxpm.xml)
install(FILES data/icons/qvxpm.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 32 48 64 128 256)
  install(FILES data/icons/qvxpm-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME qvxpm.png)
endforeach()

# A direct install (no DESTDIR: not a staging tree for a package) makes the
# desktop see the new file types and menu entry at once; a package leaves
# that to the system's triggers.
install(CODE "set(QVX_SHARE \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
  if("$ENV{DESTDIR}" STREQUAL "")
    set(share "${QVX_SHARE}")
    if(NOT IS_ABSOLUTE "${share}")
      set(share "${CMAKE_INSTALL_PREFIX}/${share}")
    endif()
    find_program(QVX_UPDATE_MIME update-mime-database)
    find_program(QVX_UPDATE_DESKTOP update-desktop-database)
    if(QVX_UPDATE_MIME)
      message(STATUS "Updating the MIME database in ${share}/mime")
      execute_process(COMMAND ${QVX_UPDATE_MIME} "${share}/mime")
    endif()
    if(QVX_UPDATE_DESKTOP)
      execute_process(COMMAND ${QVX_UPDATE_DESKTOP} -q "${share}/applications")
    endif()
  endif()
]])
