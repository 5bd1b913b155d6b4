# SPDX-License-Identifier: MIT
# Copies a script into the page without its source-map comment: the page
# does not ship the maps, and a browser's developer tools would ask the
# host for one that is not there.
# Usage: cmake -DSOURCE=in.mjs -DOUTPUT=out.mjs -P strip_source_map.cmake
file(READ ${SOURCE} text)
string(REGEX REPLACE "\n//# sourceMappingURL=[^\n]*\n?$" "\n" stripped "${text}")
if(stripped MATCHES "sourceMappingURL=")
  message(FATAL_ERROR "${SOURCE} names a source map elsewhere than on its last line")
endif()
file(WRITE ${OUTPUT} "${stripped}")
