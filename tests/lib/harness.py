# SPDX-License-Identifier: MIT
"""What every platform's tests share: the expected bytes, the facts of the
sources they check against, the program the build hands them, and the rule
on tools that a machine may lack."""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import preset_packages

# The repository, which holds the fixtures, LICENSE and the sources.
SOURCE = Path(__file__).resolve().parents[2]
FIXTURES = SOURCE / "tests" / "fixtures"
FIXTURE = FIXTURES / "screen_texts.txt"


def _shown(path):
    """A fixture's name in a message: its path in the repository, as the
    tables' readers name theirs, or the file's name for a copy elsewhere."""
    try:
        return str(Path(path).resolve().relative_to(SOURCE))
    except ValueError:
        return Path(path).name


def _table_lines(path):
    """The lines of a fixture that hold something, as ("file:line", line):
    a blank line, or one that starts with #, is a comment.  Every line is
    ASCII, and only a line feed ends one."""
    for number, raw in enumerate(path.read_bytes().split(b"\n"), start=1):
        where = f"{_shown(path)}:{number}"
        try:
            line = raw.decode("ascii")
        except UnicodeDecodeError:
            raise ValueError(f"{where}: a byte outside ASCII (write it as an escape)") from None
        if line.strip() and not line.startswith("#"):
            yield where, line


# name, leading blanks, "text after them", line feeds, total bytes
_FIXTURE_ROW = re.compile(r'(\w+) +(\d+) +"((?:[ !#-\[\]-~]|\\e)*)" +(\d+) +(\d+)')
# The rows that the tests look for by name.
_NAMED_ROWS = ("title_line", "wait_prompt", "loading_notice")


def screen_text_rows(path=FIXTURE):
    """The fixture's rows as (name, text), each text checked against the
    byte count written beside it, in the order of a run without -e."""
    rows = []
    for where, line in _table_lines(path):
        match = _FIXTURE_ROW.fullmatch(line.rstrip())
        if match is None:
            raise ValueError(f'{where}: not a row of name, blanks, "text", line feeds, bytes')
        name, blanks, text, line_feeds, size = match.groups()
        if text.startswith(" "):
            raise ValueError(f"{where}: leading blanks belong in the blanks column")
        data = (
            b" " * int(blanks)
            + text.replace("\\e", "\x1b").encode("ascii")
            + b"\n" * int(line_feeds)
        )
        if len(data) != int(size):
            raise ValueError(
                f"{where}: {name} is {len(data)} bytes, not the {size} written beside it"
            )
        if any(name == seen and data != earlier for seen, earlier in rows):
            raise ValueError(f"{where}: {name} differs from the row of that name above")
        rows.append((name, data))
    if len(rows) != 14:
        raise ValueError(f"{_shown(path)}: {len(rows)} rows where the table has fourteen")
    for name in _NAMED_ROWS:
        if name not in dict(rows):
            raise ValueError(f"{_shown(path)}: no row named {name}")
    return rows


_ROWS = screen_text_rows()
_NAMED = dict(_ROWS)
TEXTS = [text for _, text in _ROWS]
WAIT_PROMPT, LOADING_NOTICE = _NAMED["wait_prompt"], _NAMED["loading_notice"]
# How many texts a run writes before it waits: all but the notice.
BEFORE_WAIT = [name for name, _ in _ROWS].index("loading_notice")


# The interface beyond the texts, the one place the tests take it from.
INTERFACE = FIXTURES / "interface.txt"
_LINE_ENDS = {"LF": b"\n", "CRLF": b"\r\n"}


def _number(value):
    return int(value) if value.isdecimal() and value.isascii() else None


# Each promise's name and how its value reads: None for a malformed one.
_PROMISE_VALUES = {
    "switch": lambda value: value,
    "read_size": _number,
    "status_run": _number,
    "status_write_failed": _number,
    "status_dos_memory": _number,
    "line_end": _LINE_ENDS.get,
    "line_end_text_mode": _LINE_ENDS.get,
}


def interface(path=INTERFACE):
    """The fixture's promises by name, each value read as its kind: the
    switch a word, the read size and statuses numbers, the line ends their
    bytes."""
    promises = {}
    for where, line in _table_lines(path):
        fields = line.split()
        if len(fields) != 2:
            raise ValueError(f"{where}: not a name and its value")
        name, value = fields
        if name not in _PROMISE_VALUES:
            raise ValueError(f"{where}: {name} is no promise of the interface")
        if name in promises:
            raise ValueError(f"{where}: {name} again")
        promises[name] = _PROMISE_VALUES[name](value)
        if promises[name] is None:
            raise ValueError(f"{where}: {value} is not a value of {name}")
    for name in _PROMISE_VALUES:
        if name not in promises:
            raise ValueError(f"{_shown(path)}: no line for {name}")
    return promises


