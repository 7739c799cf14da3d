# The install layout, which is the bundle on Linux: both programs, the desktop entry named for the
# application id "app.vellumo", and the icons in the hicolor theme under that name, so the program
# shows in a launcher like any other.
include(GNUInstallDirs)
install(TARGETS vellumo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET vellumo-desktop)
  install(TARGETS vellumo-desktop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES src/app/app.vellumo.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  foreach(icon "32x32.png;32x32" "128x128.png;128x128" "128x128@2x.png;256x256")
    list(GET icon 0 file)
    list(GET icon 1 size)
    install(FILES src/app/icons/${file} DESTINATION ${hicolor}/${size}/apps RENAME app.vellumo.png)
  endforeach()
  install(FILES ui/public/vellumo-logo.svg DESTINATION ${hicolor}/scalable/apps RENAME app.vellumo.svg)
endif()
