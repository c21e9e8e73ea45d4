# velmora_add_fuzz(NAME SOURCES file... LIBS library...): a libFuzzer target (clang,
# -DVELMORA_FUZZ=ON) over the libraries it exercises. The fuzz tree builds all its code with
# coverage, AddressSanitizer and UndefinedBehaviorSanitizer (see the top CMakeLists.txt); the
# target adds libFuzzer's driver.
function(velmora_add_fuzz name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