_PROMISES = interface()
# The first argument that skips the prompt and the wait.
SWITCH = _PROMISES["switch"]
# The most that the one read of the wait asks for.
READ_SIZE = _PROMISES["read_size"]
# The exit statuses, by what ended the run.
STATUS_RUN = _PROMISES["status_run"]
STATUS_WRITE_FAILED = _PROMISES["status_write_failed"]
STATUS_DOS_MEMORY = _PROMISES["status_dos_memory"]
# A line's end as the fixture writes it, and in DOS and Windows text mode.
LINE_END = _PROMISES["line_end"]
TEXT_MODE_LINE_END = _PROMISES["line_end_text_mode"]

# The console the screen was laid out for, and the size of every terminal
# the tests give the program: a DOS text screen, whose page
# tests/dos/scrdump.asm dumps by the same two numbers.
COLUMNS, ROWS = 80, 25


def _marked(text):
    """The column at which a text's display attributes start and the
    characters they cover, up to the sequence that ends them."""
    match = re.match(rb"( *)(?:\x1b\[[0-9;]*m)+(.*?)\x1b\[", text)
    return len(match.group(1)), match.group(2).decode("ascii")


# What a test looks for on a screen, and where it stands: the underlined
# title on the row after the erase, the notice in blinking reverse video,
# each with one blank inside the attributes on either side of its words.
TITLE_COLUMN, TITLE = _marked(_NAMED["title_line"])
NOTICE_COLUMN, NOTICE = _marked(LOADING_NOTICE)
PROMPT = WAIT_PROMPT.decode("ascii").strip()


# The argument cases, which every platform's tests run the program with.
ARGUMENTS = FIXTURES / "arguments.txt"
_OUTCOMES = {"waits": True, "skips": False}
# \u and four hex digits of either case; a \u without them is malformed.
_ESCAPE = re.compile(r"\\u([0-9A-Fa-f]{4})?")


def _argument(text, where, utf16):
    """One argument as the fixture quotes it, its escapes decoded: each a
    character, or with utf16 a UTF-16 code unit, which may be a lone
    surrogate."""
    for character in text:
        if not " " <= character <= "~":
            raise ValueError(f"{where}: a control character in quotes (write it as an escape)")

    def decode(match):
        if match[1] is None:
            raise ValueError(f"{where}: {text[match.start():][:6]} is not \\u and four hex digits")
        unit = int(match[1], 16)
        if unit == 0:
            raise ValueError(f"{where}: \\u0000, which no argument can hold")
        if 0xD800 <= unit <= 0xDFFF and not utf16:
            raise ValueError(
                f"{where}: \\u{match[1]} is a surrogate, no character: only a Windows"
                " case can hold one"
            )
        return chr(unit)

    return _ESCAPE.sub(decode, text)


def argument_cases(path=ARGUMENTS, utf16=False):
    """(arguments, whether the run shows the prompt and waits), a line of
    the table each: "waits" or "skips", then each argument in double
    quotes, after a blank, where \\uXXXX is a character (utf16: a UTF-16
    code unit) and nothing else is an escape."""
    cases = []
    for where, line in _table_lines(path):
        outcome, _, rest = line.partition(" ")
        if outcome not in _OUTCOMES:
            raise ValueError(f"{where}: {outcome!r} where a case starts with waits or skips")
        arguments = []
        at = 0
        while at < len(rest):
            column = len(outcome) + 2 + at
            if rest[at] == " ":
                at += 1
                continue
            if rest[at] != '"' or (at > 0 and rest[at - 1] != " "):
                raise ValueError(
                    f"{where}: {rest[at]!r} in column {column}, where only a blank or"
                    " a quoted argument after a blank may stand"
                )
            end = rest.find('"', at + 1)
            if end < 0:
                raise ValueError(f"{where}: the quote in column {column} is never closed")
            arguments.append(_argument(rest[at + 1 : end], where, utf16))
            at = end + 1
        arguments = tuple(arguments)
        # The two fixtures name the switch each; they must agree.
        if _OUTCOMES[outcome] == (arguments[:1] == (SWITCH,)):
            raise ValueError(f"{where}: {outcome}, which the switch {SWITCH} says otherwise of")
        cases.append((arguments, _OUTCOMES[outcome]))
    if not cases:
        raise ValueError(f"{_shown(path)}: no case")
    return cases


