# SPDX-License-Identifier: MIT
"""GHTITLE.COM as the build laid it out: the value of each label and equate
in nasm's map, which the DOS tests read to find their way in the image;
what the program promises, such as its memory need, they work out here."""

import re
from pathlib import Path

import harness

# DOS loads a .COM at this offset from its PSP and starts it at its first byte.
ORIGIN = 0x100

# What the program says, and its errorlevel, when its memory block is too
# small, on standard error; and on DOS 1, through the console call there.
MEMORY_REFUSAL = b"Insufficient memory\r\n"
MEMORY_STATUS = harness.STATUS_DOS_MEMORY
VERSION_REFUSAL = b"Incorrect DOS version\r\n"


def symbols(map_file=None):
    """Every name in the map with its value: the equates, and the labels as
    offsets from the PSP."""
    found = {}
    # The map's heading names the source by its path, which may hold any
    # letter; the names and values are ASCII.
    text = Path(map_file or harness.build_path("GHTITLE_MAP")).read_text(
        encoding="utf-8", errors="replace"
    )
    for line in text.splitlines():
        # An equate has its value alone, a label its real and virtual address.
        match = re.fullmatch(r"\s*([0-9A-F]+)\s+(?:[0-9A-F]+\s+)?([A-Za-z_.][\w.]*)", line)
        if match:
            found[match[2]] = int(match[1], 16)
    return found


# The stack the program promises itself above its read buffer, in bytes.
STACK = 256


def memory_need(image):
    """The bytes of its block that the program needs, from what it holds:
    the PSP, the image, the read buffer and the stack, in whole
    paragraphs.  Worked out here from the image's size, never taken from
    the map, so that a need the assembler works out wrong fails."""
    return -(-(ORIGIN + len(image) + harness.READ_SIZE + STACK) // 16) * 16


def least_block(image):
    """The fewest paragraphs DOS loads the image in: a block that holds its
    PSP and the file, whatever the program then needs."""
    return -(-(ORIGIN + len(image)) // 16)
