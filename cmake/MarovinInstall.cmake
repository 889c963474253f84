# `cmake --install` lays the game out as a distribution would package it,
# under the usual prefixes:
#   bin/                       the game, the updater bridge, the tools and
#                              the score server
#   share/marovin/Contents/    the game's packs (the game finds them from
#                              bin/ when not started in a game folder)
#   share/marovin/script-sources/  the script sources vellis_replay packs
#   share/marovin/licences/    the licence of each third-party file the packs
#                              bundle (the game font)
#   share/applications/, share/icons/  the desktop entry and its icon
#   share/doc/Marovin/         the README and the operator's page
include(GNUInstallDirs)

install(TARGETS Marovin Marovin_Updater_Bridge
                vellis_pack vellis_stage vellis_imgdiff vellis_texgen vellis_meshgen vellis_soundgen
                vellis_replay vellis_score_server vellis_fx vellis_m3r vellis_fxview
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY ${MAROVIN_GAME_DIR}/Contents DESTINATION ${CMAKE_INSTALL_DATADIR}/marovin)
if(MAROVIN_GAME_FONT_LICENCE)
  install(FILES ${MAROVIN_GAME_FONT_LICENCE} DESTINATION ${CMAKE_INSTALL_DATADIR}/marovin/licences
          RENAME umeplus-gothic.ttf.txt)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/content/script/ver1.00
        DESTINATION ${CMAKE_INSTALL_DATADIR}/marovin/script-sources)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/marovin.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/resources/desktop/marovin.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/64x64/apps)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/operating-the-score-server.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
