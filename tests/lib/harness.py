# SPDX-License-Identifier: MIT
"""What every platform's tests share: the expected bytes, how a test starts
the program, and the rule on tools that a machine may lack."""

import os
import re
import shlex
import shutil
import sys
import tempfile
import unittest
from pathlib import Path

# The repository, which holds the fixture, LICENSE and the sources.
SOURCE = Path(__file__).resolve().parents[2]
FIXTURE = SOURCE / "tests" / "fixtures" / "screen.hex"


def _paragraphs():
    """The fixture's screen texts, in the order of a run without -e."""
    texts, current = [], []
    for line in FIXTURE.read_text(encoding="ascii").splitlines():
        if line.startswith("#"):
            continue
        if line.strip():
            current.append(bytes.fromhex(line))
        elif current:
            texts.append(b"".join(current))
            current = []
    if current:
        texts.append(b"".join(current))
    assert len(texts) == 14, "the fixture must hold fourteen screen texts"
    return texts


TEXTS = _paragraphs()
WAIT_PROMPT, LOADING_NOTICE = TEXTS[-2], TEXTS[-1]
# How many texts a run writes before it waits: all but the notice.
BEFORE_WAIT = len(TEXTS) - 1


def _marked(text):
    """The column at which a text's display attributes start and the
    characters they cover, up to the sequence that ends them."""
    match = re.match(rb"( *)(?:\x1b\[[0-9;]*m)+(.*?)\x1b\[", text)
    return len(match.group(1)), match.group(2).decode("ascii")


# What a test looks for on a screen, and where it stands: the underlined
# title on the row after the erase, the notice in blinking reverse video,
# each with one blank inside the attributes on either side of its words.
TITLE_COLUMN, TITLE = _marked(TEXTS[1])
NOTICE_COLUMN, NOTICE = _marked(LOADING_NOTICE)
PROMPT = WAIT_PROMPT.decode("ascii").strip()


# The argument cases, which the build checks the title sequence against too.
ARGUMENTS = SOURCE / "tests" / "fixtures" / "arguments.txt"


def _argument_cases():
    """(arguments, whether the run shows the prompt and waits), a line of
    the table each."""
    cases = []
    for line in ARGUMENTS.read_text(encoding="ascii").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        outcome, _, rest = line.partition(" ")
        assert outcome in ("waits", "skips"), line
        arguments = re.findall(r'"([^"]*)"', rest)
        cases.append((tuple(re.sub(r"\\u([0-9a-f]{4})", lambda match: chr(int(match[1], 16)),
                                   argument) for argument in arguments), outcome == "waits"))
    return cases


# First arguments and whether the run shows the prompt and waits: only an
# exact "-e" in first place skips it, whatever follows.
ARGUMENT_CASES = _argument_cases()


def text_mode(data):
    """The bytes as DOS and Windows text: each line feed a CR LF."""
    return data.replace(b"\n", b"\r\n")


def texts(prompt=True, crlf=False):
    """The screen texts of one run, one write each, in the order written."""
    chosen = TEXTS if prompt else TEXTS[:-2] + TEXTS[-1:]
    return [text_mode(text) for text in chosen] if crlf else chosen


def expected(prompt=True, crlf=False):
    """The whole output of one run, with or without the prompt."""
    return b"".join(texts(prompt, crlf))


def until_wait(crlf=False):
    """What a run has written when it waits: everything up to the prompt,
    and what it leaves behind when the break key ends it there."""
    return b"".join(texts(crlf=crlf)[:BEFORE_WAIT])


def crlf_lines(test, data, name):
    """The lines of a DOS or Windows text file, after checking it is one:
    ASCII, every line ended by CR LF."""
    text = data.decode("ascii")
    test.assertTrue(text.endswith("\r\n"), f"{name} does not end with CR LF")
    lines = text[:-2].split("\r\n")
    test.assertEqual([line for line in lines if "\r" in line or "\n" in line], [],
                     f"{name} has a line ending other than CR LF")
    return lines


def input_file(data):
    """An open file holding data, at its start, for a run's standard input."""
    handle = tempfile.TemporaryFile()
    handle.write(data)
    handle.seek(0)
    return handle


def program(variable="GHTITLE"):
    """The program under test, or another path the build hands the tests."""
    path = os.environ.get(variable)
    if not path:
        # On CI ctest always sets it, so a missing one is a fault of the build.
        unavailable(f"{variable} is not set: run the test through ctest,"
                    " as in ctest --preset release -R system_calls")
    return path


def command(*arguments, path=None):
    """The command line that runs the program under test, or the one at
    path, with the arguments.  A program built for another processor runs
    under the emulator the build names in GHTITLE_EMULATOR, which then
    comes first; every test starts the program through this."""
    emulator = shlex.split(os.environ.get("GHTITLE_EMULATOR", ""))
    if emulator:
        require(emulator[0])
    return [*emulator, path or program(), *arguments]


def unavailable(message):
    """Skips the test on a machine that lacks what it needs; on CI, where
    the test command installs everything, that is a failure instead."""
    if os.environ.get("CI") == "true":
        raise AssertionError(message + " (CI installs it, so this is a fault)")
    raise unittest.SkipTest(message)


def require(*tools):
    """Makes sure the commands are on PATH, as unavailable() says."""
    missing = [tool for tool in tools if shutil.which(tool) is None]
    if missing:
        unavailable("missing: " + ", ".join(missing))


def main():
    """Runs the module's tests; exit 77 tells ctest they were all skipped."""
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A skip in setUpModule counts as one skip of no test run.
    if result.skipped and len(result.skipped) >= result.testsRun:
        sys.exit(77)
