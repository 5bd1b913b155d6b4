# SPDX-License-Identifier: MIT
"""The README's two commands on a new machine: a clean Debian root, made
with mmdebstrap (the apt variant, git and the CA certificates), is given
the machine's own network settings and nothing of the project's but the
unpacked source archive; there, as root with no standard input and
CI=true, `scripts/title -e` must end with the screen and
`CI=true scripts/test` must pass every preset and package the commit the
archive holds.  The release to make the root of is the first argument;
the run's output goes to GHTITLE_CLEAN_ROOT_LOG."""

import json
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

import commit
import harness
import preset_packages

VERSION = os.environ.get("GHTITLE_VERSION", "")
RELEASE = sys.argv.pop(1) if len(sys.argv) > 1 and not sys.argv[1].startswith("-") else "bookworm"
# The machine's cache of .debs: linked into each root, and what a root
# downloads linked back, so that a second run downloads none.
ARCHIVES = Path("/var/cache/apt/archives")
# The machine's extra CA certificates and npm settings, which a user's
# machine behind the same network has too.
CA_CERTIFICATES = Path("/usr/local/share/ca-certificates")
NPMRC = Path("/etc/npmrc")
# Where the archive is unpacked: root's own home, as a user of the README
# who is root clones there, which no other user may enter (the reproducible
# test builds a second time as another user).
SOURCES = "root"

# What a login shell of root on a new Debian machine has, and the variables
# through which a user's network is reached.
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
NETWORK_VARIABLES = (
    "NODE_EXTRA_CA_CERTS",
    "http_proxy",
    "https_proxy",
    "no_proxy",
    "HTTP_PROXY",
    "HTTPS_PROXY",
    "NO_PROXY",
)

# The presets the release cannot build, as their "missingFrom" in
# CMakePresets.json says (Debian 13 has no mips64el or mipsel, and
# scripts/package packs every architecture); its test command runs all the
# others.
LEFT_OUT = preset_packages.Presets().missing_from(RELEASE)

# What a program running inside the root needs of a machine: the kernel's
# file systems, a terminal's own pseudo-terminals (tmux and the terminal
# tests open them), shared memory for the browsers, and a fresh /run; all in
# a private mount namespace, so that nothing is left mounted when the run
# ends, however it ends.
ENTER = r"""
set -eu
root=$1
shift
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount -t tmpfs -o mode=0755,nosuid dev "$root/dev"
for node in null zero full random urandom tty; do
  touch "$root/dev/$node"
  mount --bind "/dev/$node" "$root/dev/$node"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777,nosuid,nodev shm "$root/dev/shm"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
mount -t tmpfs -o mode=0755,nosuid,nodev run "$root/run"
exec chroot "$root" "$@"
"""


def host_codename():
    text = Path("/etc/os-release").read_text(encoding="utf-8")
    match = re.search(r"^VERSION_CODENAME=(\S+)$", text, re.MULTILINE)
    return match[1] if match else None


def apt_sources(folder):
    """The machine's own apt sources, as files to hand mmdebstrap, with the
    suites of the machine's release moved to the root's."""
    own = host_codename()
    files = [Path("/etc/apt/sources.list")] + sorted(Path("/etc/apt/sources.list.d").glob("*"))
    written = []
    for path in files:
        if path.suffix not in (".list", ".sources") or not path.is_file():
            continue
        text = path.read_text(encoding="utf-8")
        if own and own != RELEASE:
            text = re.sub(rf"\b{own}(?=[\s/-]|$)", RELEASE, text, flags=re.MULTILINE)
        if not re.search(r"^\s*(deb\s|Types:)", text, re.MULTILINE):
            continue
        copy = folder / f"{len(written)}-{path.name}"
        copy.write_text(text, encoding="utf-8")
        written.append(copy)
    return written


def deb_sizes(folder):
    return {path.name: path.stat().st_size for path in Path(folder).glob("*.deb")}


