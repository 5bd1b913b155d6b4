// SPDX-License-Identifier: MIT
// The screen as HTML, the same at build time (from xterm.js's headless
// terminal) and in the page (from the live console), so that one text holds
// what the screen shows for screen readers, with scripts off and when the
// run fails: a row an element, the first row that is not blank its heading,
// blank rows hidden from screen readers, and the underline, blink and
// reverse as the page's own classes.  It imports only the grid, from a
// module that imports nothing, so that both Node.js and the browser load it.
import { COLUMNS, ROWS } from "./terminal_options.mjs";

// Attribute tests of an xterm.js buffer cell, by the class the page draws
// them with.
const ATTRIBUTES = [
  ["underline", (cell) => cell.isUnderline()],
  ["blinking", (cell) => cell.isBlink()],
  ["reverse", (cell) => cell.isInverse()],
];

const escaped = (text) =>
  text.replace(/[&<>]/g, (character) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;" })[character]);

// The rows of an xterm.js buffer, each its text and its runs of cells with
// the same attributes: { text, runs: [{ text, classes }] }.
export function screenRows(buffer) {
  const rows = [];
  for (let row = 0; row < ROWS; row++) {
    const line = buffer.getLine(buffer.viewportY + row);
    const runs = [];
    for (let column = 0; column < COLUMNS; column++) {
      const cell = line?.getCell(column);
      const classes = cell ? ATTRIBUTES.filter(([, has]) => has(cell)).map(([name]) => name) : [];
      const character = cell?.getChars() || " ";
      const last = runs.at(-1);
      if (last && last.classes.join(" ") === classes.join(" ")) last.text += character;
      else runs.push({ text: character, classes });
    }
    rows.push({ text: runs.map((run) => run.text).join(""), runs });
  }
  return rows;
}

// The rows as the drawn screen's elements, a string each; hidden, the index
// of a row that a live region says instead, so that its text is there once.
export function rowsHtml(rows, hidden = -1) {
  const heading = rows.findIndex((row) => row.text.trim() !== "");
  return rows.map((row, index) => {
    const tag = index === heading ? "h1" : "div";
    const unsaid = row.text.trim() === "" || index === hidden ? ' aria-hidden="true"' : "";
    const runs = row.runs
      .map(({ text, classes }) =>
        classes.length > 0
          ? `<span class="${classes.join(" ")}">${escaped(text)}</span>`
          : escaped(text),
      )
      .join("");
    return `<${tag}${unsaid}>${runs}</${tag}>`;
  });
}

export const screenHtml = (rows, hidden = -1) => rowsHtml(rows, hidden).join("");
