# SPDX-License-Identifier: MIT
"""That the readers of cmake/architectures and of the presets' Debian
packages in CMakePresets.json, which the toolchain, scripts/package and the
install command ask, refuse a malformed line by its line number, and that
each condition of a package list holds: the release, the command already on
PATH, the architecture that is not the build machine's, what a preset
inherits and what it includes."""

import subprocess
import sys
import tempfile
import unittest
import unittest.mock
from pathlib import Path

import architectures
import harness
import preset_packages

# A well-formed table of two architectures, as its lines are laid out.
TABLE = """\
# arch preset musl gnu qemu processor machine class data abi cpu
amd64 release x86_64-linux-musl x86_64-linux-gnu - x86_64 62 64 lsb - -

armhf armhf arm-linux-musleabihf arm-linux-gnueabihf qemu-arm-static arm 40 32 lsb v7/hard \
cortex-a8  # ARMv7
"""
AMD64 = "amd64 release x86_64-linux-musl x86_64-linux-gnu - x86_64 62 64 lsb - -"


class ArchitectureTable(unittest.TestCase):
    def test_comments_and_blank_lines_are_not_lines(self):
        rows = architectures.parse(TABLE)
        self.assertEqual(
            [(row.arch, row.preset) for row in rows], [("amd64", "release"), ("armhf", "armhf")]
        )
        self.assertEqual(rows[1].cpu, "cortex-a8")
        self.assertEqual(architectures.emulator(rows[1]), ["qemu-arm-static", "-cpu", "cortex-a8"])
        self.assertEqual(architectures.emulator(rows[0]), [])

    def test_malformed_line_is_named_by_its_number(self):
        cases = [
            (
                "a column too few",
                "# header\n\namd64 release x86_64-linux-musl",
                "cmake/architectures:3:",
                "columns",
            ),
            ("a column too many", AMD64 + " extra", "cmake/architectures:1:", "columns"),
            (
                "a machine that is no number",
                AMD64.replace(" 62 ", " EM62 "),
                "cmake/architectures:1:",
                "number",
            ),
            (
                "an ELF class of neither size",
                AMD64.replace(" 64 lsb", " 48 lsb"),
                "cmake/architectures:1:",
                "elf_class",
            ),
            (
                "a byte order of neither end",
                AMD64.replace(" lsb ", " mid "),
                "cmake/architectures:1:",
                "data",
            ),
            (
                "a preset twice",
                AMD64 + "\n#\n" + AMD64.replace("amd64", "x32"),
                "cmake/architectures:3:",
                "preset 'release'",
            ),
            (
                "an architecture twice",
                AMD64 + "\n" + AMD64.replace("release", "other"),
                "cmake/architectures:2:",
                "arch 'amd64'",
            ),
            ("no line at all", "# only a comment\n", "cmake/architectures:", "no architecture"),
        ]
        for label, text, where, what in cases:
            with self.subTest(label):
                with self.assertRaises(ValueError) as raised:
                    architectures.parse(text)
                self.assertTrue(str(raised.exception).startswith(where), raised.exception)
                self.assertIn(what, str(raised.exception))

    def test_command_prints_the_fields_asked_for(self):
        reader = [sys.executable, architectures.__file__]
        first = architectures.architectures()[0]
        for label, arguments, status, output in [
            (
                "by architecture",
                ["--field", "preset,gnu", "--arch", first.arch],
                0,
                f"{first.preset}\t{first.gnu}\n",
            ),
            ("by preset", ["--field", "arch", "--preset", first.preset], 0, first.arch + "\n"),
            ("an unknown architecture", ["--arch", "no-such-arch"], 2, ""),
        ]:
            with self.subTest(label):
                result = subprocess.run(
                    reader + arguments, capture_output=True, text=True, timeout=60
                )
                self.assertEqual(
                    (result.returncode, result.stdout), (status, output), result.stderr
                )
                if status:
                    self.assertIn("cmake/architectures has no arch 'no-such-arch'", result.stderr)
                    self.assertIn(first.arch, result.stderr)

    def test_every_line_names_a_preset_of_the_musl_toolchain(self):
        presets = preset_packages.Presets()
        for row in architectures.architectures():
            with self.subTest(row.preset):
                self.assertIn(row.preset, presets.configure)
                self.assertIn("musl", presets.configure[row.preset].get("inherits", ()))


