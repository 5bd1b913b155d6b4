# SPDX-License-Identifier: MIT
"""What the DOS tests hand GHTITLE.COM and expect of it, whatever runs it
(the CPU emulator, the emulated PCs): the command tail as DOS sets it in
the PSP, a table of tails, the rule by which the program splits a tail and
decides, and the DOS calls of one run."""

import harness


def psp_tail(text, length=None):
    """The PSP's tail as DOS sets it: the length of the text before its CR,
    unless given, then the text, then the rest of the PSP."""
    if length is None:
        length = len(text.split(b"\r")[0])
    return (bytes([length]) + text + b"\r" * 128)[:128]


def quoted_text(arguments):
    """The tail's text that hands the program these arguments, each in
    quotes, before the CR that ends it."""
    return b"".join(b' "' + argument.encode() + b'"' for argument in arguments)


def quoted_tail(arguments):
    """The tail that hands the program these arguments, each in quotes."""
    return psp_tail(quoted_text(arguments) + b"\r")


def carried(arguments, room):
    """Whether a command tail can hand the program these arguments, each in
    quotes: DOS has no escape for a quote, a CR ends the tail, a NUL the
    argument, and the PSP holds room bytes of it (TAIL_ROOM in the map)."""
    return len(quoted_text(arguments)) <= room - 1 and not any(
        set(argument) & set('"\r\0') for argument in arguments
    )


def first_argument(tail, room):
    """The first argument of the command tail (the PSP from offset 0x80, its
    length byte first), or None, as GHTITLE.COM's splitter finds it.  Blanks
    and tabs separate; double quotes group and are removed, with no escapes;
    the text ends at a CR or after the length byte's count, room at the
    most.  The argument then ends at its first NUL, as a C string does."""
    text = tail[1 : 1 + min(tail[0], room)].split(b"\r")[0]
    position = len(text) - len(text.lstrip(b" \t"))
    if position == len(text):
        return None
    argument, quoted = bytearray(), False
    for byte in text[position:]:
        if byte in b" \t" and not quoted:
            break
        if byte == ord('"'):
            quoted = not quoted
        else:
            argument.append(byte)
    return bytes(argument).split(b"\0")[0]


def waits(tail, room):
    """Whether GHTITLE.COM's run with this command tail shows the prompt and
    waits: its first argument is not the switch's exact bytes."""
    return first_argument(tail, room) != harness.SWITCH.encode("ascii")


def expected_events(prompt):
    """The writes of one run to handle 1, and the one read from handle 0
    after the prompt, of the size the portable sources give it."""
    writes = [("write", 1, text) for text in harness.texts(prompt, crlf=True)]
    wait = harness.BEFORE_WAIT
    if not prompt:
        return writes
    return writes[:wait] + [("read", 0, harness.READ_SIZE)] + writes[wait:]


# Command tails that a splitter can get wrong: (name, text after the length
# byte, length byte or None for DOS's own, whether the run waits).
TAILS = [
    ("empty", b"\r", None, True),
    ("blanks only", b"   \t \r", None, True),
    ("the switch", b" -e\r", None, False),
    ("blanks and tabs before it", b" \t  \t-e\r", None, False),
    ("blanks after it", b" -e   \r", None, False),
    ("more arguments after it", b" -e x -E\r", None, False),
    ("a tab ends it", b" -e\tx\r", None, False),
    ("in second place", b" x -e\r", None, True),
    ("upper case", b" -E\r", None, True),
    ("longer", b" -ex\r", None, True),
    ("shorter", b" -\r", None, True),
    ("quoted", b' "-e"\r', None, False),
    ("quotes inside it", b' -"e"\r', None, False),
    ("empty quotes before it", b' "" -e\r', None, True),
    ("empty quotes after it", b' -e""\r', None, False),
    ("a quoted blank joins", b' "-e x"\r', None, True),
    ("a quoted tab joins", b' "-e\tx"\r', None, True),
    ("an open quote runs to the end", b' "-e\r', None, False),
    ("an open quote keeps blanks", b' "-e \r', None, True),
    ("no backslash escapes", b' -e\\"x"\r', None, True),
    ("a NUL ends it", b" -e\0x\r", None, False),
    ("a NUL before its end", b" -\0e\r", None, True),
    ("the CR ends the tail", b" -e\rx", None, False),
    ("a CR inside the count ends it", b" -e\rxx", 5, False),
    ("a CR inside quotes ends it", b' "-e\r x"', 7, False),
    ("no CR: the count ends it", b" -ex", 3, False),
    ("the count ends it in quotes", b' "-e x"', 4, False),
    ("a count of 0", b" -e\r", 0, True),
    ("the count cuts it short", b" -e", 2, True),
    ("a count of 127 ends at the image", b" " * 125 + b"-e", 127, False),
    ("a count of 128 is cut to 127", b" " * 125 + b"-e", 128, False),
    ("a count of 255 is cut to 127", b" " * 125 + b"-e", 255, False),
]
