# SPDX-License-Identifier: MIT
"""LICENSE's copyright line, its years and holder, and its terms: the one
reader of them that the packages, the Windows version resource, the notices
and the tests ask.

Usage: python3 scripts/lib/licence.py copyright|years|holder|terms|text [LICENSE]
    copyright  the copyright line without its "Copyright (c)": years and holder
    years      its years, such as 2026 or 2024-2026
    holder     its holder
    terms      the licence's words after that line
    text       the whole file with LF line ends
"""

import re
import sys
from pathlib import Path
from typing import NamedTuple

SOURCE = Path(__file__).resolve().parent.parent.parent
LICENSE = SOURCE / "LICENSE"

# The first line that starts with "Copyright" is the project's; it must be
# whole, as a year or holder cut short would go into every package.
LINE = re.compile(
    r"Copyright(?: \([cC]\)| ©)? (?P<years>[0-9]{4}(?:(?:-|, ?)[0-9]{4})*) (?P<holder>\S(?:.*\S)?)"
)


class Malformed(ValueError):
    """LICENSE has no copyright line, or one that is not YEARS HOLDER."""


class Copyright(NamedTuple):
    years: str
    holder: str
    number: int  # LICENSE's line number of it

    def __str__(self):
        return f"{self.years} {self.holder}"


def name(path):
    """The file as the sources name it, for a message."""
    path = Path(path).resolve()
    return str(path.relative_to(SOURCE)) if path.is_relative_to(SOURCE) else str(path)


def text(path=LICENSE):
    """The file with LF line ends, whatever the checkout did to it."""
    return Path(path).read_text(encoding="utf-8").replace("\r", "")


def copyright(path=LICENSE):
    for number, line in enumerate(text(path).split("\n"), 1):
        if line.startswith("Copyright"):
            match = LINE.fullmatch(line)
            if not match:
                raise Malformed(
                    f'{name(path)}:{number}: not "Copyright (c) YEARS HOLDER", years such as '
                    f"2026 or 2024-2026 and no blank at the end: {line!r}"
                )
            return Copyright(match["years"], match["holder"], number)
    raise Malformed(f"{name(path)}: no line starts with Copyright")


def terms(path=LICENSE):
    """The licence's words after the copyright line."""
    lines = text(path).split("\n")
    return "\n".join(lines[copyright(path).number :]).strip("\n")


def main(arguments):
    if len(arguments) not in (1, 2) or arguments[0] not in (
        "copyright",
        "years",
        "holder",
        "terms",
        "text",
    ):
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    what, path = arguments[0], (arguments[1:] or [LICENSE])[0]
    try:
        if what == "text":
            sys.stdout.write(text(path))
        elif what == "terms":
            print(terms(path))
        else:
            found = copyright(path)
            print(found if what == "copyright" else getattr(found, what))
    except (Malformed, OSError) as error:
        sys.exit(f"scripts/lib/licence.py: {error}")


if __name__ == "__main__":
    main(sys.argv[1:])
