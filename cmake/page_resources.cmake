# Embeds the page into the desktop program as a GResource: ui/dist when the page has been built,
# otherwise the placeholder page beside the program. Defines VELLUMO_PAGE_RESOURCE_SOURCE.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)

# Watching ui/ itself makes a later page build re-run the configuration and switch to it.
file(GLOB VELLUMO_UI_TOP CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/ui/*)
if(EXISTS ${PROJECT_SOURCE_DIR}/ui/dist/index.html)
  set(VELLUMO_PAGE_DIR ${PROJECT_SOURCE_DIR}/ui/dist)
else()
  set(VELLUMO_PAGE_DIR ${PROJECT_SOURCE_DIR}/src/app/placeholder)
endif()
message(STATUS "Desktop page from ${VELLUMO_PAGE_DIR}")

file(GLOB_RECURSE VELLUMO_PAGE_FILES CONFIGURE_DEPENDS RELATIVE ${VELLUMO_PAGE_DIR} ${VELLUMO_PAGE_DIR}/*)
set(xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/app/vellumo/page\">\n")
set(page_deps)
foreach(file ${VELLUMO_PAGE_FILES})
  string(APPEND xml "    <file>${file}</file>\n")
  list(APPEND page_deps ${VELLUMO_PAGE_DIR}/${file})
endforeach()
string(APPEND xml "  </gresource>\n</gresources>\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/page_resources.xml CONTENT "${xml}")

set(VELLUMO_PAGE_RESOURCE_SOURCE ${CMAKE_BINARY_DIR}/page_resources.c)
add_custom_command(
  OUTPUT ${VELLUMO_PAGE_RESOURCE_SOURCE}
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${VELLUMO_PAGE_DIR} --generate-source
          --c-name vellumo_page --target=${VELLUMO_PAGE_RESOURCE_SOURCE} ${CMAKE_BINARY_DIR}/page_resources.xml
  DEPENDS ${CMAKE_BINARY_DIR}/page_resources.xml ${page_deps}
  COMMENT "Embedding the desktop page")
