# SPDX-License-Identifier: MIT
# ghtitle_link_map(target): the linker writes the target's map to
# build/<preset>/ghtitle.map, the record of each runtime member linked in,
# from which scripts/notices writes the packages' notices.
include_guard(GLOBAL)

# The map's path is relative to the folder the link runs in (the build's
# top folder under Ninja, the target's own under Makefiles), since CMake
# escapes a "$" in a link option twice for Ninja and a build folder whose
# path holds one would lose it.
function(ghtitle_link_map target)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(link_folder ${CMAKE_BINARY_DIR})
  else()
    set(link_folder ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  file(RELATIVE_PATH link_map ${link_folder} ${PROJECT_BINARY_DIR}/ghtitle.map)
  target_link_options(${target} PRIVATE "LINKER:-Map=${link_map}")
endfunction()
