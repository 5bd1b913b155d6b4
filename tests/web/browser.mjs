// SPDX-License-Identifier: MIT
// Drives the page in a headless Debian browser for the Python tests: one
// JSON command a line on standard input, one JSON answer a line on
// standard output.
// Usage: node browser.mjs chromium|firefox|webkit BASE_URL EXECUTABLE TIMEOUT_SECONDS
// with the browser's executable as tests/lib/browser.py found it.
import { createInterface } from "node:readline";
import puppeteer from "puppeteer-core";
import * as webkit from "./webdriver_page.mjs";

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

const commands = {
  async open({ query = "", reducedMotion = false, path = "index.html", timing = false }) {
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
    await page.goto(base + path + query);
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
  async press({ key, control = false }) {
    if (control) await page.keyboard.down("Control");
    await page.keyboard.press(key);
    if (control) await page.keyboard.up("Control");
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
  async timing() {
    await page.waitForFunction(() => window.shownAt !== undefined, { polling: 5 });
    return page.evaluate(() => window.shownAt);
  },
  async problems() {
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