def preset(name, vendor=None, inherits="base", hidden=False):
    entry = {"name": name, "inherits": inherits}
    if vendor is not None:
        entry["vendor"] = {"ghtitle": vendor}
    if hidden:
        entry["hidden"] = True
    return entry


# A CMakePresets.json of the shapes the real one has.
PRESETS = {
    "configurePresets": [
        {"name": "base", "hidden": True},
        preset(
            "musl",
            {
                "build": ["musl-dev:{arch}", {"package": "g++-{gnu}", "foreign": True}],
                "test": [{"package": "qemu-user-static", "foreign": True}],
                "includes": ["portable"],
            },
            hidden=True,
        ),
        preset("release", inherits="musl"),
        preset("armhf", {"missingFrom": ["trixie"]}, inherits="musl"),
        preset("portable", {"test": ["tmux"]}),
        preset(
            "dos",
            {
                "build": ["nasm"],
                "test": [{"package": "python3-distutils", "debian": "bookworm", "because": "why"}],
            },
        ),
        preset("wasm", {"build": [{"package": "nodejs", "unlessCommand": "node"}]}),
        preset(
            "packages", {"includes": ["dos"], "includesEveryArchitecture": True, "build": ["zip"]}
        ),
    ],
    "vendor": {
        "ghtitle": {
            "every": ["cmake"],
            "checks": {"test": ["shellcheck"]},
            "tools": {
                "g++-{gnu}": {"queries": ["{gnu}-g++ --version"]},
                "qemu-user-static": {"queries": ["{qemu} --version"], "commands": ["{qemu}"]},
                "wine": {
                    "queries": ["wine64 --version", "wineserver --version"],
                    "commands": ["wine"],
                },
            },
        }
    },
}


# Presets the file must not have: one with no list, one that asks for a
# field of the table without a line there, one with a misspelt key (whose
# packages would go unseen), one whose list is a word, and one that
# includes a preset there is not.
FAULTY = dict(
    PRESETS,
    configurePresets=PRESETS["configurePresets"]
    + [
        preset("bare"),
        preset("armless", {"build": ["g++-{gnu}"]}),
        preset("misspelt", {"tests": ["tmux"]}),
        preset("word", {"build": "nasm"}),
        preset("stray", {"includes": ["nowhere"]}),
    ],
)


def presets(release="bookworm", native="amd64", on_path=(), data=PRESETS):
    return preset_packages.Presets(
        data,
        architectures.parse(TABLE),
        release=release,
        native=native,
        on_path=lambda command: command in on_path,
    )


