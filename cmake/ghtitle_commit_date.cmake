# SPDX-License-Identifier: MIT
# ghtitle_commit_date(): the date of the commit the sources come from, for
# the manual page, so that a build of the same commit writes the same page
# whenever and wherever it runs.
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/ghtitle_facts.cmake)

# Sets out to that date as YYYY-MM-DD, in UTC, from the time that
# scripts/lib/commit.py gives the sources, as scripts/package dates the
# packages.  A tree that has none gets today's date, and says so.
function(ghtitle_commit_date out)
  ghtitle_fact(time commit time)
  ghtitle_in_checkout(checkout)
  if(checkout)
    # A new commit changes the date, so it configures the build again.
    find_package(Git QUIET)
    execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                    WORKING_DIRECTORY ${GHTITLE_SOURCES}
                    OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(EXISTS ${git_dir}/logs/HEAD)
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
                   CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
    endif()
  endif()
  if(time STREQUAL "")
    message(STATUS "No commit to date the manual page by: it gets today's date")
  endif()
  # string(TIMESTAMP) formats SOURCE_DATE_EPOCH when it is set, the present
  # time otherwise.
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} "${time}")
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${out} ${date} PARENT_SCOPE)
endfunction()
