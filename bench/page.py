# SPDX-License-Identifier: MIT
"""The page's benchmark, which bench/page runs on the wasm build: the sizes
of the page and its module; the time from navigation to the prompt on
screen in Chromium and Firefox ESR, as a median ratio against a floor page
(the same xterm.js writing the same bytes from a string), the two pages
taking turns in a rotated order in one browser; and Lighthouse's mobile
scores and first contentful paint in Chromium, the page served
gzip-compressed, as medians of several runs."""

import gzip
import json
import os
import shutil
import statistics
import subprocess
import tempfile

import browser
import harness

PAGE = harness.SOURCE / "build" / "wasm" / "page"
SITE = harness.SOURCE / "build" / "wasm" / "bench"
LIGHTHOUSE = harness.SOURCE / "bench" / "node_modules" / "lighthouse" / "cli" / "index.js"
CATEGORIES = ("performance", "accessibility", "best-practices", "seo")
# The first rounds warm the caches and are not counted.
WARM_ROUNDS = 2


def make_site():
    """The page and its floor side by side, so that one server serves both."""
    shutil.rmtree(SITE, ignore_errors=True)
    shutil.copytree(PAGE, SITE / "page")
    floor = SITE / "floor"
    floor.mkdir()
    for name in ("xterm.mjs", "xterm.css", "page.css", "terminal_options.mjs"):
        shutil.copy(PAGE / name, floor / name)
    shutil.copy(harness.SOURCE / "bench" / "page_floor.mjs", floor / "floor.mjs")
    # The page's own head, less what only the module and the page's
    # failures need, and the screen at the prompt for the floor to write.
    only_module = (
        "console.mjs",
        "screen.mjs",
        "wasi.mjs",
        "ghtitle.wasm",
        "main.mjs's fetch",
        "failure.js",
    )
    lines = (PAGE / "index.html").read_text().splitlines(keepends=True)
    html = "".join(line for line in lines if not any(name in line for name in only_module))
    screen = json.dumps(harness.until_wait().decode("ascii")).replace("</", "<\\/")
    html = html.replace('src="main.mjs"', 'src="floor.mjs"').replace(
        "</body>", f'<script type="application/json" id="screen">{screen}</script>\n</body>'
    )
    (floor / "index.html").write_text(html)


def sizes():
    files = sorted(path for path in PAGE.iterdir() if path.is_file())
    compressed = sum(len(gzip.compress(path.read_bytes(), 9)) for path in files)
    xterm = len(gzip.compress((PAGE / "xterm.mjs").read_bytes(), 9))
    print(f"ghtitle.wasm: {(PAGE / 'ghtitle.wasm').stat().st_size:,} bytes (target 16,384)")
    print(
        f"the page, {len(files)} files, each gzip -9: {compressed:,} bytes (target 131,072),"
        f" {xterm:,} of them xterm.mjs"
    )


def navigation(url, rounds):
    for kind in ("chromium", "firefox"):
        driver = browser.Browser(kind, url)
        times = {"page/": [], "floor/": []}
        for round_number in range(rounds + WARM_ROUNDS):
            order = list(times) if round_number % 2 else list(times)[::-1]
            for path in order:
                driver.open(path=path + "index.html", timing=True)
                shown = driver.timing()
                if round_number >= WARM_ROUNDS:
                    times[path].append(shown)
        driver.close()
        page, floor = (statistics.median(times[path]) for path in ("page/", "floor/"))
        print(
            f"{kind}: navigation to the prompt on screen, median of {rounds}: page {page:.1f} ms,"
            f" floor {floor:.1f} ms, ratio {page / floor:.2f} (target 1.25)"
        )


def lighthouse(url, runs):
    """Lighthouse's mobile preset (its default) in Debian's Chromium."""
    harness.require("node", "chromium")
    flags = "--headless=new" + (" --no-sandbox" if os.getuid() == 0 else "")
    environment = {**os.environ, "CHROME_PATH": shutil.which("chromium")}
    scores = {category: [] for category in CATEGORIES}
    paints, lost = [], set()
    with tempfile.TemporaryDirectory() as work:
        report = os.path.join(work, "report.json")
        for _ in range(runs):
            subprocess.run(
                [
                    "node",
                    str(LIGHTHOUSE),
                    url,
                    "--quiet",
                    "--output=json",
                    f"--output-path={report}",
                    f"--chrome-flags={flags}",
                    "--only-categories=" + ",".join(CATEGORIES),
                ],
                check=True,
                env=environment,
            )
            with open(report) as source:
                result = json.load(source)
            if result.get("runtimeError"):
                raise SystemExit(f"Lighthouse: {result['runtimeError']['message']}")
            for category in CATEGORIES:
                found = result["categories"][category]
                scores[category].append(found["score"] * 100)
                # The audits that cost points, to say where a score below 100 comes from.
                lost.update(
                    f"{category}: {reference['id']}"
                    for reference in found["auditRefs"]
                    if reference["weight"] and (result["audits"][reference["id"]]["score"] or 0) < 1
                )
            paints.append(result["audits"]["first-contentful-paint"]["numericValue"])
    targets = {"performance": 98}
    for category in CATEGORIES:
        print(
            f"Lighthouse {category}, median of {runs}: {statistics.median(scores[category]):.0f}"
            f" (target {targets.get(category, 100)})"
        )
    print(
        f"Lighthouse first contentful paint, median of {runs}: {statistics.median(paints):.0f} ms"
        " (simulated mobile)"
    )
    for audit in sorted(lost):
        print(f"  points lost in {audit}")


def main():
    make_site()
    sizes()
    server = browser.Server(SITE)
    navigation(server.url, int(os.environ.get("BENCH_ROUNDS", "30")))
    server.close()
    compressed = browser.Server(SITE, compressed=True)
    lighthouse(compressed.url + "page/", int(os.environ.get("LIGHTHOUSE_RUNS", "5")))
    compressed.close()


if __name__ == "__main__":
    main()
