# SPDX-License-Identifier: MIT
"""The one reader of cmake/architectures, the table of the Linux
architectures: the toolchain file, scripts/package, scripts/preset-packages
and the tests all ask it, so that a comment, a blank line or a malformed
line means the same to every one of them.

As a command, `python3 scripts/lib/architectures.py [--field NAME,...]
[--arch ARCH | --preset PRESET]` prints the named fields (all of them by
default) of each line, or of the one line of that architecture or preset,
separated by tabs; an architecture or preset that the table lacks exits 2,
naming those it has, and a malformed table exits 1 with its file and line."""

import argparse
import sys
from collections import namedtuple
from pathlib import Path

TABLE = Path(__file__).resolve().parents[2] / "cmake" / "architectures"
# The table's name in messages, as a user finds it in the repository.
NAME = "cmake/architectures"

Architecture = namedtuple(
    "Architecture", "arch preset musl gnu qemu processor machine elf_class data abi cpu"
)

# The columns that only a few values make sense in; the rest are names.
_CHOICES = {"elf_class": ("32", "64"), "data": ("lsb", "msb")}


def parse(text):
    """The lines of a table's text, each checked as it is read."""
    rows, seen = [], {}
    for number, line in enumerate(text.splitlines(), 1):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        where = f"{NAME}:{number}:"
        if len(fields) != len(Architecture._fields):
            raise ValueError(
                f"{where} {len(fields)} columns where there are {len(Architecture._fields)}"
                f" ({' '.join(Architecture._fields)})"
            )
        row = Architecture(*fields)
        if not row.machine.isdigit():
            raise ValueError(f"{where} the machine '{row.machine}' is not a number")
        for column, allowed in _CHOICES.items():
            if getattr(row, column) not in allowed:
                raise ValueError(
                    f"{where} the {column} '{getattr(row, column)}' is not one of"
                    f" {', '.join(allowed)}"
                )
        for column in ("arch", "preset"):
            key = (column, getattr(row, column))
            if key in seen:
                raise ValueError(f"{where} the {column} '{key[1]}' is on line {seen[key]} already")
            seen[key] = number
        rows.append(row)
    if not rows:
        raise ValueError(f"{NAME}: no architecture")
    return rows


_cache = {}


def architectures():
    """Each line of the table, in its order; a malformed one raises
    ValueError naming its line."""
    if not _cache:
        _cache["rows"] = parse(TABLE.read_text(encoding="ascii"))
    return _cache["rows"]


def emulator(architecture):
    """The command that runs a program of the architecture on an amd64
    machine: its qemu-user on its oldest processor, or nothing for a native
    one."""
    return [] if architecture.qemu == "-" else [architecture.qemu, "-cpu", architecture.cpu]


def main(arguments):
    parser = argparse.ArgumentParser(
        prog="scripts/lib/architectures.py", description="Prints lines of " + NAME + "."
    )
    parser.add_argument("--field", default=",".join(Architecture._fields))
    which = parser.add_mutually_exclusive_group()
    which.add_argument("--arch")
    which.add_argument("--preset")
    options = parser.parse_args(arguments)
    fields = options.field.split(",")
    for field in fields:
        if field not in Architecture._fields:
            parser.error(f"no field '{field}' (fields: {' '.join(Architecture._fields)})")
    try:
        rows = architectures()
    except ValueError as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    for column in ("arch", "preset"):
        wanted = getattr(options, column)
        if wanted is not None:
            rows = [row for row in rows if getattr(row, column) == wanted]
            if not rows:
                known = " ".join(getattr(row, column) for row in architectures())
                message = f"{parser.prog}: {NAME} has no {column} '{wanted}' ({known})"
                print(message, file=sys.stderr)
                return 2
    for row in rows:
        print("\t".join(getattr(row, field) for field in fields))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
