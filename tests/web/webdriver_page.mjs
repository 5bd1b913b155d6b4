// SPDX-License-Identifier: MIT
// WebKitGTK for tests/web/browser.mjs: Debian's MiniBrowser in an Xvfb of
// its own, driven by WebKitWebDriver over WebDriver classic, behind the
// part of puppeteer's Browser and Page that browser.mjs calls, so that its
// commands run unchanged in a third engine.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder, Key, Origin } from "selenium-webdriver";

// Room for the largest window a case asks for, a 4K screen, with
// MiniBrowser's toolbar above it.
const SCREEN = "4096x2400x24";

// puppeteer's names of the keys that are not characters.
const KEYS = {
  Enter: Key.ENTER,
  Backspace: Key.BACK_SPACE,
  Tab: Key.TAB,
  Escape: Key.ESCAPE,
  Delete: Key.DELETE,
  Home: Key.HOME,
  End: Key.END,
  ArrowUp: Key.ARROW_UP,
  ArrowDown: Key.ARROW_DOWN,
  ArrowLeft: Key.ARROW_LEFT,
  ArrowRight: Key.ARROW_RIGHT,
  Shift: Key.SHIFT,
  Control: Key.CONTROL,
  Alt: Key.ALT,
  Meta: Key.META,
  " ": Key.SPACE,
};
const key = (name) => {
  if (KEYS[name]) return KEYS[name];
  if ([...name].length === 1) return name;
  throw new Error(`webkit: no key named ${name}`);
};

// What WebDriver classic cannot do in WebKit, said where a case asks for it.
const cannot = (what, why) => {
  throw new Error(`webkit cannot ${what}: ${why}`);
};

// An argument list through WebDriver's JSON, which has no undefined: each
// argument travels as [] or [value].
const ARGUMENTS = "const args = arguments[0].map((a) => (a.length ? a[0] : undefined));";
const wrapped = (args) => args.map((a) => (a === undefined ? [] : [a]));
// A string is a script, run as it is, as puppeteer runs one.
const callable = (fn) => (typeof fn === "function" ? String(fn) : `() => { ${fn}\n}`);

// Errors and console.error from the load event on: WebDriver classic runs
// no script before the page's own, and MiniBrowser in automation mode
// writes no console messages anywhere.  A module that fails earlier shows
// in the page's state, which every case waits for.
const WATCH = () => {
  if (window.__problems) return;
  window.__problems = [];
  const error = console.error.bind(console);
  console.error = (...values) => {
    window.__problems.push({ kind: "console", text: values.join(" ") });
    error(...values);
  };
  window.addEventListener("error", (event) =>
    window.__problems.push({ kind: "page", text: event.message }),
  );
  window.addEventListener("unhandledrejection", (event) =>
    window.__problems.push({ kind: "page", text: String(event.reason) }),
  );
};
const DRAIN = () => (window.__problems || []).splice(0);

// The next line a child writes on the pipe, as Xvfb's -displayfd does.
const firstLine = (stream) =>
  new Promise((resolve, reject) => {
    let text = "";
    stream.on("data", (data) => {
      text += data;
      if (text.includes("\n")) resolve(text.trim());
    });
    stream.on("end", () => reject(new Error("Xvfb ended before it named its display")));
  });

const freePort = () =>
  new Promise((resolve, reject) => {
    const server = createServer();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });

class Page {
  constructor(browser) {
    this.browser = browser;
    this.driver = browser.driver;
    this.handlers = { console: [], pageerror: [] };
    this.keyboard = {
      type: (text) => this.act((actions) => actions.sendKeys(...text)),
      press: (name) => this.act((actions) => actions.keyDown(key(name)).keyUp(key(name))),
      down: (name) => this.act((actions) => actions.keyDown(key(name))),
      up: (name) => this.act((actions) => actions.keyUp(key(name))),
    };
    // The pointer, in the viewport's CSS pixels, as puppeteer's mouse.
    const at = (x, y) => ({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT });
    this.mouse = {
      move: (x, y) => this.act((actions) => actions.move(at(x, y))),
      down: () => this.act((actions) => actions.press()),
      up: () => this.act((actions) => actions.release()),
    };
    this.touchscreen = {
      tap: async () => cannot("tap", "WebDriver classic has no touch emulation"),
    };
    this.accessibility = {
      snapshot: async () =>
        cannot("snapshot the accessibility tree", "WebDriver classic has no such command"),
    };
  }