# First arguments and whether the run shows the prompt and waits: only the
# exact switch in first place skips it, whatever follows.
ARGUMENT_CASES = argument_cases()
# The cases that only a Windows command line can hold: their arguments may
# hold a lone surrogate, so they go to a program only as UTF-16.
WINDOWS_ARGUMENT_CASES = argument_cases(FIXTURES / "windows_arguments.txt", utf16=True)


def text_mode(data):
    """The bytes as DOS and Windows text: each line feed a CR LF."""
    return data.replace(LINE_END, TEXT_MODE_LINE_END)


def texts(prompt=True, crlf=False):
    """The screen texts of one run, one write each, in the order written."""
    chosen = [text for name, text in _ROWS if prompt or name != "wait_prompt"]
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
    test.assertEqual(
        [line for line in lines if "\r" in line or "\n" in line],
        [],
        f"{name} has a line ending other than CR LF",
    )
    return lines


def input_file(data):
    """An open file holding data, at its start, for a run's standard input."""
    handle = tempfile.TemporaryFile()
    handle.write(data)
    handle.seek(0)
    return handle


def program():
    """The program under test, which the build names in GHTITLE."""
    return build_path("GHTITLE")


def build_path(variable):
    """A path that the build hands the tests in an environment variable:
    the program, a package, the DOS map, a helper program of the tests."""
    path = os.environ.get(variable)
    if not path:
        # On CI ctest always sets it, so a missing one is a fault of the build.
        unavailable(
            f"{variable} is not set: run the test through ctest,"
            " as in ctest --preset release -R system_calls"
        )
    return path


def _emulator():
    """The emulator that a program built for another processor runs under,
    as the build names it in GHTITLE_EMULATOR; empty for a native one."""
    return shlex.split(os.environ.get("GHTITLE_EMULATOR", ""))


def require_program():
    """Makes sure the program under test and its emulator are there, as
    unavailable() says; a module whose every test runs the program calls
    it in setUpModule."""
    program()
    emulator = _emulator()
    if emulator:
        require(emulator[0])
        require_cpu_model(emulator)


def require_cpu_model(emulator):
    """Makes sure qemu-user knows the processor model that the command
    names after -cpu, as unavailable() says: an unknown one would fail
    every run, or a qemu that fell back to its default would run code of
    a later processor."""
    if "-cpu" not in emulator:
        return
    model = emulator[emulator.index("-cpu") + 1].split(",")[0]
    listing = subprocess.run(
        [emulator[0], "-cpu", "help"], capture_output=True, text=True, timeout=TIMEOUT
    )
    names = {word.strip("'") for line in listing.stdout.splitlines() for word in line.split()}
    if model not in names:
        unavailable(
            f"{emulator[0]} has no processor model {model} (qemu -cpu help);"
            f" Debian 12's qemu-user-static has it"
        )


def command(*arguments, path=None):
    """The command line that runs the program under test, or the one at
    path, with the arguments, behind the emulator if the build names one.
    The POSIX tests start the program through this; Wine and DOSBox each
    have their own way of starting one."""
    require_program()
    return [*_emulator(), path or program(), *arguments]


# Generous for a slow machine, an emulator and Wine; a run that hangs still
# fails.
TIMEOUT = 60


def wait_until(condition, what, detail=lambda: "", timeout=TIMEOUT):
    """Polls until condition() holds and returns what it gave; fails with
    what was awaited, and detail() beside it, when it never does within
    timeout seconds."""
    deadline = time.monotonic() + timeout
    while not (result := condition()):
        if time.monotonic() > deadline:
            raise AssertionError(f"never saw {what}{detail()}")
        time.sleep(0.01)
    return result


# The calls in which a process waits for its input, by the kernel's numbers
# on the machine that runs the tests: under qemu-user these are the
# emulator's calls, which it makes one for one for the program's.
_WAITING_CALLS = {
    "x86_64": {0: "read", 7: "poll", 271: "poll"},
    "aarch64": {63: "read", 73: "poll"},
}


