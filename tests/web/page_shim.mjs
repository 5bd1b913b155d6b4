// SPDX-License-Identifier: MIT
// Runs ghtitle.wasm through the page's own WASI shim under Node.js, with a
// console that records each write and answers the one read at once:
//
//   node page_shim.mjs [--console] MODULE FAIL_WRITE LINE [ARG...]
//
// FAIL_WRITE: the write that throws, counting from 1 (0: none).  LINE: what
// the read gets, or "break" for the break key.  Prints the status, the
// writes in hex and the sizes of the reads as JSON.
//
// --console: the writes go through the page's Console onto a stand-in for
// xterm.js, which is what throws, and LINE is typed into it as keys.
import { copyFile, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { run } from "../../web/wasi.mjs";

const throughConsole = process.argv[2] === "--console";
const [path, failWrite, line, ...args] = process.argv.slice(throughConsole ? 3 : 2);
const writes = [];
const reads = [];
let count = 0;

function record(bytes) {
  if (++count === Number(failWrite)) {
    throw new Error("the console is gone");
  }
  writes.push(Buffer.from(bytes).toString("hex"));
}

// A later task, as xterm.js parses a write and as a key typed in the page comes.
const later = () => new Promise((resolve) => setTimeout(resolve, 10));

let host = {
  write: record,
  async read(size) {
    reads.push(size);
    await later();
    return line === "break" ? null : new TextEncoder().encode(line);
  },
};

// Just what Console asks of xterm.js, with a screen that never shows a
// blinking cell.
class StandInTerminal {
  buffer = { active: { viewportY: 0, cursorY: 0, getLine: () => undefined } };
  open() {}
  focus() {}
  onData(listener) {
    this.type = listener;
  }
  write(bytes, parsed) {
    record(bytes);
    later().then(parsed);
  }
}

let screen = null;
if (throughConsole) {
  // console.mjs imports xterm.js from beside itself; once loaded, the copy
  // is no longer needed, even if the run then fails.
  const folder = await mkdtemp(join(tmpdir(), "ghtitle-console-"));
  await copyFile(new URL("../../web/console.mjs", import.meta.url), join(folder, "console.mjs"));
  await writeFile(
    join(folder, "xterm.mjs"),
    "export const Terminal = globalThis.StandInTerminal;\n",
  );
  globalThis.StandInTerminal = StandInTerminal;
  const { Console } = await import(pathToFileURL(join(folder, "console.mjs")));
  await rm(folder, { recursive: true });
  screen = new Console(null);
  host = {
    write: (bytes) => screen.write(bytes),
    read(size) {
      reads.push(size);
      later().then(() => screen.terminal.type(line === "break" ? "\x03" : line));
      return screen.read(size);
    },
  };
}

const module = await WebAssembly.compile(await readFile(path));
const status = await run(module, ["ghtitle", ...args], host);
// Whatever failed, the screen settles: a page waits for it before it says
// the run has ended.
await screen?.drawn();
process.stdout.write(JSON.stringify({ status, writes, reads }) + "\n");