def share_debs(source, target):
    """Hard links (or copies) each .deb of source that target lacks; a link
    is made whole or not at all, so an apt reading target meanwhile never
    sees half a file."""
    present = set(deb_sizes(target))
    for path in Path(source).glob("*.deb"):
        if path.name in present:
            continue
        try:
            os.link(path, target / path.name)
        except FileExistsError:
            pass
        except OSError:
            partial = target / f".{path.name}.part"
            shutil.copyfile(path, partial)
            os.replace(partial, target / path.name)


def tree_size(folder):
    return sum(
        path.stat().st_size
        for path in Path(folder).rglob("*")
        if path.is_file() and not path.is_symlink()
    )


class CleanMachine(unittest.TestCase):
    def setUp(self):
        harness.require("mmdebstrap", "unshare", "chroot", "unzip")
        if os.geteuid() != 0:
            harness.unavailable(
                "a clean root is made and entered as root (mmdebstrap's root mode, chroot)"
            )
        self.archive = harness.build_path("GHTITLE_SOURCE_ZIP")
        self.log_path = Path(harness.build_path("GHTITLE_CLEAN_ROOT_LOG"))
        self.log_path.parent.mkdir(parents=True, exist_ok=True)
        # Appended to, so that what a command writes and what the test notes
        # between commands keep their order.
        self.log_path.write_bytes(b"")
        self.log = self.log_path.open("ab", buffering=0)
        self.addCleanup(self.log.close)

    def note(self, line):
        # On a line of its own: the screen ends without a line feed.
        with self.log_path.open("rb") as log:
            log.seek(max(0, self.log_path.stat().st_size - 1))
            ends = log.read()
        self.log.write((b"\n" if ends not in (b"", b"\n") else b"") + line.encode("utf-8") + b"\n")

    def run_logged(self, command, timeout, **options):
        """Runs command with its output into the log, as it comes; returns
        the exit status and what it wrote, as bytes."""
        self.note(f"$ {shlex.join(command)}")
        start = self.log_path.stat().st_size
        result = subprocess.run(
            command,
            stdin=subprocess.DEVNULL,
            stdout=self.log,
            stderr=subprocess.STDOUT,
            timeout=timeout,
            **options,
        )
        with self.log_path.open("rb") as log:
            log.seek(start)
            output = log.read()
        return result.returncode, output

    def make_root(self, folder):
        """A new Debian root of RELEASE in folder/root, with the host's
        cache of .debs linked in and what it downloads linked back out."""
        root = folder / "root"
        sources = apt_sources(folder)
        if not sources:
            harness.unavailable("the machine has no apt sources to make a clean root from")
        hooks = [
            f'mkdir -p "$1{ARCHIVES}"',
            # Hard links where the root lies on the cache's file system, else copies.
            f'find {shlex.quote(str(ARCHIVES))} -maxdepth 1 -name "*.deb" -exec sh -c '
            f'\'cp -l -n -t "$0" "$@" 2>/dev/null || cp -n -t "$0" "$@"\' "$1{ARCHIVES}" {{}} +',
        ]
        if CA_CERTIFICATES.is_dir():
            # Before ca-certificates is set up, so that its bundle has them.
            hooks += [
                f'mkdir -p "$1{CA_CERTIFICATES}"',
                f'cp -a {shlex.quote(str(CA_CERTIFICATES))}/. "$1{CA_CERTIFICATES}/"',
            ]
        command = [
            "mmdebstrap",
            "--mode=root",
            "--variant=apt",
            "--include=git,ca-certificates",
            "--skip=essential/unlink",
            "--skip=cleanup/apt/cache",
        ]
        command += [f"--setup-hook={hook}" for hook in hooks]
        command += [RELEASE, str(root), *map(str, sources)]
        status, output = self.run_logged(command, timeout=1800)
        if status != 0:
            harness.unavailable(
                f"no clean Debian {RELEASE} root could be made (mmdebstrap exit {status}):\n"
                + output[-3000:].decode("utf-8", "replace")
            )
        for path in (NPMRC, Path.home() / ".npmrc"):
            if path.is_file():
                inside = root / ("root/.npmrc" if path.name == ".npmrc" else "etc/npmrc")
                shutil.copyfile(path, inside)
        return root

    def inside(self, root, script, timeout):
        """Runs script in sh as root inside the root, in the unpacked
        archive, with a new machine's environment."""
        env = {"PATH": PATH, "HOME": "/root", "CI": "true"}
        env.update({name: os.environ[name] for name in NETWORK_VARIABLES if name in os.environ})
        command = [
            "unshare",
            "--mount",
            "--propagation",
            "private",
            "--fork",
            "--pid",
            "--",
            "sh",
            "-c",
            ENTER,
            "enter",
            str(root),
            "env",
            "-i",
            *(f"{name}={value}" for name, value in env.items()),
            "sh",
            "-c",
            f"cd /{SOURCES}/ghtitle-{VERSION} && {script}",
        ]
        return self.run_logged(command, timeout=timeout)

    def test_readme_commands_pass_on_a_clean_root(self):
        with tempfile.TemporaryDirectory(prefix=f"ghtitle-clean-{RELEASE}-") as name:
            folder = Path(name)
            cached = deb_sizes(ARCHIVES)
            began = time.monotonic()
            root = self.make_root(folder)
            made = time.monotonic()
            subprocess.run(
                ["unzip", "-q", self.archive, "-d", root / SOURCES], check=True, timeout=120
            )
            tree = root / SOURCES / f"ghtitle-{VERSION}"
            self.assertTrue(
                (tree / "scripts/test").is_file(), "the archive holds one folder of its version"
            )
            marks = {"mmdebstrap": made}
            try:
                status, output = self.inside(root, "scripts/title -e", timeout=1800)
                self.assertEqual(status, 0, output[-4000:].decode("utf-8", "replace"))
                # The install and the build may speak first; the screen is last.
                self.assertEqual(
                    output[-len(harness.expected(prompt=False)) :], harness.expected(prompt=False)
                )
                marks["scripts/title -e"] = time.monotonic()

                presets = [
                    preset["name"]
                    for preset in json.loads(
                        (tree / "CMakePresets.json").read_text(encoding="utf-8")
                    )["workflowPresets"]
                ]
                presets = [preset for preset in presets if preset not in LEFT_OUT]
                # As the README writes it, or with the presets the release has.
                command = " ".join(["CI=true scripts/test", *(presets if LEFT_OUT else ())])
                status, output = self.inside(root, command, timeout=5400)
                marks["scripts/test"] = time.monotonic()
                self.assertEqual(
                    status,
                    0,
                    f"scripts/test failed; its output is in {self.log_path}:\n"
                    + output[-6000:].decode("utf-8", "replace"),
                )
            finally:
                share_debs(root / ARCHIVES.relative_to("/"), ARCHIVES)
                downloaded = {
                    name: size
                    for name, size in deb_sizes(root / ARCHIVES.relative_to("/")).items()
                    if name not in cached
                }
                # The run's cost, for a cold and a warm cache alike.
                steps, last = [], began
                for step, mark in marks.items():
                    steps.append(f"{step} {mark - last:.0f} s")
                    last = mark
                self.note(
                    f"clean root {RELEASE}: {', '.join(steps)}, "
                    f"ended after {time.monotonic() - began:.0f} s; "
                    f"{len(downloaded)} .debs downloaded, "
                    f"{sum(downloaded.values()) / 2**20:.1f} MiB; "
                    f"npm's cache {tree_size(root / 'root/.npm') / 2**20:.1f} MiB"
                )

            # Every preset was built and tested, and the packages are those
            # of the commit that the archive holds.
            for preset in presets:
                with self.subTest(preset=preset):
                    self.assertTrue(
                        (tree / "build" / preset / "Testing/Temporary/LastTest.log").is_file()
                    )
            if "packages" in LEFT_OUT:
                return
            time_line = commit.recorded_time(tree)
            recorded = commit.recorded_commit(tree)
            record = (tree / "dist" / f"ghtitle-{VERSION}-buildinfo.txt").read_text(
                encoding="utf-8"
            )
            self.assertIn(f"\nCommit: {recorded}\n", record)
            self.assertIn(f"\nSource-Date-Epoch: {time_line}\n", record)


if __name__ == "__main__":
    harness.main()
