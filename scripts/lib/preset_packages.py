# SPDX-License-Identifier: MIT
"""The one reader of the Debian packages that each preset needs, which
CMakePresets.json holds beside the preset itself, in its vendor map
"ghtitle"; scripts/preset-packages is its command.

A configure preset's map has "build" and "test" lists, "includes" (presets
whose own lists it needs as well), "includesEveryArchitecture" (every preset
of cmake/architectures, which scripts/package builds) and "missingFrom" (the
Debian releases, by codename, that lack what it needs).  CMake does not
inherit vendor maps; this reader adds a preset's own to those of the presets
it inherits, so that every architecture's preset takes the hidden "musl"
preset's.  An entry is a package's name, or an object whose "package" is
installed only on the Debian release "debian" names, only when the command
"unlessCommand" names is not on PATH, or, with "foreign", only for another
architecture than the build machine's; its "because" says why.  A "{field}"
in a name is that field of the preset's line of cmake/architectures.

The file's own vendor map holds what every list has ("every"), "checks"
(what the source checks run, not a preset) and "tools": for a package, the
commands that start its tool once after an install ("queries") and the
commands the tests look for in it ("commands"), so that a test that finds
one missing names its package.  A "{field}" there stands for that field of
each line of the table that has one ("-" has none)."""

import argparse
import json
import shutil
import string
import subprocess
import sys
from pathlib import Path

import architectures

PRESETS = Path(__file__).resolve().parents[2] / "CMakePresets.json"
NAME = "CMakePresets.json"
VENDOR = "ghtitle"
# Not a preset, but listed as one: what scripts/test's source checks run.
CHECKS = "checks"


class Unknown(LookupError):
    """A name that is neither a preset nor "checks"."""


# What a preset's map may hold: a misspelt key would drop its packages
# without a word.
_KEYS = {"build", "test", "includes", "includesEveryArchitecture", "missingFrom", "because"}


def _load():
    try:
        return json.loads(PRESETS.read_text(encoding="utf-8"))
    except json.JSONDecodeError as error:
        raise ValueError(f"{NAME}:{error.lineno}:{error.colno}: {error.msg}")


def _fields(template):
    """The table's fields that a name or command asks for."""
    return [field for _, field, _, _ in string.Formatter().parse(template) if field]


def _has(values, template):
    """Whether a line of the table has a value ("-" is none) for every field
    that the template asks for."""
    return all(values.get(field) != "-" for field in _fields(template))


def _format(template, values):
    try:
        return template.format_map(values)
    except (KeyError, ValueError) as error:
        raise ValueError(f"{NAME}: '{template}' names no field of cmake/architectures ({error})")


def _fill(template, architecture, where):
    if not _fields(template):
        return template
    if architecture is None:
        raise ValueError(f"{where}: '{template}' needs the preset's line of cmake/architectures")
    return _format(template, architecture._asdict())


def _each(templates, rows):
    """The texts, each with a template filled in from every line of the
    table that has a value for it, in sorted order."""
    texts = []
    for template in templates:
        if not _fields(template):
            texts.append(template)
            continue
        texts += sorted(
            {_format(template, row._asdict()) for row in rows if _has(row._asdict(), template)}
        )
    return texts


def _release():
    """The codename of the machine's Debian release, or None."""
    try:
        text = Path("/etc/os-release").read_text(encoding="utf-8")
    except OSError:
        return None
    for line in text.splitlines():
        key, _, value = line.partition("=")
        if key == "VERSION_CODENAME":
            return value.strip().strip('"')
    return None


def _native():
    return subprocess.run(
        ["dpkg", "--print-architecture"], capture_output=True, text=True, check=True
    ).stdout.strip()


