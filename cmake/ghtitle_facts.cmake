# SPDX-License-Identifier: MIT
# ghtitle_fact() and ghtitle_in_checkout(): the facts of the sources (LICENSE's
# holder, the commit and its date) as their one reader in scripts/lib
# answers, the same reader that scripts/package and the tests ask, so that
# the build cannot read them another way.
include_guard(GLOBAL)
# The sources this file is part of, which need not be the project's own:
# a test includes it from a project of its own.  In the cache, as the
# guard above keeps a second directory's include from setting it again.
get_filename_component(sources ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)
set(GHTITLE_SOURCES ${sources} CACHE INTERNAL "The sources whose facts scripts/lib reads")

# Debian's own python3, which the tests run too: a python3 first on PATH
# may be a user's own (pyenv's), which another user cannot reach.
# A python3 installed after a configure that found none is found by the
# next, as find_program asks again while the cache says NOTFOUND.
find_program(GHTITLE_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH
             DOC "Python that reads the sources' facts and runs the tests")
find_program(GHTITLE_PYTHON NAMES python3)

function(ghtitle_ask_reader result output reader)
  if(NOT GHTITLE_PYTHON)
    message(FATAL_ERROR "No python3 to run scripts/lib/${reader}.py with (Debian's package python3)")
  endif()
  execute_process(COMMAND ${GHTITLE_PYTHON} -B ${GHTITLE_SOURCES}/scripts/lib/${reader}.py ${ARGN}
                  OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_VARIABLE error ERROR_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE status)
  set(${result} "${status}" PARENT_SCOPE)
  set(${output} "${answer}" PARENT_SCOPE)
  set(ghtitle_reader_error "${error}" PARENT_SCOPE)
endfunction()

# Sets out to what scripts/lib/<reader>.py prints for ARGN; the configure
# stops with the reader's own message when it fails.
function(ghtitle_fact out reader)
  ghtitle_ask_reader(status answer ${reader} ${ARGN})
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "scripts/lib/${reader}.py ${ARGN} failed: ${ghtitle_reader_error}")
  endif()
  set(${out} "${answer}" PARENT_SCOPE)
endfunction()

# Sets out to TRUE when the sources are a git checkout of their own, FALSE
# in an unpacked source archive.
function(ghtitle_in_checkout out)
  ghtitle_ask_reader(status answer commit checkout)
  if(status EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  elseif(status EQUAL 1)
    set(${out} FALSE PARENT_SCOPE)
  else()
    message(FATAL_ERROR "scripts/lib/commit.py checkout failed: ${ghtitle_reader_error}")
  endif()
endfunction()
