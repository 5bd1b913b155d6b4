# SPDX-License-Identifier: MIT
# Cross-builds static Linux programs for 64-bit Arm with Debian's
# g++-aarch64-linux-gnu; the tests run them under qemu-user.
#
# glibc, not musl: Debian has no musl for a cross compiler, only the arm64
# musl packages of a foreign architecture, which would need arm64 added to
# the machine's dpkg.  Linked statically, the program needs no arm64
# library on the machine it runs on, nor under qemu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# -static in the compiler command, so that no flag given on the command
# line can turn it into a dynamic program.
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc -static)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++ -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static)

# Headers and libraries come from the arm64 tree only, never from the
# build machine's own system; programs such as Python still come from it.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# What the tests hold the program to.
set(GHTITLE_STATIC_LIBC glibc)
