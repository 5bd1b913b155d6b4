// SPDX-License-Identifier: MIT
// Runs ghtitle.wasm under Node.js with one of the hosts that serve it,
// records every call the module makes to its imports in the same way
// whichever host serves them, and ends with the module's exit status:
//
//   node wasm_run.mjs [--host HOST] [--log FILE] [--fail-write N] [--suspend] MODULE [ARG...]
//
// --host node     Node's node:wasi on this process's standard streams (the
//                 default).
// --host shim     the page's own WASI shim, web/wasi.mjs, on a stand-in for
//                 the page's console: each write goes to standard output,
//                 and the read gets at most the size the shim asks for
//                 from standard input, in a later task.
// --host console  the page's shim through the page's Console,
//                 web/console.mjs, on a stand-in for xterm.js: each write
//                 goes to standard output, and what standard input holds is
//                 typed into it as keys.
// --log FILE      writes the record as JSON: the calls in order (with the
//                 fd, the buffers' total size and the bytes written, the
//                 arguments' count, size, pointers and strings as the host
//                 wrote them, the result, and how much of the stack an
//                 unwind saved), the status, the module's imports and
//                 exports.
// --fail-write N  makes the Nth write fail without writing anything:
//                 node:wasi's fd_write returns EIO, the stand-in console or
//                 terminal throws.
// --suspend       unwinds the module out of its first fd_read with the
//                 page's Asyncify driver, lets the event loop turn, and
//                 rewinds it into the same call, as the page waiting for a
//                 line does; the page's shim does that with every read.
//
// Node.js 18 (Debian 12's) and 20 need no flag for node:wasi, and
// wasiImport, unlike getImportObject(), is in both.
import { readFileSync, readSync, writeSync } from "node:fs";
import { copyFile, mkdtemp, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { WASI } from "node:wasi";
import { Asyncify, Exit, REWINDING, UNWINDING, iovecs, run } from "../../web/wasi.mjs";

const ERRNO_IO = 29; // __WASI_ERRNO_IO

const options = { host: "node", log: null, failWrite: 0, suspend: false };
const rest = process.argv.slice(2);
while (rest.length > 0 && rest[0].startsWith("--")) {
  const option = rest.shift();
  if (option === "--host") {
    options.host = rest.shift();
  } else if (option === "--log") {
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

// A later task, as xterm.js parses a write and as a key typed in the page
// comes.
const later = () => new Promise((resolve) => setTimeout(resolve));

// Whether this write of the host's is the one to fail.
let writes = 0;
const failing = () => ++writes === options.failWrite;

// What a stand-in shows, on standard output, as node:wasi writes there.
function show(bytes) {
  for (let done = 0; done < bytes.length;) {
    done += writeSync(1, bytes, done);
  }
}

// What the module did, in order, and how its run ended.
const record = { calls: [], status: null, imports: null, exports: null };
let instance = null;
const memory = () => instance.exports.memory.buffer;

function describe(name, params) {
  const call = { name };
  if (name === "proc_exit") {
    call.status = params[0];
  } else if (name === "fd_write" || name === "fd_read") {
    const [fd, iovs, count] = params;
    const buffers = iovecs(memory(), iovs, count);
    call.fd = fd;
    call.buffer_bytes = buffers.reduce((sum, [, length]) => sum + length, 0);
    if (name === "fd_write") {
      call.bytes = Buffer.concat(
        buffers.map(([address, length]) => Buffer.from(memory(), address, length)),
      ).toString("hex");
    }
  }
  return call;
}

// What the host answered through memory: the count and size of the
// arguments, and the pointers (as offsets into the strings) and the bytes
// of the strings that args_get wrote, as many as args_sizes_get promised.
let argumentSizes = null;
function answered(call, name, params) {
  const data = new DataView(memory());
  if (name === "args_sizes_get") {
    argumentSizes = [data.getUint32(params[0], true), data.getUint32(params[1], true)];
    [call.count, call.size] = argumentSizes;
  } else if (name === "args_get" && argumentSizes !== null) {
    const [pointers, strings] = params;
    const [count, size] = argumentSizes;
    call.offsets = Array.from(
      { length: count },
      (_, i) => data.getUint32(pointers + 4 * i, true) - strings,
    );
    call.strings = Buffer.from(memory(), strings, size).toString("hex");
  }
}

// How much of its stack the module's last unwind saved: what it wrote past
// the two pointers that open its Asyncify data.
function unwoundBytes() {
  const data = instance.exports.ghtitle_asyncify_data.value;
  return new DataView(memory()).getUint32(data, true) - (data + 8);
}

// The host's imports with each call recorded on its way in, before the
// host can throw (proc_exit does).  A call that unwinds is entered again
// by the rewind, and stays one call in the record.
function recorded(served) {
  const wrapped = {};
  let unwound = null;
  for (const [name, serve] of Object.entries(served)) {
    wrapped[name] = (...params) => {
      const exports = instance.exports;
      let call = unwound;
      if (exports.asyncify_get_state() === REWINDING) {
        unwound = null;
      } else {
        call = describe(name, params);
        record.calls.push(call);
      }
      const result = serve(...params);
      if (exports.asyncify_get_state() === UNWINDING) {
        unwound = call;
        // A microtask runs only once the module has unwound out of _start,
        // and before the host's promise can let the rewind start.
        queueMicrotask(() => (call.unwound_bytes = unwoundBytes()));
      } else {
        call.errno = result;
        answered(call, name, params);
      }
      return result;
    };
  }
  return wrapped;
}

// Every host instantiates the module through this, the page's shim too,
// which calls WebAssembly.instantiate itself.
const instantiateModule = WebAssembly.instantiate.bind(WebAssembly);
WebAssembly.instantiate = async (module, imports) => {
  instance = await instantiateModule(module, {
    wasi_snapshot_preview1: recorded(imports.wasi_snapshot_preview1),
  });
  return instance;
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
  attachCustomKeyEventHandler() {}
  write(bytes, parsed) {
    if (failing()) {
      throw new Error("the terminal is gone");
    }
    show(bytes);
    later().then(parsed);
  }
}

// console.mjs imports xterm.js, screen.mjs and terminal_options.mjs from
// beside itself; once loaded, the copies are no longer needed, even if the
// run then fails.
async function loadConsole() {
  const folder = await mkdtemp(join(tmpdir(), "ghtitle-console-"));
  try {
    for (const name of ["console.mjs", "screen.mjs", "terminal_options.mjs"]) {
      await copyFile(new URL(`../../web/${name}`, import.meta.url), join(folder, name));
    }
    await writeFile(
      join(folder, "xterm.mjs"),
      "export const Terminal = globalThis.StandInTerminal;\n",
    );
    globalThis.StandInTerminal = StandInTerminal;
    return (await import(pathToFileURL(join(folder, "console.mjs")))).Console;
  } finally {
    await rm(folder, { recursive: true });
  }
}

const hosts = {
  async node(module, argv) {
    // returnOnExit, so that proc_exit ends the run and not this process.
    const wasi = new WASI({ version: "preview1", args: argv, env: {}, returnOnExit: true });
    const real = wasi.wasiImport;
    const asyncify = new Asyncify();
    let reads = 0;
    const imports = {
      ...real,
      fd_write: (...params) => (failing() ? ERRNO_IO : real.fd_write(...params)),
      fd_read(...params) {
        // Unwound, the call returns at once; rewound, it goes on to the real read.
        if (options.suspend && reads === 0 && !asyncify.suspend(later)) {
          return 0;
        }
        reads++;
        return real.fd_read(...params);
      },
      // Ends the run wherever it is, also in the rewound _start, which
      // wasi.start does not enclose.
      proc_exit(status) {
        throw new Exit(status);
      },
    };
    asyncify.instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: imports });
    // wasi.start binds the memory and enters the module; after a wait, the
    // rewind enters its _start again.
    try {
      await asyncify.run(
        () => wasi.start(asyncify.instance),
        () => asyncify.instance.exports._start(),
      );
      return 0;
    } catch (error) {
      if (error instanceof Exit) {
        return error.status;
      }
      throw error;
    }
  },

  shim(module, argv) {
    return run(module, argv, {
      write(bytes) {
        if (failing()) {
          throw new Error("the console is gone");
        }
        show(bytes);
      },
      async read(size) {
        await later();
        const bytes = new Uint8Array(size);
        return bytes.subarray(0, readSync(0, bytes));
      },
    });
  },

  async console(module, argv) {
    const Console = await loadConsole();
    const screen = new Console(null);
    const status = await run(module, argv, {
      write: (bytes) => screen.write(bytes),
      read(size) {
        later().then(() => screen.terminal.type(readFileSync(0, "latin1")));
        return screen.read(size);
      },
    });
    // The screen settles first: a page waits for it before it says the run
    // has ended.
    await screen.drawn();
    return status;
  },
};

if (!Object.hasOwn(hosts, options.host)) {
  throw new Error(`unknown host ${options.host}`);
}
const module = await WebAssembly.compile(await readFile(modulePath));
record.imports = WebAssembly.Module.imports(module).map(({ module, name }) => `${module}.${name}`);
record.exports = WebAssembly.Module.exports(module).map(({ name }) => name);
record.status = await hosts[options.host](module, ["ghtitle", ...args]);
if (options.log) {
  await writeFile(options.log, JSON.stringify(record));
}
// A run that the break key ended has no status, and exits as a shell
// reports a command that SIGINT ended.
process.exitCode = record.status ?? 130;
