# SPDX-License-Identifier: MIT
"""Prints the licence notices of the runtime parts that a link put into a
program: from the link map, the archive members and objects it took from
Debian packages; from each package's machine-readable copyright file, every
paragraph that covers one of them.  The one place the packages' notices,
Static-Built-Using and the SBOM's components come from.

Its command is scripts/notices, which runs main().

Usage: scripts/notices licence [--program NAME] [--bundled DIR] [MAP ...]
           ghtitle's LICENSE, then the notices of each map's parts and of
           each npm package in DIR that is bundled whole
       scripts/notices text [--program NAME] [--bundled DIR] [MAP ...]
           the notices alone
       scripts/notices copyright --file PATH MAP      a Debian copyright file
       scripts/notices built-using MAP                Static-Built-Using's value
       scripts/notices packages MAP ...               each package linked in, at its version
       scripts/notices tools COMMAND ...              each command's package, at its version
       scripts/notices sbom --version V --date EPOCH --dist DIR [--parts FILE=CONTENTS ...]
           a CycloneDX 1.5 SBOM of every file in DIR; CONTENTS is a comma-separated
           list of the link maps of what FILE holds, and of npm:DIR for an npm
           package bundled whole
Each command that writes takes --output FILE as well as writing to stdout.
"""

import argparse
import datetime
import functools
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import urllib.parse
import uuid
import warnings
from pathlib import Path

import debian.copyright
import licence

# dpkg-query's and apt-cache's answers are read in their own words, which a
# caller's locale would translate.
os.environ["LC_ALL"] = "C.UTF-8"
DWARFDUMP = "llvm-dwarfdump"

# An input file of the link, with the archive member when there is one: GNU
# ld writes "/path/libc.a(member.lo)", wasm-ld "/path/libc.a(member.o):(symbol)".
# An archive named without a member was only searched.
INPUT = re.compile(r"(/[^\s()]+?\.(?:a|o))(?:\(([^()\s]+)\))?(?=[\s():]|$)")

# The folder names of musl's own per-machine sources, from the first part
# of the multiarch triplet its libc.a lies under.
MACHINE_FOLDERS = (
    (r"x86_64", "x86_64"),
    (r"aarch64", "aarch64"),
    (r"arm.*", "arm"),
    (r"i[3-6]86", "i386"),
    (r"mips64.*", "mips64"),
    (r"mips.*", "mips"),
    (r"powerpc64.*", "powerpc64"),
    (r"powerpc.*", "powerpc"),
    (r"s390x", "s390x"),
    (r"riscv64", "riscv64"),
)
# Every machine folder of musl's sources, as Debian's copyright file may
# name any of them.
KNOWN_FOLDERS = {folder for _, folder in MACHINE_FOLDERS} | {
    "m68k",
    "microblaze",
    "mipsn32",
    "or1k",
    "riscv32",
    "sh",
    "x32",
    "loongarch64",
}

# Debian's short licence names as SPDX names them, for the SBOM.
SPDX_IDS = {
    "mit": "MIT",
    "expat": "MIT",
    "bsd-2-clause": "BSD-2-Clause",
    "bsd-3-clause": "BSD-3-Clause",
    "isc": "ISC",
    "zpl-2.1": "ZPL-2.1",
    "cc0-1.0": "CC0-1.0",
    "apache-2.0": "Apache-2.0",
    "gpl-2+": "GPL-2.0-or-later",
    "gpl-3+": "GPL-3.0-or-later",
    "lgpl-2.1+": "LGPL-2.1-or-later",
}
# GCC's start-up files and libgcc come under the GCC Runtime Library
# Exception, which asks for no notice in a program linked with them; they
# are recorded in the SBOM all the same.
GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"


def fail(message):
    sys.exit(f"scripts/notices: {message}")


