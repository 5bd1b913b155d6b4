# SPDX-License-Identifier: MIT
"""What the DOS tests hand GHTITLE.COM and expect of it, whatever runs it
(the CPU emulator, the emulated PCs): the command tail as DOS sets it in
the PSP, and the DOS calls of one run."""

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


def expected_events(prompt):
    """The writes of one run to handle 1, and the one read from handle 0
    after the prompt, of the size the portable sources give it."""
    writes = [("write", 1, text) for text in harness.texts(prompt, crlf=True)]
    wait = harness.BEFORE_WAIT
    if not prompt:
        return writes
    return writes[:wait] + [("read", 0, harness.READ_SIZE)] + writes[wait:]
