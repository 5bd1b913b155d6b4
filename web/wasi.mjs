// SPDX-License-Identifier: MIT
// The WASI calls that ghtitle.wasm imports, and the Asyncify driver that
// lets its one read wait for a line typed in the page.

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_IO = 29;
const ERRNO_NOSYS = 52;

// Asyncify's own states, as asyncify_get_state reports them.
const UNWINDING = 1;
const REWINDING = 2;

// proc_exit ends the run from inside the module; this carries the status out.
class Exit {
  constructor(status) {
    this.status = status;
  }
}

// Runs the module to its end on the host's console.  host.write(bytes)
// shows output and throws when it cannot; host.read(size) resolves to at
// most size bytes, an empty array at the end of input, or null when the
// break key ended the run.  Resolves to the exit status, or null after a break.
export async function run(module, args, host) {
  const argv = args.map((argument) => new TextEncoder().encode(argument + "\0"));
  let instance;
  // What the suspended read brought, and where the rewound call is to put it.
  let pendingRead = null;
  let delivered = null;

  const memory = () => instance.exports.memory.buffer;
  const view = () => new DataView(memory());

  // The scattered buffers of one read or write, as [address, length] pairs.
  const buffers = (iovs, count) => {
    const data = view();
    return Array.from({ length: count }, (_, i) => [
      data.getUint32(iovs + 8 * i, true),
      data.getUint32(iovs + 8 * i + 4, true),
    ]);
  };

  const imports = {
    args_sizes_get(countOut, sizeOut) {
      const data = view();
      data.setUint32(countOut, argv.length, true);
      data.setUint32(sizeOut, argv.reduce((total, bytes) => total + bytes.length, 0), true);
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
      if (instance.exports.asyncify_get_state() === REWINDING) {
        instance.exports.asyncify_stop_rewind();
        let left = delivered;
        for (const [address, length] of buffers(iovs, count)) {
          new Uint8Array(memory(), address, length).set(left.subarray(0, length));
          left = left.subarray(Math.min(length, left.length));
        }
        view().setUint32(readOut, delivered.length - left.length, true);
        delivered = null;
        return ERRNO_SUCCESS;
      }
      if (fd !== 0) {
        return ERRNO_BADF;
      }
      // The read size is the program's, whatever it is: the total of its buffers.
      const size = buffers(iovs, count).reduce((total, [, length]) => total + length, 0);
      pendingRead = host.read(size);
      instance.exports.asyncify_start_unwind(unwindData());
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
  // The module keeps the room for the unwound calls itself.
  const unwindData = () => instance.exports.ghtitle_asyncify_data.value;
  for (;;) {
    try {
      instance.exports._start();
    } catch (error) {
      if (error instanceof Exit) {
        return error.status;
      }
      throw error;
    }
    if (instance.exports.asyncify_get_state() !== UNWINDING) {
      // _start returned without proc_exit: main's status 0.
      return 0;
    }
    instance.exports.asyncify_stop_unwind();
    delivered = await pendingRead;
    pendingRead = null;
    if (delivered === null) {
      return null;
    }
    instance.exports.asyncify_start_rewind(unwindData());
  }
}