  on(event, handler) {
    if (!this.handlers[event]) cannot(`report ${event}`, "WebDriver classic has no events");
    this.handlers[event].push(handler);
  }

  async act(build) {
    await build(this.driver.actions()).perform();
    await this.drain();
  }

  async drain() {
    if (this.closed) return;
    for (const { kind, text } of await this.driver.executeScript(`return (${DRAIN})()`)) {
      if (kind === "console") {
        for (const handler of this.handlers.console)
          handler({ type: () => "error", text: () => text });
      } else {
        for (const handler of this.handlers.pageerror) handler(new Error(text));
      }
    }
  }

  // waitUntil "commit" returns as soon as the page has navigated, where
  // WebDriver's own navigation would wait for the load event.
  async goto(url, { waitUntil = "load" } = {}) {
    if (waitUntil === "commit") {
      await this.driver.executeScript("location.assign(arguments[0])", url);
      // Asked again until the new document answers: a script sent while the
      // old one unloads fails.
      for (;;) {
        const there = await this.driver
          .executeScript("return location.href === arguments[0]", url)
          .catch(() => false);
        if (there) break;
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    } else {
      await this.driver.get(url);
    }
    await this.driver.executeScript(`(${WATCH})()`);
    await this.drain();
  }

  async evaluate(fn, ...args) {
    const result = await this.driver.executeScript(
      `${ARGUMENTS} return (${callable(fn)})(...args);`,
      wrapped(args),
    );
    await this.drain();
    return result ?? undefined;
  }

  // Polls in the page itself, as puppeteer does, until the function's value is true.
  async waitForFunction(fn, options = {}, ...args) {
    const polling = typeof options.polling === "number" ? options.polling : 16;
    const result = await this.driver.executeScript(
      `${ARGUMENTS} const wanted = ${callable(fn)};
       return new Promise((resolve) => {
         const check = async () => {
           const value = await wanted(...args);
           if (value) resolve(value);
           else setTimeout(check, ${polling});
         };
         check();
       });`,
      wrapped(args),
    );
    await this.drain();
    return result;
  }

  async setJavaScriptEnabled(enabled) {
    if (!enabled) {
      cannot(
        "turn scripts off",
        "WebDriver classic has no such command, and MiniBrowser takes no settings under automation",
      );
    }
  }

  async evaluateOnNewDocument() {
    cannot("run a script before the page's", "WebDriver classic has no such command");
  }

  async emulateMediaFeatures() {
    cannot(
      "emulate media features",
      "WebDriver classic has none; launch a browser with reducedMotion instead",
    );
  }

  // The viewport is the window less MiniBrowser's toolbar, measured once
  // and taken off.
  async setViewport({ width, height, deviceScaleFactor = 1, hasTouch = false, isMobile = false }) {
    if (hasTouch || isMobile) cannot("emulate touch", "WebDriver classic has no touch emulation");
    if (deviceScaleFactor !== 1)
      cannot("scale the device", "WebDriver classic has no such command");
    this.browser.resized = true;
    const [innerWidth, innerHeight] = await this.resize(width, height);
    await this.resize(2 * width - innerWidth, 2 * height - innerHeight);
  }

  // Gives the window that outer size and returns the page's viewport once
  // the page has taken the new size: WebDriver answers before the page
  // learns of it, and on a busy machine the old size was read.  A window
  // already of that size changes nothing that could be waited for.
  async resize(width, height) {
    const window = this.driver.manage().window();
    const viewport = () => this.driver.executeScript("return [innerWidth, innerHeight]");
    const now = await window.getRect();
    if (now.width === width && now.height === height) return viewport();
    const [oldWidth, oldHeight] = await viewport();
    await window.setRect({ width, height });
    return this.driver.executeScript(
      `const [oldWidth, oldHeight] = arguments;
       return new Promise((resolve) => {
         const check = () =>
           innerWidth !== oldWidth || innerHeight !== oldHeight
             ? resolve([innerWidth, innerHeight])
             : setTimeout(check, 16);
         check();
       });`,
      oldWidth,
      oldHeight,
    );
  }

  // WebDriver shoots the viewport or one element by itself; the caller cuts
  // a clip out of the viewport's picture.
  async screenshot({ clip, encoding = "binary" } = {}) {
    if (clip) cannot("clip a screenshot", "WebDriver classic shoots only the whole viewport");
    // As puppeteer's shows the page as it is now: WebKit's would otherwise
    // be of the last frame drawn, from before a change just made.
    await this.driver.executeScript(
      "return new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)))",
    );
    const bytes = Buffer.from(await this.driver.takeScreenshot(), "base64");
    return encoding === "base64" ? bytes.toString("base64") : bytes;
  }

  // One window serves every page of the browser: the next goto replaces it.
  async close() {
    this.closed = true;
  }
}

class Browser {
  constructor(processes, driver, directory, defaultViewport) {
    this.processes = processes;
    this.driver = driver;
    this.directory = directory;
    this.defaultViewport = defaultViewport;
  }