class Presets:
    """The package lists of CMakePresets.json, asked of by preset."""

    def __init__(self, data=None, rows=None, release=None, native=None, on_path=shutil.which):
        """The real file and table, or those given; the machine's Debian
        release, architecture and PATH, or those given."""
        self.data = _load() if data is None else data
        self.rows = architectures.architectures() if rows is None else rows
        self.configure = {preset["name"]: preset for preset in self.data["configurePresets"]}
        self.top = self.data.get("vendor", {}).get(VENDOR, {})
        self._release, self._native, self.on_path = release, native, on_path
        self._tool_map = None

    def release(self):
        if self._release is None:
            self._release = _release() or ""
        return self._release

    def native(self):
        if self._native is None:
            self._native = _native()
        return self._native

    def names(self):
        """The presets a list can be asked of, and "checks"."""
        return [name for name, preset in self.configure.items() if not preset.get("hidden")] + [
            CHECKS
        ]

    def _maps(self, name, seen=()):
        """The preset's vendor map and those of the presets it inherits."""
        if name in seen or name not in self.configure:
            raise ValueError(f"{NAME}: the preset '{name}' inherits one that is missing or itself")
        preset = self.configure[name]
        maps = [preset["vendor"][VENDOR]] if VENDOR in preset.get("vendor", {}) else []
        inherits = preset.get("inherits", [])
        for parent in [inherits] if isinstance(inherits, str) else inherits:
            maps += self._maps(parent, (*seen, name))
        return maps

    def vendor(self, name):
        """The preset's package map, its inherited ones merged in."""
        if name == CHECKS:
            if CHECKS not in self.top:
                raise ValueError(f'{NAME}: no "{CHECKS}" in the top-level "vendor": {{"{VENDOR}"}}')
            return self.top[CHECKS]
        if name not in self.configure or self.configure[name].get("hidden"):
            raise Unknown(name)
        maps = self._maps(name)
        if not maps:
            raise ValueError(
                f"{NAME}: the preset '{name}' has no list of Debian packages: give it"
                f' "vendor": {{"{VENDOR}": {{"build": [...], "test": [...]}}}} (or "includes"'
                " of the presets whose packages it needs)"
            )
        merged = {"build": [], "test": [], "includes": [], "missingFrom": []}
        for vendor in maps:
            unknown = set(vendor) - _KEYS
            if unknown:
                raise ValueError(
                    f"{NAME}: the preset '{name}' has {sorted(unknown)}, none of {sorted(_KEYS)}"
                )
            for key in merged:
                if not isinstance(vendor.get(key, []), list):
                    raise ValueError(f"{NAME}: the preset '{name}' has a \"{key}\" that is no list")
                merged[key] += vendor.get(key, [])
            if vendor.get("includesEveryArchitecture"):
                merged["includesEveryArchitecture"] = True
        return merged

    def _included(self, vendor):
        names = list(vendor["includes"])
        if vendor.get("includesEveryArchitecture"):
            names[:0] = [row.preset for row in self.rows]
        return names

    def _wanted(self, entry, architecture, where):
        """The entry's package if its conditions hold here, else None."""
        if isinstance(entry, str):
            return _fill(entry, architecture, where)
        unknown = set(entry) - {"package", "debian", "unlessCommand", "foreign", "because"}
        if "package" not in entry or unknown:
            raise ValueError(f"{where}: an entry with no package, or with {sorted(unknown)}")
        if "debian" in entry and entry["debian"] != self.release():
            return None
        if "unlessCommand" in entry and self.on_path(entry["unlessCommand"]):
            return None
        if entry.get("foreign"):
            if architecture is None:
                raise ValueError(
                    f"{where}: 'foreign' needs the preset's line of cmake/architectures"
                )
            if architecture.arch == self.native():
                return None
        return _fill(entry["package"], architecture, where)

    def packages(self, name, build_only=False, seen=()):
        """The packages that the preset needs to build it, and, unless
        build_only, to test it too, without "every"."""
        if name in seen:
            raise ValueError(f"{NAME}: the preset '{name}' includes itself")
        vendor = self.vendor(name)
        architecture = next((row for row in self.rows if row.preset == name), None)
        where = f"{NAME}: the preset '{name}'"
        wanted = set()
        for kind in ("build",) if build_only else ("build", "test"):
            for entry in vendor.get(kind, []):
                package = self._wanted(entry, architecture, where)
                if package is not None:
                    wanted.add(package)
        for other in self._included(vendor) if name != CHECKS else ():
            if other not in self.names():
                raise ValueError(f"{where} includes '{other}', which is no preset")
            wanted |= self.packages(other, build_only, (*seen, name))
        return wanted

    def listing(self, names, build_only=False):
        """What scripts/preset-packages prints for the presets."""
        wanted = set(self.top.get("every", []))
        for name in names:
            wanted |= self.packages(name, build_only)
        return sorted(wanted)

    def missing_from(self, release):
        """The presets that the Debian release cannot build, as the maps say
        or as a preset they include says."""

        def lacks(name, seen=()):
            vendor = self.vendor(name)
            return release in vendor["missingFrom"] or any(
                lacks(other, (*seen, name)) for other in self._included(vendor) if other not in seen
            )

        return [name for name in self.names() if name != CHECKS and lacks(name)]

    def _tools(self):
        """Each package of the tools' map as (package, {"queries": [...],
        "commands": [...]}), its templates filled in from the table: a
        package of each line for a template in its name (g++-{gnu}), else
        one package with each line's value of a template in its commands."""
        rows = self.rows
        for package, tool in self.top.get("tools", {}).items():
            texts = {kind: tool.get(kind, []) for kind in ("queries", "commands")}
            if not _fields(package):
                yield package, {kind: _each(each, rows) for kind, each in texts.items()}
                continue
            for row in rows:
                values = row._asdict()
                if _has(values, package):
                    yield _format(package, values), {
                        kind: [_format(text, values) for text in each]
                        for kind, each in texts.items()
                    }

    def tools(self):
        """The tools' map with its templates filled in, by package; made once,
        as --queries asks it for every package installed."""
        if self._tool_map is None:
            self._tool_map = {}
            for package, tool in self._tools():
                entry = self._tool_map.setdefault(package, {"queries": [], "commands": []})
                for kind, texts in tool.items():
                    entry[kind] += texts
        return self._tool_map

    def queries(self, package):
        """The commands that start the package's tool once."""
        native = ":" + self.native()
        name = package[: -len(native)] if package.endswith(native) else package
        return self.tools().get(name, {}).get("queries", [])

    def commands(self):
        """Each command the tests look for, with the package that has it."""
        return {
            command: package
            for package, tool in self.tools().items()
            for command in tool["commands"]
        }


def main(arguments):
    prog = "scripts/preset-packages"
    if arguments[:1] == ["--queries"]:
        options = None
    else:
        parser = argparse.ArgumentParser(prog=prog)
        parser.add_argument("--build", action="store_true")
        parser.add_argument("presets", nargs="*")
        options = parser.parse_args(arguments)
    try:
        presets = Presets()
        if options is None:
            listing = [
                f"{package}\t{query}"
                for package in arguments[1:]
                for query in presets.queries(package)
            ]
        else:
            listing = presets.listing(options.presets, options.build)
    except Unknown as error:
        print(
            f"{prog}: no preset '{error.args[0]}' in {NAME} (presets: "
            f"{' '.join(name for name in presets.names() if name != CHECKS)}; "
            f"and '{CHECKS}', the source checks)",
            file=sys.stderr,
        )
        return 2
    except ValueError as error:
        print(f"{prog}: {error}", file=sys.stderr)
        return 1
    if listing:
        print("\n".join(listing))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
