// SPDX-License-Identifier: MIT
// The floor that bench/page times the page against: the same xterm.js,
// with the page's console settings, writing what the page has on screen
// at the prompt, which bench/page.py puts into the floor's HTML.
import { TERMINAL_OPTIONS } from "./terminal_options.mjs";
import { Terminal } from "./xterm.mjs";

const terminal = new Terminal(TERMINAL_OPTIONS);
terminal.open(document.getElementById("console"));
terminal.write(
  JSON.parse(document.getElementById("screen").textContent),
  () => (document.documentElement.dataset.state = "waiting"),
);
