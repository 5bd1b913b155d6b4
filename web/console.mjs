// SPDX-License-Identifier: MIT
// The page's console: an xterm.js terminal in text mode, with the
// line discipline a console has (echo, Backspace, Enter, the break key and
// the end of input), copying a selection, and the blinking that xterm.js
// stores but never draws.
import { screenRows } from "./screen.mjs";
import { COLUMNS, ROWS, TERMINAL_OPTIONS, THEME } from "./terminal_options.mjs";
import { Terminal } from "./xterm.mjs";

const BREAK = "\x03";
const END_OF_INPUT = "\x04";
const ENTER = "\r";
const BACKSPACES = ["\x7f", "\b"];

export class Console {
  // fontSize in CSS pixels, as the page fits the grid to the window;
  // onDrawn(blinking) once a run of writes is on the screen, whether any
  // cell blinks.
  constructor(element, fontSize, onDrawn = () => {}) {
    this.terminal = new Terminal({ ...TERMINAL_OPTIONS, fontSize });
    this.terminal.open(element);
    this.terminal.focus();
    this.written = Promise.resolve();
    this.pending = 0;
    this.reading = null;
    // Keys typed while no read waits, for the next read, as a console's
    // type-ahead buffer holds them.
    this.ahead = "";
    this.blinking = new Map();
    this.onDrawn = onDrawn;
    this.terminal.onData((data) => this.typed(data));
    this.terminal.attachCustomKeyEventHandler((event) => this.copying(event));
  }

  // Ctrl+C copies while something is selected, as in the terminals of
  // desktops, and is the break key otherwise.  The selection goes into
  // xterm.js's textarea, selected, so that the browser's own copy takes it
  // from there in every engine; xterm.js then sees no key.
  copying(event) {
    const copy =
      event.type === "keydown" &&
      event.ctrlKey &&
      !event.altKey &&
      !event.metaKey &&
      event.key.toLowerCase() === "c" &&
      this.terminal.hasSelection();
    if (!copy) return true;
    const textarea = this.terminal.textarea;
    textarea.value = this.terminal.getSelection();
    textarea.select();
    // Emptied once the copy is made, since xterm.js reads what the textarea
    // holds as typed text.
    const empty = () => {
      textarea.value = "";
      textarea.removeEventListener("keyup", empty);
    };
    textarea.addEventListener("keyup", empty);
    textarea.addEventListener("copy", () => setTimeout(empty), { once: true });
    return false;
  }

  // Queues bytes for the screen.  xterm.js parses them in a later task;
  // drawn() tells when all of it is on the screen.  Throws when xterm.js
  // refuses them, for fd_write to report the failed write.
  write(bytes) {
    let parsed;
    const written = new Promise((resolve) => (parsed = resolve));
    this.pending++;
    try {
      // xterm.js may call back before write returns, when it parses at once.
      this.terminal.write(bytes, () => {
        // Once for a run of writes: a scan of the screen costs as much as
        // parsing one of the program's texts.
        if (--this.pending === 0) {
          try {
            this.drawBlink();
            this.onDrawn(this.blinking.size > 0);
          } catch (error) {
            // Thrown on, it would stop xterm.js parsing any later write.
            console.error("ghtitle: the screen could not be drawn:", error);
          }
        }
        parsed();
      });
    } catch (error) {
      // Never parsed, so drawn() waits only for the writes before it.
      this.pending--;
      throw error;
    }
    this.written = written;
  }

  drawn() {
    return this.written;
  }

  fit(fontSize) {
    if (this.terminal.options.fontSize !== fontSize) {
      this.terminal.options.fontSize = fontSize;
    }
  }

  focus() {
    this.terminal.focus();
  }

  // A console as new, for the next run: blank, with the cursor at the top.
  reset() {
    this.reading = null;
    this.ahead = "";
    for (const decoration of this.blinking.values()) decoration.dispose();
    this.blinking.clear();
    this.terminal.reset();
  }

  // The rows as screen.mjs draws them.
  rows() {
    return screenRows(this.terminal.buffer.active);
  }

  // Enter as the page's own button presses it.
  enter() {
    this.typed(ENTER);
  }

  // Keys typed before the console was made, as xterm.js would send them.
  typeAhead(data) {
    this.typed(data);
  }

