# `cmake --install` into a scratch prefix lays out what a launcher needs: both programs, the
# desktop entry under the application id, and that id's icons in the hicolor theme.
# Run as: cmake -DBUILD_DIR=<build tree> -DWITH_DESKTOP=ON|OFF -P install_layout_test.cmake
set(prefix ${BUILD_DIR}/install-layout-test)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE installed OUTPUT_QUIET ERROR_VARIABLE install_errors)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${install_errors}")
endif()

set(expected bin/vellumo)
if(WITH_DESKTOP)
  list(APPEND expected bin/vellumo-desktop share/applications/app.vellumo.desktop
       share/icons/hicolor/32x32/apps/app.vellumo.png share/icons/hicolor/128x128/apps/app.vellumo.png
       share/icons/hicolor/256x256/apps/app.vellumo.png share/icons/hicolor/scalable/apps/app.vellumo.svg)
endif()
foreach(file ${expected})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "the install lacks ${file}")
  endif()
endforeach()

if(WITH_DESKTOP)
  file(READ ${prefix}/share/applications/app.vellumo.desktop entry)
  foreach(line "Exec=vellumo-desktop" "Icon=app.vellumo" "Name=Vellumo")
    string(FIND "${entry}" "\n${line}\n" at)
    if(at LESS 0)
      message(FATAL_ERROR "the desktop entry lacks ${line}")
    endif()
  endforeach()
  # A theme icon must be drawn at the size its folder names.
  file(READ ${prefix}/share/icons/hicolor/256x256/apps/app.vellumo.png header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 16 size)
  if(NOT size STREQUAL "0000010000000100")
    message(FATAL_ERROR "hicolor/256x256 holds an image of another size (${size})")
  endif()
endif()
file(REMOVE_RECURSE ${prefix})
