# SPDX-License-Identifier: MIT
# ghtitle_add_com(): the one way a .COM program is made, for GHTITLE.COM
# in src/ and for the helpers that its tests run beside it in tests/; also
# the tests' stand-in ROM, a flat image like a .COM at another origin.
include_guard(GLOBAL)

find_program(GHTITLE_NASM nasm REQUIRED)

# nasm 2.16.03 (Debian 13) warns of a "section-crossing relocation" at every
# label used as an address, though a flat image has one section and no
# relocations; 2.16.01 (Debian 12) knows no such warning and refuses its name.
set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/nasm-warning-probe)
file(WRITE ${probe}.asm "")
execute_process(COMMAND ${GHTITLE_NASM} -f bin -w+all -Werror -w-reloc-abs-word -o ${probe}.bin ${probe}.asm
                RESULT_VARIABLE unknown_warning OUTPUT_QUIET ERROR_QUIET)
set(GHTITLE_NASM_WARNINGS -w+all)
if(unknown_warning EQUAL 0)
  list(APPEND GHTITLE_NASM_WARNINGS -w-reloc-abs-word)
endif()

# Assembles a flat .COM image with nasm into the build folder as COM_NAME,
# with the map (where each label stands) and the listing beside it, named
# after the .COM.  INCLUDE names a further folder for %include, DEPENDS the
# files the build must make first.  Every source finds the DOS services'
# names in src/platform/dos/dos.inc.
function(ghtitle_add_com target com_name source)
  cmake_parse_arguments(PARSE_ARGV 3 com "" "INCLUDE" "DEPENDS")
  get_filename_component(stem ${com_name} NAME_WE)
  set(com ${PROJECT_BINARY_DIR}/${com_name})
  set(include_options -I${CMAKE_CURRENT_SOURCE_DIR}/ -I${PROJECT_SOURCE_DIR}/src/platform/dos/)
  if(com_INCLUDE)
    list(APPEND include_options -I${com_INCLUDE}/)
  endif()
  # The map's name is relative to the build folder: nasm's [map] directive
  # ends a file name at the first blank and takes no quotes, so a build
  # folder whose path holds a blank would lose it.
  add_custom_command(
    OUTPUT ${com}
    BYPRODUCTS ${PROJECT_BINARY_DIR}/${stem}.MAP ${PROJECT_BINARY_DIR}/${stem}.LST
    COMMAND ${GHTITLE_NASM} -f bin ${GHTITLE_NASM_WARNINGS} -Werror ${include_options}
            -DMAP_FILE=${stem}.MAP -l ${PROJECT_BINARY_DIR}/${stem}.LST
            -MD ${PROJECT_BINARY_DIR}/${stem}.d -MT ${com}
            -o ${com} ${CMAKE_CURRENT_SOURCE_DIR}/${source}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${com_DEPENDS}
    DEPFILE ${PROJECT_BINARY_DIR}/${stem}.d
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR}
    COMMENT "Assembling ${com_name}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${com})
endfunction()
