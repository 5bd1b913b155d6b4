// SPDX-License-Identifier: MIT
// Draws the screen into index.html at build time, so that a visitor sees it
// before any script runs, with scripts off, and when the module fails: the
// module runs under Node.js in xterm.js's headless terminal up to its read,
// and the serialize add-on turns that screen into HTML.  The page's title,
// heading and description come from the same screen.
// Usage: node render.mjs GHTITLE_WASM TEMPLATE_HTML OUTPUT_HTML
import { readFile, writeFile } from "node:fs/promises";
import headless from "@xterm/headless";
import serialize from "@xterm/addon-serialize";
import { run } from "./wasi.mjs";

const [wasm, template, output] = process.argv.slice(2);

// The console's size, from console.mjs, which imports the browser's
// xterm.js and so cannot be loaded here.
const consoleSource = await readFile(new URL("console.mjs", import.meta.url), "utf8");
const size = (name) => {
  const found = consoleSource.match(new RegExp(`^export const ${name} = (\\d+);$`, "m"));
  if (!found) throw new Error(`render.mjs: console.mjs declares no ${name}`);
  return Number(found[1]);
};
const COLUMNS = size("COLUMNS");
const ROWS = size("ROWS");

const terminal = new headless.Terminal({
  cols: COLUMNS,
  rows: ROWS,
  convertEol: true,
  scrollback: 0,
  allowProposedApi: true,
});
const serializer = new serialize.SerializeAddon();
terminal.loadAddon(serializer);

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

// The add-on writes each attribute as an inline style; the page draws them
// with its own classes, in the console's colours, and a style it has no
// class for stops the build rather than show differently.
const CLASSES = new Map([
  ["text-decoration: underline;", "underline"],
  ["text-decoration: blink;", "blinking"],
  ["color: #000000; background-color: #BFBFBF;", "reverse"],
]);
const html = serializer.serializeAsHTML();
const rows = html.match(/<div style='[^']*'>(.*)<\/div><\/pre>/s)[1];
const drawn = rows.replace(/<span style='([^']*)'>/g, (_, style) => {
  let rest = style;
  const classes = [];
  for (const [declaration, name] of CLASSES) {
    if (rest.includes(declaration)) {
      rest = rest.replace(declaration, "");
      classes.push(name);
    }
  }
  if (rest.trim() !== "") {
    throw new Error(`render.mjs: no class for the style "${rest.trim()}"`);
  }
  return `<span class="${classes.join(" ")}">`;
});

// The rows' text: the first that is not blank names the page, the last is
// the prompt, and the paragraphs between, each made a sentence, describe it.
const buffer = terminal.buffer.active;
const paragraphs = [[]];
for (let row = 0; row < ROWS; row++) {
  const text = buffer.getLine(row).translateToString(true).trim().replace(/\s+/g, " ");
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
  SCREEN: drawn,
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