def blocked_in(pid):
    """What the process is blocked in, from /proc: ("read", descriptor),
    ("poll", None), or None while it runs, is stopped or waits in any other
    call. False once it has ended (a zombie included)."""
    machine = os.uname().machine
    if machine not in _WAITING_CALLS:
        unavailable(f"the numbers of read and poll on {machine} are not known to the tests")
    # The call is read on both sides of the state, so that the sleep seen is
    # a sleep in that call and not in one made before or after it.
    try:
        before = Path(f"/proc/{pid}/syscall").read_text()
        stat = Path(f"/proc/{pid}/stat").read_text()
        after = Path(f"/proc/{pid}/syscall").read_text()
    except (FileNotFoundError, ProcessLookupError):
        if Path(f"/proc/{pid}").exists():
            unavailable("this kernel has no /proc/<pid>/syscall to see a program's wait in")
        return False
    except PermissionError:
        unavailable(f"not allowed to read /proc/{pid}/syscall (ptrace's rules)")
    state = stat.rsplit(")", 1)[1].split()[0]
    if state in ("Z", "X"):
        return False
    # Only a sleep is a wait. The call shows too while the process is
    # runnable on its way into or out of it, and at a tracer's stop at its
    # entry ("t"), where strace has yet to fail it with an injected EINTR.
    if state != "S" or before != after:
        return None
    # "running", or the number and arguments of the call it sleeps in.
    call = after.split()
    name = None if call[0] == "running" else _WAITING_CALLS[machine].get(int(call[0]))
    if name == "read":
        return name, int(call[1], 16)
    return (name, None) if name else None


def wait_until_blocked(pid, call, what, detail=lambda: ""):
    """Waits until the process is blocked in call: "read" of its standard
    input or the "poll" that a non-blocking descriptor waits in. Fails when
    the process ends first, which is what a run that did not wait does;
    detail() goes beside either failure."""
    wanted = ("read", 0) if call == "read" else (call, None)

    def blocked():
        state = blocked_in(pid)
        if state is False:
            raise AssertionError(f"the program ended before {what}{detail()}")
        return state == wanted

    wait_until(blocked, what, detail)


def child_pid(pid, detail=lambda: ""):
    """The child that a process (strace, a shell) runs a command in, once
    that child has executed the command; fails with detail() beside the
    message when the process ends first.

    A child that still runs its parent's executable is not yet the command,
    or never becomes it: strace forks short-lived children of its own to
    probe ptrace before it forks the tracee, and under load the first child
    seen is often one of those, gone a moment later."""
    parent = _executable(pid)

    def child():
        try:
            children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
        except (FileNotFoundError, ProcessLookupError):
            children = []
        executed = [int(each) for each in children if _executable(each) not in (None, parent)]
        if executed:
            return executed[0]
        if _executable(pid) is None:
            # A command that ends at once can be gone before a poll sees it.
            raise AssertionError(
                f"process {pid} ended before a child of it was seen running"
                f" its command{detail()}"
            )
        return None

    return wait_until(child, f"a child of process {pid} running its command", detail)


def _executable(pid):
    """The file a process runs; None once it has ended, a zombie included."""
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except (FileNotFoundError, ProcessLookupError):
        return None


def unavailable(message):
    """Skips the test on a machine that lacks what it needs; on CI, where
    the test command installs everything, that is a failure instead."""
    if os.environ.get("CI") == "true":
        raise AssertionError(message + " (CI installs it, so this is a fault)")
    raise unittest.SkipTest(message)


def debian_package(tool):
    """The Debian package that has the command: by the "tools" of
    CMakePresets.json, where the package lists are, so that a failure on CI
    says what a preset's list lacks; for a cross toolchain's binutils, by
    the name; None for a command unknown to both."""
    name = os.path.basename(tool)
    if name.startswith("x86_64-w64-mingw32-"):
        return "binutils-mingw-w64-x86-64"
    if match := re.fullmatch(r"(\w+-linux-gnu\w*)-(objdump|readelf)", name):
        return "binutils-" + match[1].replace("_", "-")
    return preset_packages.Presets().commands().get(name)


def missing(*tools):
    """What unavailable() says of commands that are not there: each with
    its Debian package."""
    return "missing: " + ", ".join(
        f"{tool} (Debian package {package})"
        if (package := debian_package(tool))
        else f"{tool} (a command whose Debian package CMakePresets.json does not name)"
        for tool in tools
    )


def require(*tools):
    """Makes sure the commands are on PATH, as unavailable() says."""
    absent = [tool for tool in tools if shutil.which(tool) is None]
    if absent:
        unavailable(missing(*absent))


def main():
    """Runs the module's tests; exit 77 tells ctest they were all skipped."""
    result = unittest.main(exit=False, verbosity=2).result
    if not result.wasSuccessful():
        sys.exit(1)
    # A skip in setUpModule counts as one skip of no test run.
    if result.skipped and len(result.skipped) >= result.testsRun:
        sys.exit(77)
