// SPDX-License-Identifier: MIT
// Start-up: the arguments from the query string, the module, the console,
// and the run's state on the page's root element for whoever watches it.
import { Console } from "./console.mjs";
import { run } from "./wasi.mjs";

const root = document.documentElement;

// One `arg` parameter an argument, in order; nothing else of the URL counts.
const args = ["ghtitle", ...new URLSearchParams(location.search).getAll("arg")];

// The response that index.html's preload asked for while the modules
// loaded.  Compiled from the bytes rather than the stream, which would need
// the host to send application/wasm.
const module = fetch("ghtitle.wasm")
  .then((response) => {
    if (!response.ok) {
      throw new Error(`ghtitle.wasm: ${response.status} ${response.statusText}`);
    }
    return response.arrayBuffer();
  })
  .then((bytes) => WebAssembly.compile(bytes));

// Made once the module is compiled: building the terminal holds the main
// thread for tens of milliseconds, in which the fetch would stand still.
let screen = null;

// Every read the program made: the size it asked for and what it got.
const reads = [];

// The state changes only once the screen shows everything written before
// it, since xterm.js draws a write in a later task; a state entered in the
// meantime wins, so a line typed at once leaves no stale "waiting".
let latest = 0;
async function enter(state, attributes = {}) {
  const entered = ++latest;
  await screen?.drawn();
  if (entered === latest) {
    Object.assign(root.dataset, attributes);
    root.dataset.state = state;
  }
}

const watched = {
  write: (bytes) => screen.write(bytes),
  read(size) {
    const read = { size, bytes: null };
    reads.push(read);
    enter("waiting");
    return screen.read(size).then((bytes) => {
      read.bytes = bytes && Array.from(bytes);
      latest++;
      root.dataset.state = "running";
      return bytes;
    });
  },
};

async function start() {
  try {
    const compiled = await module;
    screen = new Console(document.getElementById("console"));
    const status = await run(compiled, args, watched);
    // A run the break key ended has no status, as after a signal.
    await enter("ended", status === null ? { ending: "break" } : { ending: "exit", status });
  } catch (error) {
    console.error("ghtitle:", error);
    await enter("failed");
  }
}

start();

// For the page's tests: the screen, the cursor and the reads.
export const page = { screen: () => screen.screen(), drawn: () => screen.drawn(), reads };
