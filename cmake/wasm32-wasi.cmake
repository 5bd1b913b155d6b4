# SPDX-License-Identifier: MIT
# Builds WebAssembly modules for WASI with Debian's clang, the release's own
# version (14 on Debian 12, 19 on 13), which finds wasi-libc, its C++
# library and its compiler runtime in the multiarch folders of the packages
# wasi-libc, libc++-dev-wasm32 and libclang-rt-dev-wasm32, and links with
# lld's wasm-ld.
#
# CMake 3.25 has no platform file of its own for WASI: Generic gives plain
# executables with nothing of a host system assumed.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# -Oz rather than -Os: the module is downloaded by every visitor of the
# page, and nothing in a run is hot enough to pay for speed.  As cache
# entries, since CMake's Clang rules append their -Os to an _INIT value.
set(CMAKE_C_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of a MinSizeRel build")
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -DNDEBUG" CACHE STRING "Flags of a MinSizeRel build")

