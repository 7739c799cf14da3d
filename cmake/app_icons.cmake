# Embeds the window icons of src/app/icons (drawn by scripts/make-icons) into the desktop program
# as a GResource. Defines VELLUMO_ICON_RESOURCE_SOURCE.
set(VELLUMO_ICONS_DIR ${PROJECT_SOURCE_DIR}/src/app/icons)
set(VELLUMO_ICON_RESOURCE_SOURCE ${CMAKE_BINARY_DIR}/icon_resources.c)
add_custom_command(
  OUTPUT ${VELLUMO_ICON_RESOURCE_SOURCE}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${VELLUMO_ICONS_DIR} --generate-source
          --c-name vellumo_icons --target=${VELLUMO_ICON_RESOURCE_SOURCE} ${VELLUMO_ICONS_DIR}/icons.gresource.xml
  DEPENDS ${VELLUMO_ICONS_DIR}/icons.gresource.xml ${VELLUMO_ICONS_DIR}/32x32.png ${VELLUMO_ICONS_DIR}/128x128.png
          ${VELLUMO_ICONS_DIR}/128x128@2x.png
  COMMENT "Embedding the window icons")
