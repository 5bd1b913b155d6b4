# SPDX-License-Identifier: MIT
# Links x86-64 Linux programs statically against musl, with Debian's
# musl-tools, instead of against glibc, whose static start-up alone costs
# more than the rest of a run of ghtitle.
#
# The specs file and -static are part of the compiler command itself, so
# that they reach every compile and link line and cannot be dropped: as
# *_FLAGS_INIT values, a -DCMAKE_EXE_LINKER_FLAGS=... on the command line
# replaced them and the build quietly became a dynamic glibc program.
set(musl_specs /usr/lib/x86_64-linux-musl/musl-gcc.specs)
if(NOT EXISTS ${musl_specs})
  message(FATAL_ERROR "${musl_specs} is missing: install musl-tools")
endif()
set(CMAKE_C_COMPILER gcc -specs=${musl_specs} -static)
set(CMAKE_CXX_COMPILER g++ -specs=${musl_specs} -static)

# One executable mapping for the ELF header, the code and the read-only
# data, and no RELRO segment: two fewer pages to fault in at start-up.  The
# trade is that the header and the texts are executable too; RELRO itself
# protects nothing here, since musl's static start-up never applies it.
# These are defaults only: a -DCMAKE_EXE_LINKER_FLAGS=... replaces them,
# which costs that start-up saving and nothing else.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,noseparate-code -Wl,-z,norelro")

# What the tests hold the program to.
set(GHTITLE_STATIC_LIBC musl)
