// SPDX-License-Identifier: MIT
// The WASI calls that ghtitle.wasm imports, and the Asyncify driver that
// lets its one read wait for a line typed in the page.

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_IO = 29;
const ERRNO_NOSYS = 52;

// Asyncify's own states, as asyncify_get_state reports them.
export const UNWINDING = 1;
export const REWINDING = 2;

// proc_exit ends the run from inside the module, and the break key ends it
// in the read, with a null status; this carries the status out.
export class Exit {
  constructor(status) {
    this.status = status;
  }
}

// The scattered buffers of one read or write in the module's memory, as
// [address, length] pairs.
export function iovecs(memory, iovs, count) {
  const data = new DataView(memory);
  return Array.from({ length: count }, (_, i) => [
    data.getUint32(iovs + 8 * i, true),
    data.getUint32(iovs + 8 * i + 4, true),
  ]);
}

// Lets a module that wasm-opt --asyncify made able to suspend wait in an
// import for a promise: the import unwinds the module out of its start,
// run() awaits the promise and rewinds the module into the same call.
// The page's fd_read waits for a line with it, and the tests under Node.js
// suspend the module with the same driver.
export class Asyncify {
  constructor() {
    this.instance = null;
    this.pending = null;
    this.value = undefined;
  }

  // Called in an import.  The first time, starts the unwind to wait for
  // the promise that wait() makes, and returns null: the import returns at
  // once, its results unwritten.  Called again by the rewound call, returns
  // { value } with what the promise brought.
  suspend(wait) {
    const exports = this.instance.exports;
    if (exports.asyncify_get_state() === REWINDING) {
      exports.asyncify_stop_rewind();
      const value = this.value;
      this.value = undefined;
      return { value };
    }
    this.pending = wait();
    exports.asyncify_start_unwind(this.data());
    return null;
  }

  // Runs the module by start(), which returns or throws as the module's
  // start does, and after each wait by resume(), which re-enters it.
  async run(start, resume = start) {
    const exports = this.instance.exports;
    let result = start();
    while (exports.asyncify_get_state() === UNWINDING) {
      exports.asyncify_stop_unwind();
      this.value = await this.pending;
      this.pending = null;
      exports.asyncify_start_rewind(this.data());
      result = resume();
    }
    return result;
  }

  // The module keeps the room for the unwound calls itself.
  data() {
    return this.instance.exports.ghtitle_asyncify_data.value;
  }
}

// Runs the module to its end on the host's console.  host.write(bytes)
// shows output and throws when it cannot; host.read(size) resolves to at
// most size bytes, an empty array at the end of input, or null when the
// break key ended the run.  Resolves to the exit status, or null after a break.
export async function run(module, args, host) {
  const argv = args.map((argument) => new TextEncoder().encode(argument + "\0"));
  let instance;
  const asyncify = new Asyncify();

  const memory = () => instance.exports.memory.buffer;
  const view = () => new DataView(memory());

  const buffers = (iovs, count) => iovecs(memory(), iovs, count);

  const imports = {
    args_sizes_get(countOut, sizeOut) {
      const data = view();
      data.setUint32(countOut, argv.length, true);
      data.setUint32(
        sizeOut,
        argv.reduce((total, bytes) => total + bytes.length, 0),
        true,
      );
      return ERRNO_SUCCESS;
    },
    args_get(pointers, strings) {
      const data = view();
      let next = strings;
      argv.forEach((bytes, i) => {
        data.setUint32(pointers + 4 * i, next, true);
        new Uint8Array(memory(), next, bytes.length).set(bytes);
        next += bytes.length;
      });
      return ERRNO_SUCCESS;
    },
    fd_write(fd, iovs, count, writtenOut) {
      if (fd !== 1 && fd !== 2) {
        return ERRNO_BADF;
      }
      let written = 0;
      for (const [address, length] of buffers(iovs, count)) {
        // A copy: the console keeps it past the call, and memory may grow.
        const bytes = new Uint8Array(memory(), address, length).slice();
        try {
          host.write(bytes);
        } catch (error) {
          console.error("ghtitle: a write to the console failed:", error);
          return ERRNO_IO;
        }
        written += length;
      }
      view().setUint32(writtenOut, written, true);
      return ERRNO_SUCCESS;
    },
    fd_read(fd, iovs, count, readOut) {
      if (fd !== 0) {
        return ERRNO_BADF;
      }
      // The read size is the program's, whatever it is: the total of its buffers.
      const size = buffers(iovs, count).reduce((total, [, length]) => total + length, 0);
      const resumed = asyncify.suspend(() => host.read(size));
      if (!resumed) {
        // Unwinding: the rewound call fills the buffers.
        return ERRNO_SUCCESS;
      }
      const delivered = resumed.value;
      if (delivered === null) {
        // The break key: the program never sees the read return, as on a signal.
        throw new Exit(null);
      }
      let left = delivered;
      for (const [address, length] of buffers(iovs, count)) {
        new Uint8Array(memory(), address, length).set(left.subarray(0, length));
        left = left.subarray(Math.min(length, left.length));
      }
      view().setUint32(readOut, delivered.length - left.length, true);
      return ERRNO_SUCCESS;
    },
    // The program polls only after a call reported EAGAIN, which none here does.
    poll_oneoff() {
      return ERRNO_NOSYS;
    },
    proc_exit(status) {
      throw new Exit(status);
    },
  };

  instance = await WebAssembly.instantiate(module, { wasi_snapshot_preview1: imports });
  asyncify.instance = instance;
  try {
    await asyncify.run(() => instance.exports._start());
  } catch (error) {
    if (error instanceof Exit) {
      return error.status;
    }
    throw error;
  }
  // _start returned without proc_exit: main's status 0.
  return 0;
}
