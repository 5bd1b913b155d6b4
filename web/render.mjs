// SPDX-License-Identifier: MIT
// Draws the screen into index.html at build time, so that a visitor sees it
// before any script runs, with scripts off, and when the module fails: the
// module runs under Node.js in xterm.js's headless terminal up to its read,
// and screen.mjs turns that screen into HTML, as the page does with the live
// console's.  The page's title and description come from the same screen.
// Usage: node render.mjs GHTITLE_WASM TEMPLATE_HTML OUTPUT_HTML
import { readFile, writeFile } from "node:fs/promises";
import headless from "@xterm/headless";
import { screenHtml, screenRows } from "./screen.mjs";
import { TERMINAL_OPTIONS } from "./terminal_options.mjs";
import { run } from "./wasi.mjs";

const [wasm, template, output] = process.argv.slice(2);

// The live console's settings, so that the screen drawn here is the one it
// shows; those of the look alone have no effect without a display.
const terminal = new headless.Terminal(TERMINAL_OPTIONS);

// The screen as the console shows it while it waits: everything written
// before the one read, parsed.  The read never returns, so the run stays
// suspended there and ends with the process.
const module = await WebAssembly.compile(await readFile(wasm));
await new Promise((waiting, failed) => {
  const host = {
    write: (bytes) => terminal.write(bytes),
    read() {
      terminal.write("", waiting);
      return new Promise(() => {});
    },
  };
  run(module, ["ghtitle"], host).then(
    () => failed(new Error("the module ended without waiting")),
    failed,
  );
});

// The rows' text: the first that is not blank names the page, the last is
// the prompt, and the paragraphs between, each made a sentence, describe it.
const rows = screenRows(terminal.buffer.active);
const paragraphs = [[]];
for (const row of rows) {
  const text = row.text.trim().replace(/\s+/g, " ");
  if (text !== "") paragraphs.at(-1).push(text);
  else if (paragraphs.at(-1).length > 0) paragraphs.push([]);
}
const lines = paragraphs.filter((lines) => lines.length > 0).map((lines) => lines.join(" "));
if (lines.length < 3) {
  throw new Error("render.mjs: the screen has no title, description and prompt");
}
const sentence = (text) => (/[.!?]$/.test(text) ? text : text + ".");
const escape = (text) => text.replace(/[&<>"]/g, (character) => `&#${character.charCodeAt(0)};`);
const fields = {
  TITLE: escape(lines[0]),
  DESCRIPTION: escape(lines.slice(1, -1).map(sentence).join(" ")),
  SCREEN: screenHtml(rows),
};

let page = await readFile(template, "utf8");
for (const [name, value] of Object.entries(fields)) {
  if (!page.includes(`@${name}@`)) {
    throw new Error(`render.mjs: ${template} has no @${name}@`);
  }
  page = page.replaceAll(`@${name}@`, () => value);
}
await writeFile(output, page);
// The suspended run would keep nothing alive, but the terminal's timers may.
process.exit(0);