def run(*command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{command[0]} failed: {result.stderr.strip()}")
    return result.stdout


def words(text):
    return text.split()


# --- Debian's copyright files ---------------------------------------------


def read_copyright(path):
    """A copyright file as python3-debian reads it, or None where it is not
    in the machine-readable format (GCC's).  Some files that declare the
    format break it (LLVM's have Files paragraphs without a License): read
    leniently, as such a paragraph covers nothing that this file names."""
    with open(path, encoding="utf-8") as file:
        lines = file.readlines()
    try:
        return debian.copyright.Copyright(lines)
    except debian.copyright.NotMachineReadableError:
        return None
    except debian.copyright.MachineReadableFormatError:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return debian.copyright.Copyright(lines, strict=False)


class Copyright:
    """A machine-readable copyright file: its Files paragraphs in order and
    its stand-alone licence texts by name."""

    def __init__(self, path):
        parsed = read_copyright(path)
        self.machine_readable = parsed is not None
        self.files = list(parsed.all_files_paragraphs()) if parsed else []
        self.texts = {
            p.license.synopsis: p.license.text
            for p in (parsed.all_license_paragraphs() if parsed else ())
            if p.license.text
        }

    def covering(self, source):
        """The paragraph that covers a source file: the last that matches."""
        return next((p for p in reversed(self.files) if p.matches(source)), None)

    def possibly_covering(self, stem, folder):
        """The paragraphs that may cover an object known only by its name: any
        source of that name in a generic folder or in the machine's own, and
        any file of the machine's own folders.  An archive keeps no folder of
        its members, so this takes one notice too many rather than one too few."""
        found = []
        for paragraph in self.files:
            for pattern in paragraph.files:
                parts = pattern.split("/")
                if parts[0] == "debian":
                    continue
                machines = [part for part in parts[:-1] if part in KNOWN_FOLDERS]
                if any(machine != folder for machine in machines):
                    continue
                if set(parts[-1]) == {"*"}:
                    # A whole folder: only the machine's own says which objects it made.
                    matches = pattern == "*" or bool(machines)
                else:
                    name = debian.copyright.globs_to_re([parts[-1]])
                    matches = any(name.match(stem + suffix) for suffix in (".c", ".s", ".S"))
                if matches:
                    found.append(paragraph)
                    break
        return found

    def licence(self, name):
        """The words of a licence, from its paragraph or a stand-alone one."""
        if name not in self.texts:
            fail(f"no text for the licence {name}")
        return self.texts[name]


# --- the link map ---------------------------------------------------------


def linked_inputs(map_path):
    """(file, member) of every input from outside the build: the start-up
    objects and the archive members the link took."""
    inputs = set()
    text = Path(map_path).read_text(encoding="utf-8", errors="replace")
    for match in INPUT.finditer(text):
        path, member = os.path.normpath(match.group(1)), match.group(2)
        if not path.startswith("/usr/"):
            continue
        if path.endswith(".a") and not member:
            continue
        inputs.add((path, member))
    if not inputs:
        fail(f"{map_path} names no library or start-up object")
    return sorted(inputs, key=lambda item: (item[0], item[1] or ""))


def search(paths):
    """dpkg-query -S's answer for the paths, read as dpkg-query(1) writes
    it: "PACKAGE[, PACKAGE...]: PATH" for the packages whose lists hold a
    path, and for a diverted one the pair "diversion by PACKAGE from: PATH"
    and "diversion by PACKAGE to: PATH", or "local diversion from: ...".
    Returns the holders of each path, and for each diverted path who
    diverted it (None for a local diversion), which way and its other name."""
    result = subprocess.run(["dpkg-query", "-S", *paths], capture_output=True, text=True)
    holders, diverted, pending = {}, {}, None
    for line in result.stdout.splitlines():
        match = re.fullmatch(r"(?:diversion by (\S+)|local diversion) (from|to): (.*)", line)
        if match and match[2] == "from":
            pending = match[1], match[3]
        elif match and pending:
            (by, old), new = pending, match[3]
            diverted[old], diverted[new] = (by, "from", new), (by, "to", old)
            pending = None
        elif ": " in line:
            packages, _, path = line.partition(": ")
            holders[path] = packages.split(", ")
    return holders, diverted, result


def owner(path):
    """The Debian package whose file lies at the path, or None.  A diverted
    path holds the diverting package's file, the others' having been moved
    to the diversion's other name (binutils-multiarch diverts binutils'
    programs so); that other name holds the file of the package that was
    moved away, and a locally diverted path no package's."""
    holders, diverted, _ = search([path])
    by, direction, other = diverted.get(path, (None, None, None))
    if direction is None:
        return holders.get(path, [None])[0]
    if direction == "from":
        return by
    moved = [name for name in search([other])[0].get(other, []) if name != by] if by else []
    return moved[0] if moved else None


def owners(paths):
    """The Debian package whose file lies at each path."""
    holders, diverted, result = search(paths)
    found = {path: holders[path][0] for path in paths if path in holders and path not in diverted}
    # A diverted path is rare enough to be asked about alone.
    found.update({path: owner(path) for path in paths if path in diverted})
    missing = [path for path in paths if not found.get(path)]
    if missing:
        detail = result.stderr.strip() or "no package holds it"
        fail(f"dpkg-query -S {' '.join(missing)}: {detail}")
    return found


def package_fields(package):
    query = (
        "dpkg-query",
        "-W",
        "-f=${Package}\t${Version}\t${source:Package}\t${source:Version}\t"
        "${Architecture}\t${db:Status-Abbrev}",
        package,
    )
    fields = dict(
        zip(
            ("name", "version", "source", "source_version", "architecture", "status"),
            run(*query).split("\t"),
        )
    )
    # A package that another dpkg run is removing, or that is only half
    # there, answers with empty fields; written down, they would make an
    # empty Static-Built-Using.
    if len(fields) < 6 or "" in fields.values() or not fields["status"].startswith("ii"):
        fail(
            f"{' '.join(query[:2])} {package} answered {fields or 'nothing'}: "
            "the package is not installed whole"
        )
    return fields


def debian_archive_versions(packages):
    """The versions of each package that apt's lists from archives of
    origin Debian carry, as apt-cache policy tells them; one query for all,
    as each reads the whole cache."""
    origins, source = {}, None
    for line in run("apt-cache", "policy").splitlines():
        if re.match(r" *-?\d+ ", line):
            source = line.split(None, 1)[1]
        elif source and line.strip().startswith("release "):
            origins[source] = re.search(r"(?:^|,)o=([^,]*)", line.strip()[len("release ") :])
    versions = {}
    package = version = None
    for line in run("apt-cache", "policy", *packages).splitlines():
        match = re.fullmatch(r" (?:\*\*\*| {3}) (\S+) -?\d+", line)
        if not line.startswith(" "):
            package, version = line.rstrip(":"), None
            versions[package] = set()
        elif match:
            version = match[1]
        elif package and version and re.match(r" {8}-?\d+ ", line):
            origin = origins.get(line.split(None, 1)[1])
            if origin and origin[1] == "Debian":
                versions[package].add(version)
    unanswered = [package for package in packages if package not in versions]
    if unanswered:
        fail(f"apt-cache policy {' '.join(unanswered)} answered nothing")
    return versions


def tools(commands):
    """The Debian package of each command on PATH, at its version, one a
    line; where no Debian archive that apt knows carries that version (a
    Node.js from NodeSource), the line says so, with the maintainer, and a
    program that no package installed is named with its path."""
    lines, installed = set(), {}
    for command in commands:
        where = shutil.which(command)
        if where is None:
            fail(f"no {command} on PATH")
        path = os.path.realpath(where)
        # dpkg may know a program of /usr/bin by its path before /usr was
        # merged, /bin.
        candidates = [path] + ([path[4:]] if path.startswith("/usr/") else [])
        package = next(
            (owned for owned in (owner(candidate) for candidate in candidates) if owned), None
        )
        if package is None:
            lines.add(f"{command} ({path}), from no Debian package")
            continue
        fields = package_fields(package)
        installed[f"{fields['name']}:{fields['architecture']}"] = fields
    # apt names a package of the machine's own architecture, or of all,
    # without one.
    native = run("dpkg", "--print-architecture").strip()
    asked = {
        name: fields["name"] if fields["architecture"] in (native, "all") else name
        for name, fields in installed.items()
    }
    archived = debian_archive_versions(sorted(set(asked.values())))
    for name, fields in installed.items():
        line = f"{name} (= {fields['version']})"
        if fields["version"] not in archived[asked[name]]:
            maintainer = run("dpkg-query", "-W", "-f=${Maintainer}", name).strip()
            line += f", a version in no Debian archive here (Maintainer: {maintainer})"
        lines.add(line)
    return "".join(line + "\n" for line in sorted(lines))


def compile_units(objects):
    """The source file each object was compiled from, where it carries
    debugging information that says so."""
    if not objects:
        return {}
    sources, current, in_unit = {}, None, False
    output = run(DWARFDUMP, "--debug-info", "--recurse-depth=0", *objects)
    for line in output.splitlines():
        header = re.match(r"^(\S.*):\tfile format ", line)
        if header:
            current, in_unit = header.group(1), False
            continue
        if "DW_TAG_compile_unit" in line:
            in_unit = True
        name = re.match(r'^\s+DW_AT_name\s+\("(.*)"\)$', line)
        if in_unit and name and current:
            source = name.group(1)
            sources.setdefault(current, []).append(
                source[2:] if source.startswith("./") else source
            )
            in_unit = False
    return sources


def machine_folder(path):
    """musl's folder name of the machine whose library lies at path."""
    for part in Path(path).parts:
        for pattern, folder in MACHINE_FOLDERS:
            if re.fullmatch(pattern, part.split("-")[0]) and "-linux-" in part:
                return folder
    return None


def stem(member):
    """An object's name without its suffix and without the prefix that
    automake gives the objects of one library (lib64_libmingwex_a-)."""
    return re.sub(r"^\w+_a-", "", member.rsplit(".", 1)[0])


class Part:
    """What one Debian package put into the program."""

    def __init__(self, package):
        self.fields = package_fields(package)
        name = self.fields["name"]
        self.copyright_path = Path("/usr/share/doc") / name / "copyright"
        if not self.copyright_path.is_file():
            fail(f"no {self.copyright_path} (package {package})")
        self.copyright = Copyright(self.copyright_path)
        self.inputs = []  # (label, sources or None)
        self.gcc_runtime = self.fields["source"].startswith("gcc-")
        if not self.copyright.machine_readable and not self.gcc_runtime:
            fail(f"{self.copyright_path} is not in Debian's machine-readable format")

    def paragraphs(self):
        """Each paragraph that covers a linked input, in the file's order,
        with the inputs it covers."""
        covered = {}
        for label, sources, folder in self.inputs:
            if sources:
                found = [self.copyright.covering(source) for source in sources]
                if None in found:
                    fail(f"no paragraph of {self.copyright_path} covers {label}")
            else:
                found = self.copyright.possibly_covering(
                    stem(label.split("(")[-1].rstrip(")")), folder
                )
            for paragraph in found:
                covered.setdefault(id(paragraph), []).append(
                    ", ".join(sources) if sources else label
                )
        return [(p, sorted(set(covered[id(p)]))) for p in self.copyright.files if id(p) in covered]

    def licences(self):
        if self.gcc_runtime:
            return [GCC_RUNTIME]
        names = []
        for paragraph, _ in self.paragraphs():
            for name in licence_names(paragraph.license.synopsis):
                if name not in names:
                    names.append(name)
        return names


def licence_names(field):
    return [
        name.strip() for name in re.split(r"\s+(?:and|or)\s+", field.split("\n")[0]) if name.strip()
    ]


# Once a map: the SBOM asks it of the .deb and the tarball of one
# architecture, and of the module and the page's zip.  The parts are only
# read afterwards.
@functools.cache
def parts_of(map_path):
    """The Debian packages whose files the link took, each with its inputs."""
    inputs = linked_inputs(map_path)
    owner = owners(sorted({path for path, _ in inputs}))
    parts = {}
    with tempfile.TemporaryDirectory(prefix="ghtitle-notices-") as scratch:
        # The members of each archive, taken out to be read, in a folder
        # of its own, as two archives may hold members of the same name.
        objects = {}
        for number, archive in enumerate(sorted({path for path, member in inputs if member})):
            folder = Path(scratch, str(number))
            folder.mkdir()
            members = sorted({member for path, member in inputs if path == archive})
            subprocess.run(["ar", "x", archive, *members], cwd=folder, check=True)
            for member in members:
                objects[(archive, member)] = str(folder / member)
        for path, member in inputs:
            if not member:
                objects[(path, None)] = path
        sources = compile_units(sorted(objects.values()))
    for path, member in inputs:
        package = owner[path]
        if package not in parts:
            parts[package] = Part(package)
        label = f"{Path(path).name}({member})" if member else Path(path).name
        parts[package].inputs.append(
            (label, sources.get(objects[(path, member)]), machine_folder(path))
        )
    return [parts[name] for name in sorted(parts)]


# --- what the commands print ----------------------------------------------


def fill(text, width, **options):
    """Wrapped at blanks only: a name such as libc-bottom-half stays whole."""
    return textwrap.fill(text, width, break_on_hyphens=False, break_long_words=False, **options)


def indented(text):
    """A licence text as deb822 folds it: a space before each line, a full
    stop for a blank one."""
    lines = [line.strip() for line in text.strip("\n").split("\n")]
    return "\n".join(" ." if not line or line == "." else " " + line for line in lines)


def plain(text):
    """A licence text as lines without trailing blanks or blank lines at
    either end."""
    return "\n".join(line.rstrip() for line in text.strip("\n").split("\n"))


def title(part):
    fields = part.fields
    return (
        f"{fields['name']} {fields['version']} (Debian's package {fields['name']}:"
        f"{fields['architecture']}, from the source package {fields['source']})"
    )


class Bundled:
    """An npm package shipped whole beside the program, such as xterm.js."""

    def __init__(self, folder):
        self.folder = Path(folder)
        manifest = json.loads((self.folder / "package.json").read_text(encoding="utf-8"))
        self.name, self.version, self.licence = (
            manifest["name"],
            manifest["version"],
            manifest["license"],
        )
        path = self.folder / "LICENSE"
        if not path.is_file():
            fail(f"no {path}")
        self.text = path.read_text(encoding="utf-8").replace("\r", "").strip("\n")


def bundled_notices(folders):
    out = []
    for folder in folders:
        part = Bundled(folder)
        out += [
            "-" * 72,
            fill(
                f"Shipped whole beside the program: {part.name} {part.version}, as "
                f"package-lock.json pins it. Its licence ({part.licence}):",
                72,
            ),
            "",
            part.text,
            "",
        ]
    return out


def notices(map_paths, program, bundled=()):
    """The notices of every part linked into the program, and of each
    package bundled beside it, as plain text."""
    out = []
    for map_path in map_paths:
        for part in parts_of(map_path):
            if part.gcc_runtime:
                continue
            out.append("-" * 72)
            out.append(
                fill(
                    f"{program} holds parts of {title(part)}, linked in statically. "
                    f"Their copyright and licence, from Debian's copyright file of that "
                    f"package:",
                    72,
                )
            )
            for paragraph, covered in part.paragraphs():
                out.append("")
                out.append("Files: " + paragraph["Files"].strip())
                out.append(fill("Linked: " + "; ".join(covered), 72, subsequent_indent=" "))
                out.append("Copyright: " + paragraph["Copyright"].strip())
                name, text = paragraph.license
                out.append("License: " + name.strip())
                for each in licence_names(name):
                    own = (
                        text
                        if text.strip() and len(licence_names(name)) == 1
                        else part.copyright.licence(each)
                    )
                    out.append(plain(own))
                    out.append("")
            out.append("")
    out += bundled_notices(bundled)
    return "\n".join(out).rstrip("\n") + "\n" if out else ""


def copyright_file(map_path, file):
    """Debian's copyright file for a package of ghtitle whose program at
    file is linked statically with the parts of map_path: one paragraph for
    that program, its holders and licences those of ghtitle and of every
    paragraph that covers a linked part, and each licence's text once.  A
    licence with ghtitle's own words is named Expat, as ghtitle's is."""
    own = str(licence.copyright())
    terms = licence.terms()
    holders, names, texts, comments = [own], ["Expat"], {"Expat": terms}, []
    for part in parts_of(map_path):
        if part.gcc_runtime:
            continue
        covered_paragraphs = part.paragraphs()
        for paragraph, _ in covered_paragraphs:
            for line in paragraph["Copyright"].strip().split("\n"):
                if line.strip() and line.strip() not in holders:
                    holders.append(line.strip())
            name, text = paragraph.license
            for found in licence_names(name):
                body = plain(
                    text
                    if text.strip() and len(licence_names(name)) == 1
                    else part.copyright.licence(found)
                )
                if words(body) == words(terms):
                    found = "Expat"
                elif found in texts and words(texts[found]) != words(body):
                    found = f"{found}-{part.fields['source']}"
                texts.setdefault(found, body)
                if found not in names:
                    names.append(found)
        comments.append(
            f"linked statically with {title(part)}, whose paragraphs for "
            + "; ".join(" ".join(p["Files"].split()) for p, _ in covered_paragraphs)
            + " give these holders and licences"
        )
    out = [
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
        "Upstream-Name: ghtitle",
        "",
        "Files: *",
        f"Copyright: {own}",
        "License: Expat",
        "",
        f"Files: {file}",
        "Copyright: " + "\n           ".join(holders),
        "License: " + " and ".join(names),
    ]
    if comments:
        comment = fill("The program is " + "; and ".join(comments) + ".", 71)
        out.append("Comment: " + comment.replace("\n", "\n "))
    for name in names:
        out += ["", f"License: {name}", indented(texts[name])]
    return "\n".join(out) + "\n"


def built_using(map_path):
    """Static-Built-Using's value: each source package linked in, GCC's
    runtime included, at its version."""
    sources = sorted(
        {(part.fields["source"], part.fields["source_version"]) for part in parts_of(map_path)}
    )
    return ", ".join(f"{source} (= {version})" for source, version in sources)


def spdx_id(name):
    return SPDX_IDS.get(name.lower())


def packages(map_paths):
    """Each Debian package linked in, at its version, one a line."""
    found = set()
    for map_path in map_paths:
        for part in parts_of(map_path):
            found.add(
                f"{part.fields['name']}:{part.fields['architecture']} (= {part.fields['version']})"
            )
    return "".join(line + "\n" for line in sorted(found))


def sbom_licences(names):
    if names == [GCC_RUNTIME]:
        return [{"expression": GCC_RUNTIME}]
    return [
        {"license": {"id": spdx_id(name)} if spdx_id(name) else {"name": name}} for name in names
    ]


def sbom_parts(artefact, contents):
    """The components inside one artefact: what its link maps name, and the
    npm packages it bundles."""
    out = []
    for item in contents.split(","):
        if item.startswith("npm:"):
            part = Bundled(item[4:])
            purl = f"pkg:npm/{urllib.parse.quote(part.name)}@{urllib.parse.quote(part.version)}"
            out.append(
                {
                    "type": "library",
                    "bom-ref": f"{artefact}#{purl}",
                    "name": part.name,
                    "version": part.version,
                    "purl": purl,
                    "licenses": sbom_licences([part.licence]),
                    "properties": [{"name": "ghtitle:how", "value": "bundled whole"}],
                }
            )
            continue
        for part in parts_of(item):
            fields = part.fields
            purl = (
                f"pkg:deb/debian/{fields['name']}@{urllib.parse.quote(fields['version'], safe='')}"
                f"?arch={fields['architecture']}"
            )
            out.append(
                {
                    "type": "library",
                    "bom-ref": f"{artefact}#{purl}",
                    "name": fields["name"],
                    "version": fields["version"],
                    "purl": purl,
                    "licenses": sbom_licences(part.licences()),
                    "properties": [
                        {"name": "ghtitle:how", "value": "linked statically"},
                        {
                            "name": "ghtitle:source-package",
                            "value": f"{fields['source']} {fields['source_version']}",
                        },
                        {
                            "name": "ghtitle:linked",
                            "value": ", ".join(sorted(label for label, _, _ in part.inputs)),
                        },
                    ],
                }
            )
    return out


def sbom(version, date, dist, parts, output):
    """A CycloneDX 1.5 document of every file in dist, with its SHA-256 and
    what is linked or bundled into it, dated and numbered by its contents so
    that the same files give the same document."""
    contents = dict(part.split("=", 1) for part in parts)
    files = sorted(
        path
        for path in Path(dist).iterdir()
        if path.is_file()
        and path.name not in ("SHA256SUMS", "SHA256SUMS.asc")
        and (output is None or path.name != Path(output).name)
    )
    unknown = set(contents) - {path.name for path in files}
    if unknown:
        fail(f"no such file in {dist}: " + ", ".join(sorted(unknown)))
    components, digest = [], hashlib.sha256()
    for path in files:
        sha = hashlib.sha256(path.read_bytes()).hexdigest()
        digest.update(f"{sha}  {path.name}\n".encode())
        component = {
            "type": "file",
            "bom-ref": f"file:{path.name}",
            "name": path.name,
            "version": version,
            "hashes": [{"alg": "SHA-256", "content": sha}],
        }
        if path.name in contents:
            component["components"] = sbom_parts(path.name, contents[path.name])
        components.append(component)
    stamp = datetime.datetime.fromtimestamp(int(date), datetime.timezone.utc).strftime(
        "%Y-%m-%dT%H:%M:%SZ"
    )
    document = {
        "$schema": "http://cyclonedx.org/schema/bom-1.5.schema.json",
        "bomFormat": "CycloneDX",
        "specVersion": "1.5",
        "serialNumber": "urn:uuid:"
        + str(uuid.uuid5(uuid.NAMESPACE_URL, "ghtitle:" + digest.hexdigest())),
        "version": 1,
        "metadata": {
            "timestamp": stamp,
            "component": {
                "type": "application",
                "bom-ref": "ghtitle",
                "name": "ghtitle",
                "version": version,
                "copyright": str(licence.copyright()),
                "licenses": [{"license": {"id": "MIT"}}],
            },
        },
        "components": components,
    }
    return json.dumps(document, indent=1, sort_keys=True) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--output", help="write here, not to stdout")
    commands = parser.add_subparsers(dest="command", required=True)
    for name in ("licence", "text"):
        command = commands.add_parser(name)
        command.add_argument("--program", default="ghtitle")
        command.add_argument("--bundled", action="append", default=[])
        command.add_argument("--output")
        command.add_argument("maps", nargs="*")
    command = commands.add_parser("copyright")
    command.add_argument("--file", required=True)
    command.add_argument("map")
    commands.add_parser("built-using").add_argument("map")
    commands.add_parser("packages").add_argument("maps", nargs="+")
    commands.add_parser("tools").add_argument("commands", nargs="+")
    command = commands.add_parser("sbom")
    for option in ("--version", "--date", "--dist"):
        command.add_argument(option, required=True)
    command.add_argument("--parts", nargs="*", default=[])
    command.add_argument("--output")
    arguments = parser.parse_args()

    output = getattr(arguments, "output", None)
    if arguments.command == "licence":
        text = notices(arguments.maps, arguments.program, arguments.bundled)
        text = licence.text().rstrip("\n") + "\n" + ("\n" + text if text else "")
    elif arguments.command == "text":
        text = notices(arguments.maps, arguments.program, arguments.bundled)
    elif arguments.command == "copyright":
        text = copyright_file(arguments.map, arguments.file)
    elif arguments.command == "built-using":
        text = built_using(arguments.map) + "\n"
    elif arguments.command == "packages":
        text = packages(arguments.maps)
    elif arguments.command == "tools":
        text = tools(arguments.commands)
    else:
        text = sbom(arguments.version, arguments.date, arguments.dist, arguments.parts, output)
    # Written whole or not at all, so that a failure leaves no half a file
    # for a build to take as done.
    if output:
        Path(output + ".new").write_text(text, encoding="utf-8")
        os.replace(output + ".new", output)
    else:
        sys.stdout.write(text)


if __name__ == "__main__":
    main()
