// SPDX-License-Identifier: MIT
// The floor that bench/page times the page against: the same xterm.js,
// with the page's console settings, writing what the page has on screen
// at the prompt, which bench/page.py puts into the floor's HTML.
import { Terminal } from "./xterm.mjs";

const terminal = new Terminal({
  cols: 80,
  rows: 25,
  convertEol: true,
  scrollback: 0,
  cursorStyle: "underline",
  cursorBlink: false,
  fontFamily: "DejaVu Sans Mono, monospace",
  theme: { foreground: "#aaaaaa", background: "#000000" },
});
terminal.open(document.getElementById("console"));
terminal.write(
  JSON.parse(document.getElementById("screen").textContent),
  () => (document.documentElement.dataset.state = "waiting"),
);