class PresetPackages(unittest.TestCase):
    def test_lists(self):
        cases = [
            (
                "an architecture: its line, and what it includes",
                {},
                ["armhf"],
                False,
                ["cmake", "g++-arm-linux-gnueabihf", "musl-dev:armhf", "qemu-user-static", "tmux"],
            ),
            (
                "the native architecture builds with the machine's own compiler",
                {},
                ["release"],
                False,
                ["cmake", "musl-dev:amd64", "tmux"],
            ),
            (
                "on an armhf machine, amd64 is the foreign one",
                {"native": "armhf"},
                ["release"],
                False,
                ["cmake", "g++-x86_64-linux-gnu", "musl-dev:amd64", "qemu-user-static", "tmux"],
            ),
            (
                "to build only",
                {},
                ["armhf"],
                True,
                ["cmake", "g++-arm-linux-gnueabihf", "musl-dev:armhf"],
            ),
            (
                "a package of one release only, there",
                {},
                ["dos"],
                False,
                ["cmake", "nasm", "python3-distutils"],
            ),
            (
                "a package of one release only, elsewhere",
                {"release": "trixie"},
                ["dos"],
                False,
                ["cmake", "nasm"],
            ),
            ("a command missing from PATH", {}, ["wasm"], False, ["cmake", "nodejs"]),
            ("a command already on PATH", {"on_path": ("node",)}, ["wasm"], False, ["cmake"]),
            (
                "every architecture and the presets included",
                {},
                ["packages"],
                True,
                [
                    "cmake",
                    "g++-arm-linux-gnueabihf",
                    "musl-dev:amd64",
                    "musl-dev:armhf",
                    "nasm",
                    "zip",
                ],
            ),
            ("the checks", {}, ["checks"], False, ["cmake", "shellcheck"]),
            ("no preset", {}, [], False, ["cmake"]),
        ]
        for label, machine, names, build_only, expected in cases:
            with self.subTest(label):
                self.assertEqual(presets(**machine).listing(names, build_only), expected)

    def test_faults_name_the_preset_and_the_file(self):
        for label, name, error, words in [
            (
                "a preset without a list",
                "bare",
                ValueError,
                ("CMakePresets.json", "'bare'", "vendor"),
            ),
            ("an unknown preset", "nothing", preset_packages.Unknown, ("nothing",)),
            ("a hidden preset", "musl", preset_packages.Unknown, ("musl",)),
            (
                "a field of the table where there is no line",
                "armless",
                ValueError,
                ("CMakePresets.json", "'armless'", "cmake/architectures"),
            ),
            (
                "a misspelt key",
                "misspelt",
                ValueError,
                ("CMakePresets.json", "'misspelt'", "tests"),
            ),
            ("a list that is a word", "word", ValueError, ("CMakePresets.json", "'word'", "build")),
            ("an include of no preset", "stray", ValueError, ("'stray'", "'nowhere'")),
        ]:
            with self.subTest(label):
                with self.assertRaises(error) as raised:
                    presets(data=FAULTY).listing([name])
                for word in words:
                    self.assertIn(word, str(raised.exception))

    def test_malformed_file_is_named_with_its_line(self):
        with tempfile.TemporaryDirectory() as folder:
            path = Path(folder) / "CMakePresets.json"
            path.write_text('{\n  "version": 6,\n  "configurePresets": [,]\n}\n', encoding="utf-8")
            with unittest.mock.patch.object(preset_packages, "PRESETS", path):
                with self.assertRaises(ValueError) as raised:
                    preset_packages.Presets()
        self.assertTrue(str(raised.exception).startswith("CMakePresets.json:3:"), raised.exception)

    def test_releases_that_lack_a_preset_lack_those_that_include_it(self):
        self.assertEqual(presets().missing_from("trixie"), ["armhf", "packages"])
        self.assertEqual(presets().missing_from("bookworm"), [])

    def test_tools(self):
        machine = presets()
        for label, package, queries in [
            (
                "one package of each line",
                "g++-arm-linux-gnueabihf",
                ["arm-linux-gnueabihf-g++ --version"],
            ),
            (
                "each line's program of one package",
                "qemu-user-static",
                ["qemu-arm-static --version"],
            ),
            (
                "a package of the machine's own architecture",
                "wine:amd64",
                ["wine64 --version", "wineserver --version"],
            ),
            ("another architecture's is another package", "wine:armhf", []),
            ("a package with no tool", "zip", []),
        ]:
            with self.subTest(label):
                self.assertEqual(machine.queries(package), queries)
        self.assertEqual(
            machine.commands(), {"qemu-arm-static": "qemu-user-static", "wine": "wine"}
        )

    def test_command(self):
        for label, arguments, status, words in [
            (
                "an unknown preset",
                ["no-such-preset"],
                2,
                ("no-such-preset", "CMakePresets.json", "release"),
            ),
            ("a hidden preset", ["musl"], 2, ("'musl'",)),
        ]:
            with self.subTest(label):
                result = subprocess.run(
                    [harness.SOURCE / "scripts" / "preset-packages", *arguments],
                    capture_output=True,
                    text=True,
                    timeout=60,
                )
                self.assertEqual(result.returncode, status, result.stderr)
                for word in words:
                    self.assertIn(word, result.stderr)

    def test_every_emulator_of_the_table_names_its_package(self):
        for row in architectures.architectures():
            if row.qemu != "-":
                with self.subTest(row.arch):
                    self.assertEqual(harness.debian_package(row.qemu), "qemu-user-static")


if __name__ == "__main__":
    harness.main()
