// SPDX-License-Identifier: MIT
// Runs ghtitle.wasm through the page's own WASI shim under Node.js, with a
// console that records each write and answers the one read at once:
//
//   node page_shim.mjs MODULE FAIL_WRITE LINE [ARG...]
//
// FAIL_WRITE: the write that throws, counting from 1 (0: none).  LINE: what
// the read gets, or "break" for the break key.  Prints the status, the
// writes in hex and the sizes of the reads as JSON.
import { readFile } from "node:fs/promises";
import { run } from "../../web/wasi.mjs";

const [path, failWrite, line, ...args] = process.argv.slice(2);
const writes = [];
const reads = [];
let count = 0;
const host = {
  write(bytes) {
    if (++count === Number(failWrite)) {
      throw new Error("the console is gone");
    }
    writes.push(Buffer.from(bytes).toString("hex"));
  },
  async read(size) {
    reads.push(size);
    // A later task, as a key typed in the page would come.
    await new Promise((resolve) => setTimeout(resolve, 10));
    return line === "break" ? null : new TextEncoder().encode(line);
  },
};
const module = await WebAssembly.compile(await readFile(path));
const status = await run(module, ["ghtitle", ...args], host);
process.stdout.write(JSON.stringify({ status, writes, reads }) + "\n");
