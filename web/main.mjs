// SPDX-License-Identifier: MIT
// Start-up: the arguments from the query string, the module, the console,
// the page's controls, and the run's state on the page's root element for
// whoever watches it.  What goes wrong is said on the page, through the
// classic script failure.js.
import { Console } from "./console.mjs";
import { rowsHtml } from "./screen.mjs";
import { COLUMNS, ROWS } from "./terminal_options.mjs";
import { run } from "./wasi.mjs";

const root = document.documentElement;
const drawn = document.getElementById("drawn");
const consoleBox = document.getElementById("console");

// An error whose message is the sentence the page shows.
class Refusal extends Error {}

// One `arg` parameter an argument, in order; nothing else of the URL counts.
// A program's argument ends at its first NUL, so an argument holding one
// would reach the program cut short, "-e\0x" as "-e": refused instead.
const args = ["ghtitle", ...new URLSearchParams(location.search).getAll("arg")];
const refusal = args.some((argument) => argument.includes("\0"))
  ? new Refusal(
      "An argument in the address (an arg= parameter) holds the character U+0000 (%00), " +
        "which no program's argument can carry. Remove it from the address and reload the page.",
    )
  : typeof WebAssembly !== "object"
    ? new Refusal(
        "This browser runs no WebAssembly, which the page needs: it may be turned off in its " +
          "settings. Open the page in a browser that runs it.",
      )
    : null;

// What goes wrong, on the page; without failure.js, which did not load
// and which the run can do without, plainly here.
function failed(sentence) {
  if (window.ghtitleFailed) return window.ghtitleFailed(sentence);
  const message = document.getElementById("message");
  message.textContent = sentence;
  message.hidden = false;
  root.dataset.state = "failed";
}

// Whether the browser refuses to compile any WebAssembly here, as under a
// Content-Security-Policy without 'wasm-unsafe-eval': the smallest module
// there is, which compiles wherever compiling is allowed.
const compiling = () =>
  WebAssembly.compile(new Uint8Array([0, 0x61, 0x73, 0x6d, 1, 0, 0, 0])).then(
    () => true,
    () => false,
  );

// The response that index.html's preload asked for while the modules
// loaded.  Compiled from the bytes rather than the stream, which would need
// the host to send application/wasm.
const module = refusal
  ? Promise.reject(refusal)
  : fetch("ghtitle.wasm")
      .then((response) => {
        if (!response.ok) {
          const missing = response.status === 404 || response.status === 410;
          throw new Refusal(
            `ghtitle.wasm ${missing ? "is missing" : "could not be loaded"}: the host answered ` +
              `${response.status} ${response.statusText}. ` +
              "Put it back beside index.html, as it came in the zip, and reload the page.",
          );
        }
        return response.arrayBuffer();
      })
      .then((bytes) =>
        WebAssembly.compile(bytes).catch(async (error) => {
          if (!(await compiling())) {
            throw new Refusal(
              "The host's Content-Security-Policy does not let the page compile WebAssembly " +
                `(${error.message}). Its script-src must allow 'wasm-unsafe-eval' as well as ` +
                "'self'; the page's README.TXT gives the whole policy.",
            );
          }
          throw new Refusal(
            `ghtitle.wasm is not a module this browser can run (${error.message}). ` +
              "Replace it with the one from the zip and reload the page.",
          );
        }),
      );
// Seen by start(); this keeps an early failure from being reported unhandled.
module.catch(() => {});

// Made once the module is compiled: building the terminal holds the main
// thread for tens of milliseconds, in which the fetch would stand still.
let screen = null;

// The drawn screen's font size, which the style sheet fits to the window;
// the console takes the same, so that it covers the drawn screen exactly.
const fontSize = () => parseFloat(getComputedStyle(drawn).fontSize);

// How far the visitor has zoomed since the page loaded: browser zoom
// shrinks the window in CSS pixels as it raises devicePixelRatio, so a font
// fitted to the window alone would stay the same size on the screen.  The
// style sheet fits the font to the window as it was before the zoom, and
// the grid scrolls where it no longer fits.
const loadedRatio = devicePixelRatio;
const zoom = () => devicePixelRatio / loadedRatio;

// xterm.js rounds its cells otherwise than the browser lays out the drawn
// rows (in Firefox at 3840 by 2160, 84 pixels a row against 86), so the
// drawn screen takes the console's cell size, and the two cover one box.
// WebKitGTK rounds each cell up to whole pixels, which can leave the grid
// wider or taller than the window the style sheet fitted the font to (400
// pixels in a window of 390): the font then shrinks until the grid fits.
function fit() {
  const zoomed = zoom();
  root.style.setProperty("--zoom", zoomed);
  drawn.style.fontSize = "";
  let size = fontSize();
  screen.fit(size);
  const grid = () => document.querySelector("#console .xterm-screen")?.getBoundingClientRect();
  let live = grid();
  if (!live) return;
  const room = document.documentElement;
  for (let step = 0; step < 20 && size > 1; step++) {
    if (live.width <= room.clientWidth * zoomed && live.height <= room.clientHeight * zoomed) {
      break;
    }
    size -= 0.25;
    drawn.style.fontSize = `${size}px`;
    screen.fit(size);
    live = grid();
  }
  drawn.style.lineHeight = `${live.height / ROWS}px`;
  drawn.style.letterSpacing = "0px";
  const width = drawn.getBoundingClientRect().width;
  drawn.style.letterSpacing = `${(live.width - width) / COLUMNS}px`;
}
addEventListener("resize", () => screen && fit());

