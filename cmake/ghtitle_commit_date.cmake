# SPDX-License-Identifier: MIT
# ghtitle_commit_date(): the date of the commit the sources come from, for
# the manual page, so that a build of the same commit writes the same page
# whenever and wherever it runs.
include_guard(GLOBAL)

# Sets out to that date as YYYY-MM-DD, in UTC, from the first of:
# SOURCE_DATE_EPOCH, as a packager sets it; the time that git archive
# wrote into cmake/commit-time (export-subst); the last commit of the git
# checkout the sources are.  A tree that has none of them gets today's
# date, and says so.
function(ghtitle_commit_date out)
  set(time "$ENV{SOURCE_DATE_EPOCH}")
  if(NOT time)
    file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/commit-time time REGEX "^[0-9]+$")
  endif()
  # Only the sources' own checkout: a tree inside another one is not dated
  # by that one's commits.
  if(NOT time AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    find_package(Git QUIET)
    if(GIT_FOUND)
      execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
                      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                      OUTPUT_VARIABLE time OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE failed ERROR_QUIET)
      if(failed)
        set(time "")
      else()
        # A new commit changes the date, so it configures the build again.
        execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --absolute-git-dir
                        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                        OUTPUT_VARIABLE git_dir OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(EXISTS ${git_dir}/logs/HEAD)
          set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
                       CMAKE_CONFIGURE_DEPENDS ${git_dir}/logs/HEAD)
        endif()
      endif()
    endif()
  endif()
  if(NOT time)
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