  // Each page starts with the default viewport, as in puppeteer, though
  // all share one window.
  async newPage() {
    const page = new Page(this);
    if (this.defaultViewport && this.resized) await page.setViewport(this.defaultViewport);
    this.resized = false;
    return page;
  }

  async close() {
    try {
      await this.driver.quit();
    } finally {
      for (const child of this.processes.reverse()) child.kill();
      rmSync(this.directory, { recursive: true, force: true });
    }
  }
}

// Starts Xvfb, then WebKitWebDriver on a free port, then a MiniBrowser
// session; reducedMotion goes in GTK's settings, which WebKit reads for
// prefers-reduced-motion, so it is a browser of its own as in Firefox.
export async function launch({
  executablePath,
  timeout,
  reducedMotion = false,
  forcedColors = false,
  defaultViewport,
}) {
  if (forcedColors) cannot("force colours", "WebKitGTK has no forced colours");
  const directory = mkdtempSync(join(tmpdir(), "ghtitle-webkit-"));
  const processes = [];
  const ended = () => processes.forEach((child) => child.kill());
  process.once("exit", ended);
  try {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-nolisten", "tcp", "-screen", "0", SCREEN], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    processes.push(xvfb);
    const display = await firstLine(xvfb.stdio[3]);

    const config = join(directory, "config");
    mkdirSync(join(config, "gtk-3.0"), { recursive: true });
    writeFileSync(
      join(config, "gtk-3.0", "settings.ini"),
      `[Settings]\ngtk-enable-animations=${!reducedMotion}\n`,
    );
    // MiniBrowser's toolbar holds its window at least 447 pixels wide: shrunk
    // to nothing, it lets the page have a phone's 320.
    writeFileSync(
      join(config, "gtk-3.0", "gtk.css"),
      "* { min-width: 0; min-height: 0; margin: 0; padding: 0; border-width: 0; font-size: 1px; }\n",
    );
    const port = await freePort();
    const environment = { ...process.env, DISPLAY: `:${display}`, GDK_BACKEND: "x11" };
    delete environment.WAYLAND_DISPLAY;
    Object.assign(environment, {
      XDG_CONFIG_HOME: config,
      XDG_CACHE_HOME: join(directory, "cache"),
      XDG_DATA_HOME: join(directory, "data"),
    });
    const webdriver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: environment,
      stdio: ["ignore", "ignore", "inherit"],
    });
    processes.push(webdriver);
    const server = `http://127.0.0.1:${port}`;
    // Ready once it answers its status, which it does before any session.
    const deadline = Date.now() + timeout;
    for (;;) {
      try {
        if ((await fetch(`${server}/status`)).ok) break;
      } catch (error) {
        if (Date.now() > deadline || webdriver.exitCode !== null) throw error;
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }

    const driver = await new Builder()
      .usingServer(server)
      .withCapabilities({
        browserName: "MiniBrowser",
        "webkitgtk:browserOptions": { binary: executablePath, args: ["--automation"] },
      })
      .build();
    await driver.manage().setTimeouts({ script: timeout, pageLoad: timeout });
    const browser = new Browser(processes, driver, directory, defaultViewport);
    browser.resized = true;
    return browser;
  } catch (error) {
    ended();
    rmSync(directory, { recursive: true, force: true });
    throw error;
  }
}
