# SPDX-License-Identifier: MIT
# Links Linux programs statically against Debian's musl-dev:<arch> for the
# architecture that GHTITLE_ARCH names, one of cmake/architectures, instead
# of against glibc, whose static start-up alone costs more than the rest of
# a run of ghtitle.  Another processor's program is cross-built with
# Debian's g++-<triplet> and its tests run it under qemu-user.
#
# C++ needs nothing of libstdc++ here: the program uses no exceptions,
# RTTI, iostream or allocation, so musl's C specs drive g++ as well as gcc.

# The architecture's line of the table, from its one reader.  try_compile()
# configures projects of its own with this file, and CMake reads it again
# as each language is enabled: what the reader said is passed on to them in
# GHTITLE_ARCH_FIELDS, and asked again only for another GHTITLE_ARCH.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES GHTITLE_ARCH GHTITLE_ARCH_FIELDS)
set(ghtitle_asked "")
if(GHTITLE_ARCH_FIELDS)
  list(GET GHTITLE_ARCH_FIELDS 0 ghtitle_asked)
endif()
if(NOT GHTITLE_ARCH OR NOT ghtitle_asked STREQUAL GHTITLE_ARCH)
  include(${CMAKE_CURRENT_LIST_DIR}/ghtitle_facts.cmake)
  ghtitle_ask_reader(status GHTITLE_ARCH_FIELDS architectures
                     --field arch,musl,gnu,qemu,processor,cpu "--arch=${GHTITLE_ARCH}")
  set(error "${ghtitle_reader_error}")
  # 2: the table has no such architecture; anything else is the table's
  # own fault, which the reader names by its line.
  if(status EQUAL 2)
    message(FATAL_ERROR "GHTITLE_ARCH is '${GHTITLE_ARCH}': ${error}")
  elseif(NOT status EQUAL 0)
    message(FATAL_ERROR "${error}")
  endif()
  string(REPLACE "\t" ";" GHTITLE_ARCH_FIELDS "${GHTITLE_ARCH_FIELDS}")
endif()
list(GET GHTITLE_ARCH_FIELDS 1 ghtitle_musl)
list(GET GHTITLE_ARCH_FIELDS 2 ghtitle_gnu)
list(GET GHTITLE_ARCH_FIELDS 3 ghtitle_qemu)
list(GET GHTITLE_ARCH_FIELDS 4 ghtitle_processor)
list(GET GHTITLE_ARCH_FIELDS 5 ghtitle_cpu)

set(musl_specs /usr/lib/${ghtitle_musl}/musl-gcc.specs)
if(NOT EXISTS ${musl_specs})
  message(FATAL_ERROR "${musl_specs} is missing: install musl-dev:${GHTITLE_ARCH}")
endif()
find_program(ghtitle_cxx ${ghtitle_gnu}-g++ NO_CACHE)
if(NOT ghtitle_cxx)
  message(FATAL_ERROR "${ghtitle_gnu}-g++ is missing: install g++-${ghtitle_gnu}")
endif()

# The build machine's own processor runs the program itself; any other is
# a cross build, run under qemu-user on the oldest processor the
# architecture's Debian supports, where qemu's default would run code for
# a later one.
if(NOT ghtitle_processor STREQUAL CMAKE_HOST_SYSTEM_PROCESSOR)
  set(CMAKE_SYSTEM_NAME Linux)
  set(CMAKE_SYSTEM_PROCESSOR ${ghtitle_processor})
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ghtitle_qemu} -cpu ${ghtitle_cpu})
endif()

# The specs file and -static are part of the compiler command itself, so
# that they reach every compile and link line and cannot be dropped: as
# *_FLAGS_INIT values, a -DCMAKE_EXE_LINKER_FLAGS=... on the command line
# replaced them and the build quietly became a dynamic glibc program.
set(CMAKE_C_COMPILER ${ghtitle_gnu}-gcc -specs=${musl_specs} -static)
set(CMAKE_CXX_COMPILER ${ghtitle_gnu}-g++ -specs=${musl_specs} -static)

# One executable mapping for the ELF header, the code and the read-only
# data, and no RELRO segment: two fewer pages to fault in at start-up.  The
# trade is that the header and the texts are executable too; RELRO itself
# protects nothing here, since musl's static start-up never applies it.
# These are defaults only: a -DCMAKE_EXE_LINKER_FLAGS=... replaces them,
# which costs that start-up saving and nothing else.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-z,noseparate-code -Wl,-z,norelro")