  // One read: resolves to the line typed, its LF included, once Enter is
  // pressed; to nothing on Ctrl+D at the start of a line; to null on Ctrl+C.
  // It takes the keys typed ahead first, echoed now as the read sees them.
  read(size) {
    return new Promise((resolve) => {
      this.reading = { size, line: "", resolve };
      const ahead = this.ahead;
      this.ahead = "";
      this.typed(ahead);
    });
  }

  typed(data) {
    const keys = [...data];
    for (let index = 0; index < keys.length; index++) {
      const key = keys[index];
      const reading = this.reading;
      if (!reading) {
        this.ahead += keys.slice(index).join("");
        return;
      }
      if (key === ENTER) {
        this.echo("\n");
        this.finish(new TextEncoder().encode(reading.line + "\n"));
      } else if (key === BREAK) {
        this.echo("^C");
        this.finish(null);
      } else if (key === END_OF_INPUT) {
        if (reading.line === "") {
          this.finish(new Uint8Array());
        }
      } else if (BACKSPACES.includes(key)) {
        if (reading.line !== "") {
          reading.line = reading.line.slice(0, -1);
          this.echo("\b \b");
        }
      } else if (key >= " " && key <= "~" && reading.line.length + 1 < reading.size) {
        // Printable ASCII only, and room kept for the LF, so that the whole
        // line and its LF fit in the one read.
        reading.line += key;
        this.echo(key);
      }
    }
  }

  echo(text) {
    try {
      this.write(new TextEncoder().encode(text));
    } catch (error) {
      // The line still goes to the read: a lost echo is no lost input.
      console.error("ghtitle: the echo could not be written:", error);
    }
  }

  finish(result) {
    const { resolve } = this.reading;
    this.reading = null;
    resolve(result);
  }

  // Lays a bar of the cells' own background over each run of blinking
  // cells; a CSS animation shows and hides it, so the characters blink.
  drawBlink() {
    const buffer = this.terminal.buffer.active;
    const wanted = new Map();
    for (let row = 0; row < ROWS; row++) {
      const line = buffer.getLine(buffer.viewportY + row);
      if (!line) {
        continue;
      }
      for (let column = 0; column < COLUMNS;) {
        const cell = line.getCell(column);
        if (!cell || !cell.isBlink()) {
          column++;
          continue;
        }
        const inverse = cell.isInverse() !== 0;
        let end = column + 1;
        for (; end < COLUMNS; end++) {
          const next = line.getCell(end);
          if (!next || !next.isBlink() || (next.isInverse() !== 0) !== inverse) {
            break;
          }
        }
        wanted.set(`${row}:${column}:${end}:${inverse}`, {
          row,
          column,
          width: end - column,
          inverse,
        });
        column = end;
      }
    }
    for (const [key, decoration] of this.blinking) {
      if (!wanted.has(key)) {
        decoration.dispose();
        this.blinking.delete(key);
      }
    }
    for (const [key, run] of wanted) {
      if (this.blinking.has(key)) {
        continue;
      }
      const marker = this.terminal.registerMarker(run.row - buffer.cursorY);
      const decoration = this.terminal.registerDecoration({
        marker,
        x: run.column,
        width: run.width,
        layer: "top",
      });
      if (!decoration) {
        continue;
      }
      decoration.onRender((element) => {
        element.classList.add("blink");
        element.style.backgroundColor = run.inverse ? THEME.foreground : THEME.background;
      });
      this.blinking.set(key, decoration);
    }
  }

  // The screen as rows of [character, attributes] cells, and the cursor,
  // for the page's tests.
  screen() {
    const buffer = this.terminal.buffer.active;
    const rows = [];
    for (let row = 0; row < ROWS; row++) {
      const line = buffer.getLine(buffer.viewportY + row);
      const cells = [];
      for (let column = 0; column < COLUMNS; column++) {
        const cell = line.getCell(column);
        const attributes = [];
        if (cell.isUnderline()) attributes.push("underline");
        if (cell.isBlink()) attributes.push("blink");
        if (cell.isInverse()) attributes.push("reverse");
        cells.push([cell.getChars() || " ", attributes]);
      }
      rows.push(cells);
    }
    return { rows, cursor: [buffer.cursorY, buffer.cursorX] };
  }
}
