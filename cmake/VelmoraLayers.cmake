# The core's libraries and the layers they follow.
#
# velmora_layer(NAME [FOLDERS folder...] [HEADERS pattern...] [DEPS library...])
# makes the static library velmora_NAME. Its code sees only the headers of its own layer and of
# the libraries it links: each library has an include view (build/include/NAME/) that holds
# links to its own folders or headers, and a library's view is public, so it reaches exactly
# the libraries that link it. A lower library that includes a higher one's header therefore
# fails to compile ("No such file or directory"). FOLDERS are linked whole (a new file is seen
# at once); HEADERS are patterns of single headers (for a folder shared by two layers, such as
# shell/ and checksum/), matched again whenever the tree is configured.
#
# The folders' CMakeLists.txt then add their sources with target_sources(velmora_NAME ...).
function(velmora_layer name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;HEADERS;EXCLUDE;DEPS" ${ARGN})
  set(view ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${view})
  foreach(folder IN LISTS ARG_FOLDERS)
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  set(headers)
  foreach(pattern IN LISTS ARG_HEADERS)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${pattern})
    list(APPEND headers ${found})
  endforeach()
  foreach(pattern IN LISTS ARG_EXCLUDE)
    file(GLOB found CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${pattern})
    if(found)
      list(REMOVE_ITEM headers ${found})
    endif()
  endforeach()
  foreach(header IN LISTS headers)
    get_filename_component(parent ${view}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${header} ${view}/${header} SYMBOLIC)
  endforeach()
  add_library(velmora_${name} STATIC)
  target_include_directories(velmora_${name} PUBLIC ${view})
  target_link_libraries(velmora_${name} PUBLIC ${ARG_DEPS})
endfunction()
