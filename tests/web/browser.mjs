// SPDX-License-Identifier: MIT
// Drives the page in a headless Debian browser for the Python tests: one
// JSON command a line on standard input, one JSON answer a line on
// standard output.
// Usage: node browser.mjs chromium|firefox|webkit BASE_URL EXECUTABLE TIMEOUT_SECONDS
// with the browser's executable as tests/lib/browser.py found it.
import { readFile } from "node:fs/promises";
import { createRequire } from "node:module";
import { createInterface } from "node:readline";
import puppeteer from "puppeteer-core";
import * as webkit from "./webdriver_page.mjs";

const axeSource = readFile(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

const [kind, base, executable, timeout] = process.argv.slice(2);
// Chromium refuses to start as root inside its own sandbox.
const rootArgs = kind === "chromium" && process.getuid() === 0 ? ["--no-sandbox"] : [];

// Reduced motion and forced colours are settings of the whole browser in
// Firefox, whose WebDriver BiDi cannot emulate media features, so a page
// that asks for one gets a browser of its own, started with that setting;
// Chromium emulates forced colours for the page (open, below).
const launchPuppeteer = ({ reducedMotion, forcedColors }) =>
  puppeteer.launch({
    browser: kind === "firefox" ? "firefox" : "chrome",
    executablePath: executable,
    // A cold start may take as long as the Python side waits for any answer.
    timeout: Number(timeout) * 1000,
    headless: true,
    args: [
      ...rootArgs,
      ...(reducedMotion && kind === "chromium" ? ["--force-prefers-reduced-motion"] : []),
    ],
    extraPrefsFirefox: {
      ...(reducedMotion ? { "ui.prefersReducedMotion": 1 } : {}),
      // The page's colours overridden always, as in high contrast.
      ...(forcedColors ? { "browser.display.document_color_use": 2 } : {}),
    },
    // Room for the whole console in the pictures.
    defaultViewport: { width: 800, height: 600 },
  });
// WebKitGTK over WebDriver, with the same viewport and its own reduced motion.
const launch = (settings) =>
  kind === "webkit"
    ? webkit.launch({
        executablePath: executable,
        timeout: Number(timeout) * 1000,
        ...settings,
        defaultViewport: { width: 800, height: 600 },
      })
    : launchPuppeteer(settings);
const browsers = new Map();

let page = null;
const problems = [];

const state = () => page.evaluate(() => ({ ...document.documentElement.dataset }));

// The cells of the screen drawn into index.html, as screen() gives the
// console's: [character, attributes] each.
const drawnRows = () =>
  page.evaluate(() =>
    Array.from(document.getElementById("drawn").children, (row) =>
      // Plain text, or a span of the attributes that its classes name.
      Array.from(row.childNodes).flatMap((run) => {
        const attributes = ["underline", "blinking", "reverse"]
          .filter((name) => run.classList?.contains(name))
          .map((name) => (name === "blinking" ? "blink" : name));
        // A copy for each cell: WebDriver BiDi sends an object met twice as null.
        return Array.from(run.textContent, (character) => [character, [...attributes]]);
      }),
    ),
  );

const commands = {
  // url, when given, is opened instead of the served page (a file: URL).
  // viewport: puppeteer's, with hasTouch for a touch screen.  Firefox's
  // WebDriver BiDi cannot emulate touch nor turn scripts off; the tests
  // skip those cases there.  Not loaded, it returns once the document is
  // parsed, while its files may still be on their way.
  async open({
    query = "",
    reducedMotion = false,
    forcedColors = false,
    path = "index.html",
    timing = false,
    url = null,
    viewport = null,
    javaScript = true,
    loaded = true,
  }) {
    if (page) {
      await page.close();
    }
    const settings = { reducedMotion, forcedColors: forcedColors && kind === "firefox" };
    const key = JSON.stringify(settings);
    if (!browsers.has(key)) {
      browsers.set(key, await launch(settings));
    }
    page = await browsers.get(key).newPage();
    if (forcedColors && kind === "chromium") {
      // Chromium's own emulation, which puppeteer's list of media features lacks.
      const session = await page.createCDPSession();
      await session.send("Emulation.setEmulatedMedia", {
        features: [{ name: "forced-colors", value: "active" }],
      });
    }
    page.on("console", (message) => {
      if (message.type() === "error") problems.push(`console: ${message.text()}`);
    });
    page.on("pageerror", (error) => problems.push(`page: ${error.message}`));
    if (timing) {
      // When the state first leaves "loading", after the next frame is painted.
      await page.evaluateOnNewDocument(() => {
        new MutationObserver((_, observer) => {
          observer.disconnect();
          requestAnimationFrame(() => setTimeout(() => (window.shownAt = performance.now())));
        }).observe(document, { subtree: true, attributeFilter: ["data-state"] });
      });
    }
    if (viewport) await page.setViewport(viewport);
    if (!javaScript) {
      await page.setJavaScriptEnabled(false);
      page.scriptsOff = true;
    }
    const target = url ?? base + path + query;
    if (loaded) {
      await page.goto(target);
      return {};
    }
    // The navigation ends at the load event, which a held file puts off:
    // not waited for (WebKit's, which would hold every later command, is
    // started from the page instead).
    if (kind === "webkit") await page.goto(target, { waitUntil: "commit" });
    else page.goto(target).catch(() => {});
    await page.waitForFunction(
      (target) => location.href === target && document.readyState !== "loading",
      { polling: 20 },
      target,
    );
    return {};
  },
  async until({ states }) {
    await page.waitForFunction(
      (wanted) => wanted.includes(document.documentElement.dataset.state),
      { polling: 20 },
      states,
    );
    return state();
  },
  async type({ text }) {
    await page.keyboard.type(text);
    return {};
  },
  async press({ key, control = false, shift = false }) {
    const modifiers = [...(control ? ["Control"] : []), ...(shift ? ["Shift"] : [])];
    for (const modifier of modifiers) await page.keyboard.down(modifier);
    await page.keyboard.press(key);
    for (const modifier of modifiers.reverse()) await page.keyboard.up(modifier);
    return {};
  },
  // Resolves once everything typed so far is echoed on the screen.
  async screen() {
    return page.evaluate(async () => {
      const { page } = await import("./main.mjs");
      await page.drawn();
      return {
        ...page.screen(),
        reads: page.reads,
        state: { ...document.documentElement.dataset },
      };
    });
  },
  async shot({ row, uncovered = false, margin = 0 }) {
    // One row of the screen, or all of the console; uncovered, with no
    // blink bar over it, as the blink's visible phase should show it.
    const { clip, scale } = await page.evaluate(
      (row, uncovered, margin) => {
        if (uncovered) {
          const style = document.createElement("style");
          style.id = "uncovered";
          style.textContent = ".blink { visibility: hidden !important; }";
          document.head.append(style);
        }
        const element = document.querySelector(row === undefined ? "#console" : ".xterm-rows")
          .children[row ?? 0];
        const box = (
          row === undefined ? document.querySelector("#console") : element
        ).getBoundingClientRect();
        return {
          clip: {
            x: box.x - margin,
            y: box.y - margin,
            width: box.width + 2 * margin,
            height: box.height + 2 * margin,
          },
          scale: devicePixelRatio,
        };
      },
      row,
      uncovered,
      margin,
    );
    // WebDriver classic has no clip: WebKit's whole viewport goes with the
    // box, for tests/lib/browser.py to cut it out.
    const whole = kind === "webkit";
    const picture = await page.screenshot({ clip: whole ? undefined : clip, encoding: "base64" });
    if (uncovered) {
      await page.evaluate(() => document.getElementById("uncovered").remove());
    }
    return whole ? { picture, clip, scale } : { picture };
  },
  // What a visitor sees whether or not any script ran: the state, the
  // message and whether it is on screen, the drawn screen and whether it
  // shows.
  async shown() {
    const shown = await page.evaluate(() => {
      const visible = (element) => {
        // The drawn screen under the live console is unseen by its opacity.
        if (
          !element ||
          element.checkVisibility?.({ visibilityProperty: true }) === false ||
          getComputedStyle(element).opacity === "0"
        ) {
          return false;
        }
        const box = element.getBoundingClientRect();
        return (
          box.width > 0 &&
          box.height > 0 &&
          box.top >= 0 &&
          box.left >= 0 &&
          box.bottom <= innerHeight &&
          box.right <= innerWidth
        );
      };
      const messages = Array.from(document.querySelectorAll(".message")).filter(visible);
      const text = (element) => element.textContent.replace(/\s+/g, " ").trim();
      const status = document.getElementById("status");
      return {
        state: document.documentElement.dataset.state,
        messages: messages.map(text),
        // The live region each message is announced in, if any.
        messageRoles: messages.map((message) => message.closest("[role]")?.getAttribute("role")),
        // The page's word that it is not live yet.
        status: status && {
          text: text(status),
          visible: visible(status),
          role: status.closest("[role]")?.getAttribute("role"),
        },
        // The drawn screen's rows as a visitor sees them.
        drawnShown: Array.from(document.getElementById("drawn").children)
          .filter((row) => getComputedStyle(row).visibility === "visible")
          .map(text)
          .filter((row) => row !== ""),
        drawnVisible: visible(document.getElementById("drawn")),
        title: document.title,
        heading: document.querySelector("h1")?.textContent.trim() ?? null,
        description: document.querySelector('meta[name="description"]')?.content ?? null,
      };
    });
    return { ...shown, drawn: await drawnRows() };
  },
  async axe() {
    // A page opened with its scripts off is as it loaded: turned on now, they
    // run only axe, not the page's own, which the parser passed over.
    if (page.scriptsOff) await page.setJavaScriptEnabled(true);
    await page.evaluate(await axeSource);
    return page.evaluate(async () => {
      const results = await axe.run(document);
      return results.violations.map(({ id, nodes }) => ({
        id,
        nodes: nodes.map((node) => node.target.join(" ")),
      }));
    });
  },
  // Where the focus is: in the console (xterm.js's textarea), or which
  // element has it.
  async focus() {
    return page.evaluate(() => {
      const active = document.activeElement;
      return {
        inConsole: document.getElementById("console").contains(active),
        id: active?.id ?? "",
        tag: active?.tagName ?? "",
      };
    });
  },
  // Presses the keyboard's Tab until the element with the id has the focus.
  async tabTo({ id }) {
    for (let presses = 0; presses < 10; presses++) {
      await page.keyboard.press("Tab");
      if (await page.evaluate((id) => document.activeElement?.id === id, id)) return {};
    }
    throw new Error(`Tab never reached #${id}`);
  },
  async tap({ id }) {
    const box = await page.evaluate((id) => {
      const box = document.getElementById(id).getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    }, id);
    await page.touchscreen.tap(box.x, box.y);
    return {};
  },
  // Whether the element is displayed at all (a hidden control is not).
  async displayed({ id }) {
    return page.evaluate((id) => {
      const element = document.getElementById(id);
      return element !== null && element.getClientRects().length > 0;
    }, id);
  },
  // The window, how far the page reaches, and the console's box.
  async layout() {
    return page.evaluate(() => {
      const box = document.getElementById("console").getBoundingClientRect();
      const live = document.querySelector("#console .xterm-screen")?.getBoundingClientRect();
      const scrolling = document.scrollingElement;
      return {
        width: innerWidth,
        height: innerHeight,
        scrollWidth: scrolling.scrollWidth,
        scrollHeight: scrolling.scrollHeight,
        console: { x: box.x, y: box.y, width: box.width, height: box.height },
        live: live && { x: live.x, y: live.y, width: live.width, height: live.height },
        fontSize: parseFloat(getComputedStyle(document.getElementById("drawn")).fontSize),
        // Where the text of every row of the console and of the drawn
        // screen lies, in the document's coordinates.
        text: Array.from(document.querySelectorAll("#console .xterm-rows > *, #drawn > *")).reduce(
          (text, row) => {
            const range = document.createRange();
            range.selectNodeContents(row);
            const box = range.getBoundingClientRect();
            return {
              left: Math.min(text.left, box.left + scrollX),
              top: Math.min(text.top, box.top + scrollY),
              right: Math.max(text.right, box.right + scrollX),
              bottom: Math.max(text.bottom, box.bottom + scrollY),
            };
          },
          { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity },
        ),
        // The console's rows whose text an element around it cuts off, as
        // one that hides its overflow does with what reaches past it.
        clipped: Array.from(document.querySelectorAll("#console .xterm-rows > *"))
          .filter((row) => {
            const range = document.createRange();
            range.selectNodeContents(row);
            const text = range.getBoundingClientRect();
            for (let at = row; at && at !== document.body; at = at.parentElement) {
              if (getComputedStyle(at).overflow === "visible") continue;
              const box = at.getBoundingClientRect();
              const out = 0.5;
              if (
                text.left < box.left - out ||
                text.top < box.top - out ||
                text.right > box.right + out ||
                text.bottom > box.bottom + out
              ) {
                return true;
              }
            }
            return false;
          })
          .map((row) => row.textContent.trim()),
      };
    });
  },
  // The element's HTML as it stands, for the HTML validator.
  async html({ id }) {
    return page.evaluate((id) => document.getElementById(id).outerHTML, id);
  },
  // The accessibility tree's nodes that carry a name, in order, as
  // { role, name, within } (Chromium only), so that a case sees which text
  // is a heading, which the status region's; and the noscript element's
  // text as the page shows it, which a page with its scripts off cannot be
  // asked for.
  async accessibleNodes() {
    const nodes = [];
    const walk = (node, within) => {
      if (node.name) nodes.push({ role: node.role, name: node.name, within });
      (node.children ?? []).forEach((child) => walk(child, [...within, node.role]));
    };
    walk(await page.accessibility.snapshot(), []);
    return nodes;
  },
  // A new size or device scale for the open page, as browser zoom gives
  // it: the window shrinks in CSS pixels and devicePixelRatio grows.
  async resize({ viewport }) {
    await page.setViewport(viewport);
    return {};
  },
  // A style sheet laid over the page's, as a visitor's own styles are.
  async restyle({ css }) {
    await page.evaluate((css) => {
      const style = document.createElement("style");
      style.textContent = css;
      document.head.append(style);
    }, css);
    return {};
  },
  // Drags the mouse over one row's cells, from column to column (the last
  // included), as a visitor selects text; the grid's size is the caller's.
  async select({ row, from, to, columns, rows }) {
    const [start, end] = await page.evaluate(
      (row, from, to, columns, rows) => {
        const box = document.querySelector("#console .xterm-screen").getBoundingClientRect();
        const width = box.width / columns;
        const height = box.height / rows;
        const y = box.y + (row + 0.5) * height;
        return [
          { x: box.x + (from + 0.2) * width, y },
          { x: box.x + (to + 0.8) * width, y },
        ];
      },
      row,
      from,
      to,
      columns,
      rows,
    );
    await page.mouse.move(start.x, start.y);
    await page.mouse.down();
    await page.mouse.move(end.x, end.y, { steps: 5 });
    await page.mouse.up();
    return {};
  },
  // What the clipboard holds, as Ctrl+V pastes it into a field made for it.
  async pasted() {
    await page.evaluate(() => {
      const field = document.createElement("textarea");
      field.id = "pasted";
      document.body.append(field);
      field.focus();
    });
    await page.keyboard.down("Control");
    await page.keyboard.press("v");
    await page.keyboard.up("Control");
    return page.evaluate(() => {
      const field = document.getElementById("pasted");
      field.remove();
      return field.value;
    });
  },
  // The control's label, whether it shows, and which element is full screen.
  async control({ id }) {
    return page.evaluate((id) => {
      const element = document.getElementById(id);
      return {
        label: element.textContent.trim(),
        displayed: element.getClientRects().length > 0,
        fullscreen: document.fullscreenElement?.tagName ?? null,
      };
    }, id);
  },
  // The page's clock in milliseconds.  Not the document timeline's, which
  // Firefox stops while no animation runs.
  async clock() {
    return page.evaluate(() => performance.now());
  },
  async timing() {
    await page.waitForFunction(() => window.shownAt !== undefined, { polling: 5 });
    return page.evaluate(() => window.shownAt);
  },
  async problems() {
    // WebKit's page reports what it caught only when asked.
    await page?.drain?.();
    return problems.splice(0);
  },
};

for await (const line of createInterface({ input: process.stdin })) {
  const { command, ...options } = JSON.parse(line);
  let answer;
  try {
    answer = { result: await commands[command](options) };
  } catch (error) {
    answer = { error: String(error.stack || error) };
  }
  process.stdout.write(JSON.stringify(answer) + "\n");
}
for (const browser of browsers.values()) {
  await browser.close();
}