// Every read the program made: the size it asked for and what it got.
const reads = [];

// The one text screen readers get: the drawn screen, which stays in the
// accessibility tree under the console, rewritten from the console once it
// is live, with the row the run last wrote as it waited or ended said by
// the status region instead.
const said = document.getElementById("said");
let saidRow = -1;
function tell(announce) {
  const rows = screen.rows();
  if (announce) {
    saidRow = rows.findLastIndex((row) => row.text.trim() !== "");
    said.textContent = saidRow < 0 ? "" : rows[saidRow].text.trim();
  }
  // Only the rows that changed, so that a screen reader reading the rest
  // keeps its place.
  rowsHtml(rows, saidRow).forEach((html, index) => {
    const row = drawn.children[index];
    if (!row) drawn.insertAdjacentHTML("beforeend", html);
    else if (row.outerHTML !== html) row.outerHTML = html;
  });
}
const live = () => ["waiting", "running", "ended"].includes(root.dataset.state);

// The blink's control, only while something blinks.
const blink = document.getElementById("blink");
const drawnOnce = (blinking) => {
  blink.hidden = !blinking;
  if (live()) tell(false);
};

// The state changes only once the screen shows everything written before
// it, since xterm.js draws a write in a later task; a state entered in the
// meantime wins, so a line typed at once leaves no stale "waiting".  The
// text screen readers get changes with it.
let latest = 0;
async function enter(state, attributes = {}) {
  const entered = ++latest;
  await screen?.drawn();
  // A failure, such as a style sheet that failed once the run had begun, is final.
  if (entered === latest && root.dataset.state !== "failed") {
    if (screen) tell(true);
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
      if (root.dataset.state !== "failed") root.dataset.state = "running";
      return bytes;
    });
  },
};

// Tab moves the focus on rather than reach xterm.js, which would take it
// for a key although the line discipline takes none, so that the console
// is no keyboard trap.  Stopped on its way down, before the terminal's own
// listener, and left to do what Tab does.
document.getElementById("console").addEventListener(
  "keydown",
  (event) => {
    if (event.key === "Tab") event.stopPropagation();
  },
  true,
);

// The button that touch screens show during the wait.  The focus goes to
// the console's box, not to xterm.js's textarea, which would open a phone's
// keyboard when the wait is already over.
document.getElementById("enter").addEventListener("click", () => {
  screen?.enter();
  consoleBox.focus();
});
blink.addEventListener("click", () => {
  const stopped = root.dataset.blink !== "stopped";
  root.dataset.blink = stopped ? "stopped" : "running";
  blink.textContent = stopped ? "Restart the blink" : "Stop the blink";
});

// After the end: the program once more, in a console as new, as from a
// fresh window.  A tap leaves the focus off the textarea, as the Enter
// button does.
const again = document.getElementById("again");
again.addEventListener("click", (event) => {
  if (root.dataset.state !== "ended") return;
  latest++;
  reads.length = 0;
  saidRow = -1;
  said.textContent = "";
  screen.reset();
  delete root.dataset.ending;
  delete root.dataset.status;
  root.dataset.state = "running";
  if (event.pointerType === "touch") consoleBox.focus();
  else screen.focus();
  runOnce();
});

// Full screen, where the browser allows it; a phone turns to landscape
// there when it can, for the larger text of the wider window.
const full = document.getElementById("full");
full.hidden = !document.fullscreenEnabled;
full.addEventListener("click", async () => {
  try {
    if (document.fullscreenElement) {
      await document.exitFullscreen();
    } else {
      await root.requestFullscreen({ navigationUI: "hide" });
      await window.screen.orientation?.lock?.("landscape").catch(() => {});
    }
  } catch (error) {
    console.warn("ghtitle: full screen refused:", error);
  }
  fullLabel();
});
// Also once the request settles, as WebKitGTK leaves full screen without
// the event.
const fullLabel = () => {
  full.textContent = document.fullscreenElement ? "Leave full screen" : "Full screen";
};
document.addEventListener("fullscreenchange", fullLabel);

let compiled = null;
async function start() {
  try {
    compiled = await module;
    // A style sheet that did not load has failed the page already.
    if (root.dataset.state === "failed") return;
    screen = new Console(consoleBox, fontSize(), drawnOnce);
    // In the same task as the console takes the focus, so that no key is
    // lost between the two.
    screen.typeAhead(window.ghtitleTypedAhead?.() ?? "");
    fit();
  } catch (error) {
    stopped(error);
    return;
  }
  await runOnce();
}

async function runOnce() {
  try {
    const status = await run(compiled, args, watched);
    // A run the break key ended has no status, as after a signal.
    await enter("ended", status === null ? { ending: "break" } : { ending: "exit", status });
  } catch (error) {
    stopped(error);
  }
}

function stopped(error) {
  console.error("ghtitle:", error);
  latest++;
  failed(
    error instanceof Refusal
      ? error.message
      : `The run stopped with an error (${error.message}). Reload the page to try again.`,
  );
}

start();

// For the page's tests: the screen, the cursor and the reads.
export const page = { screen: () => screen.screen(), drawn: () => screen.drawn(), reads };
