# SPDX-License-Identifier: MIT
"""The stand-in DOS of the tests (tests/dos/stand_in.asm) as both of its
machines drive it, MAME's emulated PCs and the CPU emulator: the cases of a
job, written where the ROM's map says the ROM reads them, the log of DOS
calls that it leaves, and the calls each kind of run must make."""

import struct

import dos_image
import dos_run
import harness

# How a case's write fails: the carry and "access denied", a count one
# short, or no byte written.
FAIL_NONE = 0xFFFF
FAILURES = {"failed": "FAIL_CARRY", "short": "FAIL_SHORT", "nothing written": "FAIL_NOTHING"}
# A block of 0 paragraphs is all the memory up to the ROM's top of memory,
# as DOS gives a .COM; an entry SP of 0, the SP that DOS sets.
ALL_MEMORY = 0
DOS_SP = 0
# What the registers hold at the entry, unless a case says: anything but 0,
# which a program that forgot to set one might take for its own.
REGISTERS = (0xF00D, 0xBEEF, 0xCAFE, 0xD00D, 0xDEAD, 0xFACE, 0xC0DE)


def symbols():
    """The ROM's labels and equates, from the map that the build writes."""
    return dos_image.symbols(harness.build_path("STAND_IN_MAP"))


def case(
    label,
    expected,
    tail=None,
    block=ALL_MEMORY,
    version=(2, 0),
    fail_write=None,
    failure="failed",
    read_fails=False,
    entry_sp=DOS_SP,
    registers=REGISTERS,
    group=None,
    ctrl_c=False,
):
    """One run of the program: its tail (an empty one by default), its
    block, what AH=30h reports as (major, minor) (2.0, the oldest DOS the
    program is for, by default), the write that fails and how (a key of
    FAILURES), whether the read fails, SP and the other registers at the
    entry, whether Ctrl+C is pressed in the read, and the calls it is
    expected to make, from the version query to the end."""
    return {
        "group": group,
        "label": label,
        "expected": expected,
        "tail": tail or dos_run.psp_tail(b"\r"),
        "block": block,
        "version": version,
        "fail_write": FAIL_NONE if fail_write is None else fail_write,
        "failure": failure,
        "read_fails": read_fails,
        "entry_sp": entry_sp,
        "registers": registers,
        "ctrl_c": ctrl_c,
    }


def job(layout, image, cases):
    """The job for the stand-in: the program, then a record a case."""
    header = bytearray(layout["job_com"])
    records = -(-(len(header) + len(image)) // 16)
    struct.pack_into("<H", header, layout["job_cases"], len(cases))
    struct.pack_into("<H", header, layout["job_com_size"], len(image))
    struct.pack_into("<H", header, layout["job_records"], records)
    data = (bytes(header) + image).ljust(records * 16, b"\0")
    for run in cases:
        record = bytearray(layout["RECORD_PARAGRAPHS"] * 16)
        record[layout["case_tail"] : layout["case_tail"] + len(run["tail"])] = run["tail"]
        major, minor = run["version"]
        fields = {
            "case_block": run["block"],
            "case_version": minor << 8 | major,
            "case_version_bx": run["registers"][1],
            "case_version_cx": 0,
            "case_fail_write": run["fail_write"],
            "case_fail_kind": layout[FAILURES[run["failure"]]],
            "case_read_fails": int(run["read_fails"]),
            "case_entry_sp": run["entry_sp"],
            "case_break": int(run["ctrl_c"]),
        }
        for name, value in fields.items():
            struct.pack_into("<H", record, layout[name], value)
        struct.pack_into("<7H", record, layout["case_registers"], *run["registers"])
        data += record
    return data


class Calls(list):
    """The DOS calls of one case, in order, as the log recorded them;
    read_buffers holds each read's buffer as (offset, count)."""

    def __init__(self):
        super().__init__()
        self.read_buffers = []


def calls(log):
    """The log's records as the Calls of each case, in the order the cases
    ran, and whether the ROM ran every case to its end.  A program that
    runs wild may overwrite the log or the ROM's state: what follows a
    record the log cannot hold ends the list."""
    cases, position, finished = [], 0, False
    while position + 3 <= len(log) and not finished:
        kind = chr(log[position])
        (length,) = struct.unpack_from("<H", log, position + 1)
        payload = log[position + 3 : position + 3 + length]
        position += 3 + length
        if kind == "C" and payload == struct.pack("<H", len(cases)):
            cases.append(Calls())
        elif kind == "Z":
            finished = True
        elif not cases:
            break
        elif kind == "W" and length >= 4:
            handle, count = struct.unpack_from("<HH", payload)
            # The log keeps the first bytes of a longer write.
            cases[-1].append(
                ("write", handle, payload[4:])
                if count == length - 4
                else ("write", handle, payload[4:], f"of {count} bytes")
            )
        elif kind == "R" and length == 6:
            handle, count, buffer = struct.unpack("<HHH", payload)
            cases[-1].append(("read", handle, count))
            cases[-1].read_buffers.append((buffer, count))
        elif kind == "E":
            cases[-1].append(("exit", payload[0]))
        elif kind == "S":
            cases[-1].append(("AH=09h", payload))
        elif kind == "V":
            cases[-1].append(("version",))
        elif kind == "T":
            cases[-1].append(("INT 20h",))
        elif kind == "B":
            # DOS's own Ctrl+C handler ends a program with errorlevel 0.
            cases[-1].append(("ended by Ctrl+C", harness.STATUS_RUN))
        elif kind == "U":
            cases[-1].append(("unknown service", hex(*struct.unpack("<H", payload))))
        elif kind == "X":
            cases[-1].append(
                ("interrupt", *(hex(value) for value in struct.unpack("<HHH", payload)))
            )
        else:
            break
    return cases, finished and position == len(log)


def a_run(prompt, status=0):
    """The calls of a whole run, with or without the prompt and the read."""
    return [("version",), *dos_run.expected_events(prompt), ("exit", status)]


def ctrl_c_in_the_wait():
    """The calls of a run that Ctrl+C ends in its read: up to the read, and
    then no notice."""
    return [
        ("version",),
        *dos_run.expected_events(True)[: harness.BEFORE_WAIT + 1],
        ("ended by Ctrl+C", harness.STATUS_RUN),
    ]


def memory_refusal():
    """The calls of a run in too small a block."""
    return [("version",), ("write", 2, dos_image.MEMORY_REFUSAL), ("exit", dos_image.MEMORY_STATUS)]


def version_refusal():
    """The calls of a run on DOS 1."""
    return [("version",), ("AH=09h", dos_image.VERSION_REFUSAL), ("INT 20h",)]


def misplaced_buffers(calls, image, need):
    """The buffers of the case's reads that lie anywhere but between the
    image's end and the end of what the program needs of its block."""
    image_end = dos_image.ORIGIN + len(image)
    return [
        (offset, count)
        for offset, count in calls.read_buffers
        if not (image_end <= offset and offset + count <= need)
    ]
