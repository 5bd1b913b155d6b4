// SPDX-License-Identifier: MIT
// The console's grid and xterm.js settings, one set for every terminal that
// must show the same screen: the page's console, the headless terminal in
// which the build draws the waiting screen into index.html, and the floor
// page that bench/page times the page against.  It imports nothing, so that
// both Node.js and the browser load it.  page.css keeps the colours and the
// font of the drawn screen itself, since that screen shows before any script
// has run.

// A DOS text screen.
export const COLUMNS = 80;
export const ROWS = 25;

// VGA text mode's light grey on black, which the blink overlay paints too.
export const THEME = Object.freeze({
  foreground: "#aaaaaa",
  background: "#000000",
  cursor: "#aaaaaa",
});

// Frozen, since the terminals share one object: a change made for one
// would reach the others.  The font's size is the page's, which fits the
// grid to the window.
export const TERMINAL_OPTIONS = Object.freeze({
  cols: COLUMNS,
  rows: ROWS,
  // Text mode: each LF the program writes becomes CR LF, as on DOS.
  convertEol: true,
  // A text mode's cursor, shown whether or not the page has the focus, so
  // that it marks where the next program would write.
  cursorStyle: "underline",
  cursorInactiveStyle: "underline",
  cursorBlink: false,
  scrollback: 0,
  theme: THEME,
  fontFamily: "DejaVu Sans Mono, monospace",
  // No screen reader mode: its rows fill in a second late and its live
  // region says the whole screen again; the page keeps the one text screen
  // readers get, from screen.mjs's rows.
  screenReaderMode: false,
  // The buffer's cells, which screen.mjs reads, and the markers and
  // decorations that the blink is drawn with, are proposed APIs.
  allowProposedApi: true,
});
