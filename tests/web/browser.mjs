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

// Reduced motion is a setting of the whole browser in Firefox, whose
// WebDriver BiDi cannot emulate media features, so a page that asks for it
// gets a browser of its own, started with that setting.
const launchPuppeteer = (reducedMotion) =>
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
    extraPrefsFirefox: reducedMotion ? { "ui.prefersReducedMotion": 1 } : {},
    // Room for the whole console in the pictures.
    defaultViewport: { width: 800, height: 600 },
  });
// WebKitGTK over WebDriver, with the same viewport and its own reduced motion.
const launch = (reducedMotion) =>
  kind === "webkit"
    ? webkit.launch({
        executablePath: executable,
        timeout: Number(timeout) * 1000,
        reducedMotion,
        defaultViewport: { width: 800, height: 600 },
      })
    : launchPuppeteer(reducedMotion);
const browsers = new Map();

let page = null;
const problems = [];

const state = () => page.evaluate(() => ({ ...document.documentElement.dataset }));

// The cells of the screen drawn into index.html, as screen() gives the
// console's: [character, attributes] each.
const drawnRows = () =>
  page.evaluate(() =>
    Array.from(document.getElementById("drawn").children, (row) =>
      Array.from(row.children).flatMap((span) => {
        const attributes = ["underline", "blinking", "reverse"]
          .filter((name) => span.classList.contains(name))
          .map((name) => (name === "blinking" ? "blink" : name));
        // A copy for each cell: WebDriver BiDi sends an object met twice as null.
        return Array.from(span.textContent, (character) => [character, [...attributes]]);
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
    if (!browsers.has(reducedMotion)) {
      browsers.set(reducedMotion, await launch(reducedMotion));
    }
    page = await browsers.get(reducedMotion).newPage();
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
  async shot({ row, path, uncovered = false }) {
    // One row of the screen, or all of the console; uncovered, with no
    // blink bar over it, as the blink's visible phase should show it.
    const clip = await page.evaluate(
      (row, uncovered) => {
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
        return { x: box.x, y: box.y, width: box.width, height: box.height };
      },
      row,
      uncovered,
    );
    const picture = await page.screenshot({ clip, path, encoding: path ? "binary" : "base64" });
    if (uncovered) {
      await page.evaluate(() => document.getElementById("uncovered").remove());
    }
    return { picture: path ? null : picture };
  },
  // What a visitor sees whether or not any script ran: the state, the
  // message and whether it is on screen, the drawn screen and whether it
  // shows.
  async shown() {
    const shown = await page.evaluate(() => {
      const visible = (element) => {
        if (!element || element.checkVisibility?.({ visibilityProperty: true }) === false) {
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
        heading: document.querySelector("h1")?.textContent ?? null,
        description: document.querySelector('meta[name="description"]')?.content ?? null,
      };
    });
    return { ...shown, drawn: await drawnRows() };
  },
  // The noscript element's text as the page shows it, which a page with
  // its scripts off cannot be asked for: read from the screen's
  // accessibility tree instead (Chromium only).
  async accessibleTexts() {
    const texts = [];
    const walk = (node) => {
      if (node.name) texts.push(node.name);
      (node.children ?? []).forEach(walk);
    };
    walk(await page.accessibility.snapshot());
    return texts;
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
      };
    });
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
