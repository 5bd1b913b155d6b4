// SPDX-License-Identifier: MIT
// Runs a WASI command module under Node's node:wasi on this process's
// standard streams, and ends with the module's exit status:
//
//   node node_wasi.mjs [--log FILE] [--fail-write N] [--suspend] MODULE [ARG...]
//
// --log FILE      writes every call the module made to its WASI imports,
//                 with what a test needs to know of it, as JSON.
// --fail-write N  makes the Nth fd_write fail (EIO) without writing.
// --suspend       unwinds the module out of its first fd_read with the
//                 page's Asyncify driver, lets the event loop turn, and
//                 rewinds it into the same call, as the page waiting for a
//                 line does.
//
// Tried with Node.js 18.20 (Debian 12's) and 20.20, neither of which needs
// a flag for node:wasi any more; wasiImport, unlike getImportObject(), is
// in both.
import { readFile, writeFile } from "node:fs/promises";
import { WASI } from "node:wasi";
import { Asyncify } from "../../web/wasi.mjs";

const ERRNO_IO = 29; // __WASI_ERRNO_IO

const options = { log: null, failWrite: 0, suspend: false };
const rest = process.argv.slice(2);
while (rest.length > 0 && rest[0].startsWith("--")) {
  const option = rest.shift();
  if (option === "--log") {
    options.log = rest.shift();
  } else if (option === "--fail-write") {
    options.failWrite = Number(rest.shift());
  } else if (option === "--suspend") {
    options.suspend = true;
  } else {
    throw new Error(`unknown option ${option}`);
  }
}
const [modulePath, ...args] = rest;

// returnOnExit, so that proc_exit ends the run and not this process; the
// status comes to the wrapper below in any case.
const wasi = new WASI({
  version: "preview1",
  args: ["ghtitle", ...args],
  env: {},
  returnOnExit: true,
});

// What the module did, in order, and how its run ended.
const calls = [];
const record = { calls, status: null, suspended_bytes: null, imports: null, exports: null };
let instance = null;
const asyncify = new Asyncify();
const memory = () => new DataView(instance.exports.memory.buffer);

// The buffers of an iovec array: [address, length] pairs.
function iovecs(address, count) {
  const view = memory();
  const buffers = [];
  for (let i = 0; i < count; i++) {
    buffers.push([
      view.getUint32(address + 8 * i, true),
      view.getUint32(address + 8 * i + 4, true),
    ]);
  }
  return buffers;
}

function bytesOf(buffers) {
  return Buffer.concat(
    buffers.map(([address, length]) =>
      Buffer.from(instance.exports.memory.buffer, address, length),
    ),
  ).toString("hex");
}

// Thrown by proc_exit to end the run wherever it is, as a process would.
class Exit {
  constructor(status) {
    this.status = status;
  }
}

// A turn of the event loop while the module is unwound, and how much of
// its stack the unwind saved.
async function suspended() {
  await new Promise((resolve) => setTimeout(resolve, 10));
  const data = instance.exports.ghtitle_asyncify_data.value;
  record.suspended_bytes = memory().getUint32(data, true) - (data + 8);
}

let writes = 0;
let reads = 0;

const wrapped = {};
for (const [name, real] of Object.entries(wasi.wasiImport)) {
  wrapped[name] = (...params) => {
    if (name === "proc_exit") {
      calls.push({ name, status: params[0] });
      throw new Exit(params[0]);
    }
    // Unwound, the call returns at once; rewound, it goes on to the real read.
    if (name === "fd_read" && options.suspend && reads === 0 && !asyncify.suspend(suspended)) {
      return 0;
    }
    const call = { name };
    if (name === "fd_write" || name === "fd_read") {
      const [fd, address, count] = params;
      const buffers = iovecs(address, count);
      call.fd = fd;
      call.buffer_bytes = buffers.reduce((sum, [, length]) => sum + length, 0);
      if (name === "fd_write") {
        call.bytes = bytesOf(buffers);
        if (++writes === options.failWrite) {
          call.errno = ERRNO_IO;
          calls.push(call);
          return ERRNO_IO;
        }
      } else {
        reads++;
      }
    }
    calls.push(call);
    call.errno = real(...params);
    return call.errno;
  };
}

// wasi.start binds the memory and enters the module; after a wait, the
// rewind enters its _start again.
async function run() {
  try {
    await asyncify.run(
      () => wasi.start(instance),
      () => instance.exports._start(),
    );
    return 0;
  } catch (error) {
    if (error instanceof Exit) {
      return error.status;
    }
    throw error;
  }
}

const module = await WebAssembly.compile(await readFile(modulePath));
record.imports = WebAssembly.Module.imports(module).map(({ module, name }) => `${module}.${name}`);
record.exports = WebAssembly.Module.exports(module).map(({ name }) => name);
instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: wrapped });
asyncify.instance = instance;
const status = await run();
record.status = status;
if (options.log) {
  await writeFile(options.log, JSON.stringify(record));
}
process.exitCode = status;
