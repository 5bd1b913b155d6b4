# SPDX-License-Identifier: MIT
"""docs/web-page.png for scripts/screenshot: the page of the wasm build in
headless Chromium, through the browser tests' own driver, after a line
typed at the prompt and Enter.  Under reduced motion the blink stands
still with the notice's letters drawn."""

import browser
import harness


def main():
    server = browser.Server(harness.SOURCE / "build" / "wasm" / "page")
    chromium = browser.Browser("chromium", server.url)
    chromium.open(reduced_motion=True)
    chromium.until(states=["waiting"])
    chromium.type(text="ok")
    chromium.press(key="Enter")
    chromium.until(states=["ended"])
    chromium.picture(path=harness.SOURCE / "docs" / "web-page.png")
    chromium.close()
    server.close()


if __name__ == "__main__":
    main()
