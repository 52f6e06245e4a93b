# The Debian package that make deb builds with CPack into the build folder.
# Its files form an install component of their own, "deb", laid out as
# Debian's games are: the programs in /usr/games, stripped as dh_strip
# strips them, compressed manual pages in section 6, the package users'
# README (packaging/README.md, not the source tree's), copyright file and
# changelog, the plugin spec through which xboard's -autoInstall
# lists chess-uci among its UCI engines, and the logo xboard's -autoLogo
# shows for it (a PNG named after the engine's program, in the plugins'
# logos folder). A plain install (make install) leaves the component out. The programs are built with Debian's hardening flags
# (CHESS_HARDEN, in CMakeLists.txt).

set(deb_dir ${CMAKE_CURRENT_BINARY_DIR}/deb)
# Compressed as Debian's policy asks: gzip -9n.
set(deb_compressed ${deb_dir}/chess.6.gz ${deb_dir}/chess-uci.6.gz ${deb_dir}/changelog.gz
                   ${deb_dir}/README.md.gz)
foreach(source man/chess.6 man/chess-uci.6 packaging/changelog packaging/README.md)
  get_filename_component(name ${source} NAME)
  add_custom_command(OUTPUT ${deb_dir}/${name}.gz
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${deb_dir}
                     COMMAND gzip -9n -c ${CMAKE_CURRENT_SOURCE_DIR}/${source} > ${deb_dir}/${name}.gz
                     DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source})
endforeach()
add_custom_target(deb_files ALL DEPENDS ${deb_compressed})

install(TARGETS chess chess-uci RUNTIME DESTINATION games COMPONENT deb EXCLUDE_FROM_ALL)
# CPack's strip leaves the .comment and .note sections, which dh_strip removes.
install(CODE "foreach(program chess chess-uci)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                                        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/games/\${program}\"
                                COMMAND_ERROR_IS_FATAL ANY)
              endforeach()"
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES ${deb_dir}/chess.6.gz ${deb_dir}/chess-uci.6.gz DESTINATION share/man/man6
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/copyright ${deb_dir}/changelog.gz ${deb_dir}/README.md.gz
        DESTINATION share/doc/chess COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/chess-uci.eng DESTINATION share/games/plugins/uci
        COMPONENT deb EXCLUDE_FROM_ALL)
# xboard's -autoInstall adds only the plugins newer than its settings file:
# the plugin file is dated when the package is built, not when the source was
# checked out, so that an xboard run before (from the source tree) still
# lists it.
install(CODE "file(TOUCH \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/share/games/plugins/uci/chess-uci.eng\")"
        COMPONENT deb EXCLUDE_FROM_ALL)
install(FILES packaging/chess-uci.png DESTINATION share/games/plugins/logos
        COMPONENT deb EXCLUDE_FROM_ALL)

# CPack installs without building everything ("all") first: make deb builds
# deb_contents, what the package holds, and not the tests and benchmarks.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
add_custom_target(deb_contents)
add_dependencies(deb_contents chess chess-uci deb_files)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME chess)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL deb)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME chess)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CHESS_MAINTAINER "the chess developers <chess@example.org>"
    CACHE STRING "The package's maintainer, as in Name <address>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CHESS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small chess program for a text console, and a UCI engine")
set(CPACK_PACKAGE_DESCRIPTION
    "chess holds one game, prints the board after every line typed, plays the
moves typed for either side, and on an empty line plays a move of its own,
chosen by a four-ply material search.

chess-uci gives the same engine to chess GUIs and match tools over the UCI
protocol; xboard lists it among its UCI engines.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "xboard, polyglot")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
