// SPDX-License-Identifier: MIT
// What the page says while it is not live yet and when it cannot run, and
// the keys typed before the console is live.  A classic script, since it
// must run where the modules cannot (a file: URL, a module missing or sent
// with the wrong type, a browser without modules), and a file of its own,
// since a strict host's Content-Security-Policy runs no inline script.
// Written for old browsers too, which should still say why they cannot run
// the page.
(function () {
  "use strict";

  var root = document.documentElement;
  var message = document.getElementById("message");
  var status = document.getElementById("status");

  // The page's own files, in the order a sentence names them.
  var STYLESHEETS = ["xterm.css", "page.css"];
  var MODULES = [
    "main.mjs",
    "console.mjs",
    "screen.mjs",
    "terminal_options.mjs",
    "wasi.mjs",
    "xterm.mjs",
  ];
  var MODULE = "ghtitle.wasm";
  // How long a load may take before the page says what it still waits for:
  // the whole page is about 110 KiB, some seconds on the slowest mobile
  // networks.
  var LATE_MS = 20000;

  // The types under which a browser runs a module.
  var JAVASCRIPT =
    /^(application|text)\/(x-)?(ecma|java)script$|^text\/(javascript1\.[0-5]|jscript|livescript)$/;

  var loading = function () {
    return root.dataset.state === "loading";
  };

  // The state and the sentence at once, so that whoever sees the state sees
  // the sentence too.  The prompt goes, so that a failed page does not look
  // like one that waits for Enter: it is the drawn screen's last row that
  // is not blank.  Set on the element itself, which holds without the
  // style sheets.
  var failed = function (sentence) {
    message.textContent = sentence;
    message.hidden = false;
    root.dataset.state = "failed";
    var rows = document.getElementById("drawn").children;
    for (var row = rows.length - 1; row >= 0; row--) {
      if (rows[row].textContent.trim() !== "") {
        rows[row].style.visibility = "hidden";
        break;
      }
    }
  };
  window.ghtitleFailed = failed;

  // Why a file of the page did not load, which no error event says: the
  // host's answer to asking for it again, or null when it answers well.
  var diagnosed = function (name, types, kind) {
    return fetch(name, { cache: "no-store" }).then(
      function (response) {
        var type = (response.headers.get("Content-Type") || "").split(";")[0].trim();
        if (response.status === 404 || response.status === 410) {
          return (
            name +
            " is missing: the host answered " +
            response.status +
            " " +
            response.statusText +
            ". Put it back beside index.html, as it came in the zip, and reload the page."
          );
        }
        if (!response.ok) {
          return (
            name +
            " could not be loaded: the host answered " +
            response.status +
            " " +
            response.statusText +
            ". Reload the page to try again."
          );
        }
        if (!types.test(type.toLowerCase())) {
          return (
            name +
            " was sent as " +
            (type || "no type") +
            ", which browsers refuse for " +
            kind +
            ". Serve it as " +
            (kind === "a style sheet" ? "text/css" : "JavaScript (text/javascript)") +
            " and reload the page."
          );
        }
        return null;
      },
      function (error) {
        return (
          name + " could not be fetched (" + error.message + "). Reload the page to try again."
        );
      },
    );
  };

  // The first file of names that the host does not serve well, said.
  var diagnose = function (names, types, kind, otherwise) {
    var next = function (index) {
      if (index === names.length) return failed(otherwise);
      diagnosed(names[index], types, kind).then(function (sentence) {
        if (sentence) failed(sentence);
        else next(index + 1);
      });
    };
    next(0);
  };

  var moduleFailed = function () {
    if (location.protocol === "file:") {
      return failed(
        "This browser does not run the page\u2019s modules from a file opened in it. " +
          "Serve its folder over HTTP, for example with " +
          "\u201cpython3 -m http.server\u201d run in it, " +
          "and open http://localhost:8000/ instead.",
      );
    }
    diagnose(
      MODULES,
      JAVASCRIPT,
      "a module",
      "The page\u2019s script could not be loaded. " +
        "Serve the folder as it came, with .mjs files sent as JavaScript " +
        "(text/javascript), and reload the page.",
    );
  };

  // Keys typed while the page is not live, which main.mjs hands to the
  // console once it is, for the run's read: as xterm.js would send them,
  // for the keys the console's line discipline takes.  A key meant for a
  // control, or the copy of a selection, is left alone.
  var ahead = [];
  var typed = function (event) {
    var focus = document.activeElement;
    if (!loading() || (focus && focus !== document.body)) return;
    if (event.isComposing || event.altKey || event.metaKey) return;
    var key = event.key;
    var data = null;
    if (event.ctrlKey) {
      var letter = key.toLowerCase();
      if (letter === "c" && String(getSelection()) === "") data = "\x03";
      else if (letter === "d") data = "\x04";
    } else if (key === "Enter") {
      data = "\r";
    } else if (key === "Backspace") {
      data = "\x7f";
    } else if (key.length === 1) {
      data = key;
    }
    if (data !== null) {
      ahead.push(data);
      event.preventDefault();
    }
  };
  document.addEventListener("keydown", typed);
  window.ghtitleTypedAhead = function () {
    document.removeEventListener("keydown", typed);
    return ahead.splice(0).join("");
  };

  // Not live yet, on the page and to screen readers, and after a generous
  // time what the page still waits for; both go once the state changes.
  var late = null;
  var lateSentence = false;
  var pending = function () {
    var arrived = {};
    performance.getEntriesByType("resource").forEach(function (entry) {
      arrived[entry.name] = true;
    });
    return STYLESHEETS.concat(MODULES, [MODULE]).filter(function (name) {
      return !arrived[new URL(name, location.href).href];
    });
  };
  var settled = function () {
    if (loading()) return;
    clearTimeout(late);
    status.textContent = "";
    document.removeEventListener("keydown", typed);
    window.removeEventListener("error", damaged);
    if (lateSentence && root.dataset.state !== "failed") {
      message.hidden = true;
      message.textContent = "";
    }
    lateSentence = false;
  };
  new MutationObserver(settled).observe(root, { attributeFilter: ["data-state"] });

  // A browser without modules, a module that did not load, a style sheet
  // that did not load: each the page cannot run without.
  if (!("noModule" in HTMLScriptElement.prototype)) {
    return failed("This browser cannot run the page\u2019s script: open it in a current browser.");
  }
  document.querySelector('script[type="module"]').addEventListener("error", moduleFailed);
  // A file of the page that arrived damaged: an error in one of its own
  // scripts while it loads, as a module that does not parse.
  var damaged = function (event) {
    var name = String(event.filename || "")
      .split(/[?#]/)[0]
      .split("/")
      .pop();
    if (!loading() || MODULES.indexOf(name) < 0) return;
    failed(
      name +
        " did not run (" +
        event.message +
        "): it may have arrived damaged. " +
        "Put it back beside index.html, as it came in the zip, and reload the page.",
    );
  };
  window.addEventListener("error", damaged);
  // A style sheet that did not load is empty, or not there at all.  A
  // deferred script runs once the style sheets are done, as a rule; one
  // that resource timing says is still on its way is judged once it has
  // come, so that a slow one is not taken for a missing one.
  var unloaded = function (link) {
    try {
      return !link.sheet || link.sheet.cssRules.length === 0;
    } catch (error) {
      // Its rules hidden from the page, as from a file: URL: it is there.
      return false;
    }
  };
  var sheetFailed = function (link) {
    var name = link.getAttribute("href");
    root.dataset.state = "failed";
    diagnose(
      [name],
      /^text\/css$/,
      "a style sheet",
      name + " could not be loaded. Reload the page to try again.",
    );
  };
  Array.prototype.forEach.call(
    document.querySelectorAll('link[rel="stylesheet"]'),
    function (link) {
      if (!unloaded(link)) return;
      if (performance.getEntriesByName(link.href).length > 0) return sheetFailed(link);
      link.addEventListener("load", function () {
        if (unloaded(link)) sheetFailed(link);
      });
      link.addEventListener("error", function () {
        sheetFailed(link);
      });
    },
  );
  if (!loading()) return;
  status.textContent = "Loading\u2026 keys typed now are kept for the prompt.";
  late = setTimeout(function () {
    if (!loading()) return;
    var waited = pending();
    lateSentence = true;
    var after = "The page has not started after " + LATE_MS / 1000 + " seconds";
    message.textContent =
      waited.length > 0
        ? after +
          ": it still waits for " +
          waited.join(", ") +
          ". The network may be slow or the host may not be sending them; " +
          "the page starts once they arrive, or reload it to try again."
        : after +
          ", although its files have arrived. " +
          "Put the folder back as it came in the zip and reload the page.";
    message.hidden = false;
  }, LATE_MS);
})();
