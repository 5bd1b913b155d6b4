# SPDX-License-Identifier: MIT
# ghtitle_manual_page(): the manual page of any platform that installs one,
# filled in from the sources' own facts, so that no platform reads them a
# way of its own.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ghtitle_commit_date.cmake)

# Writes man/ghtitle.6.in filled in to OUTPUT: the version that project()
# sets, the date of the commit built, and the size of the one read as
# src/platform.hpp sets it.
function(ghtitle_manual_page output)
  ghtitle_commit_date(GHTITLE_DATE)
  set(header ${PROJECT_SOURCE_DIR}/src/platform.hpp)
  file(STRINGS ${header} read_size_line REGEX "wait_read_size = [0-9]+")
  if(NOT read_size_line MATCHES "wait_read_size = ([0-9]+)")
    message(FATAL_ERROR "No wait_read_size in src/platform.hpp for the manual page")
  endif()
  set(GHTITLE_READ_SIZE ${CMAKE_MATCH_1})
  # Read at configure time, so a changed size must configure again, or the
  # page would keep promising the old one.
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${header})
  configure_file(${PROJECT_SOURCE_DIR}/man/ghtitle.6.in ${output} @ONLY)
endfunction()
