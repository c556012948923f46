// Opens the review page that `quillbox --html` writes in Debian's chromium
// and checks what a person sees and does there. Run by ctest with
// QUILLBOX_BINARY (the command) and QUILLBOX_SOURCE_DIR (for sample/).
import { execFileSync, spawnSync } from "node:child_process";
import { createServer } from "node:http";
import { copyFileSync, cpSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { delimiter, dirname, join } from "node:path";
import { pathToFileURL } from "node:url";
import { after, before, test } from "node:test";
import assert from "node:assert/strict";

// ctest counts this exit status as a skipped test.
const SKIP = 77;

function onPath(program) {
  for (const folder of (process.env.PATH || "").split(delimiter)) {
    const candidate = join(folder, program);
    if (folder && existsSync(candidate)) return candidate;
  }
  return null;
}

const chromiumPath = onPath("chromium");
if (!chromiumPath) {
  console.log("SKIP: no chromium on the PATH, so the review page's browser tests cannot run; scripts/setup.sh installs Debian's chromium");
  process.exit(SKIP);
}
let chromium;
try {
  ({ chromium } = await import("playwright-core"));
} catch (error) {
  if (error.code !== "ERR_MODULE_NOT_FOUND") throw error;
  console.log("SKIP: playwright-core is not installed in page/tests/node_modules, so the review page's browser tests cannot run; scripts/setup.sh installs it (npm ci)");
  process.exit(SKIP);
}

const binary = process.env.QUILLBOX_BINARY;
const source = process.env.QUILLBOX_SOURCE_DIR;
assert.ok(binary && source, "QUILLBOX_BINARY and QUILLBOX_SOURCE_DIR must be set");

const XSS = "<img src=x onerror=alert(1)>";
const LABELS = `dog|cat|${XSS}`;
const MESSAGES = {
  "draw labels": "marked",
  "missing xml.": "missing",
  "does not contain any labels to draw.": "nolabels",
};

function objectXml(label, [xmin, ymin, xmax, ymax]) {
  const text = label.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;");
  return `<object><name>${text}</name><bndbox><xmin>${xmin}</xmin><ymin>${ymin}</ymin>` +
    `<xmax>${xmax}</xmax><ymax>${ymax}</ymax></bndbox></object>`;
}

// A dataset of the sample's pictures under many names: a few chosen ones,
// then enough plain ones that the grid must scroll.
function makeDataset(root) {
  mkdirSync(join(root, "JPEGImages"), { recursive: true });
  mkdirSync(join(root, "Annotations"));
  const pictures = ["park", "yard", "street", "sofa"].map((p) => join(source, "sample/JPEGImages", `${p}.jpg`));
  const entries = [
    ["park", [["dog", [40, 80, 160, 180]], ["person", [180, 40, 280, 220]]]],
    ["street", [["car", [30, 110, 230, 200]]]],
    ["unlabelled", null],
    ["a b#c%d'e", [["dog", [10, 10, 100, 100]]]],
    ["café", [["cat", [60, 100, 210, 190]]]],
    ["xss", [[XSS, [20, 30, 200, 150]]]],
  ];
  for (let k = 0; k < 240; ++k) {
    const name = `pic_${String(k).padStart(3, "0")}`;
    if (k % 3 === 0) entries.push([name, null]);
    else if (k % 3 === 1) entries.push([name, [["bird", [5, 5, 50, 50]]]]);
    else entries.push([name, [[k % 2 ? "dog" : "cat", [40, 40, 200, 200]]]]);
  }
  // All but park's annotation give the picture's size, so that the check
  // finds something in park and in the pictures without annotation only.
  const size = "<size><width>320</width><height>240</height><depth>3</depth></size>";
  entries.forEach(([name, objects], k) => {
    copyFileSync(pictures[k % pictures.length], join(root, "JPEGImages", `${name}.jpg`));
    if (objects) {
      writeFileSync(join(root, "Annotations", `${name}.xml`),
        `<annotation>${name === "park" ? "" : size}${objects.map(([label, box]) => objectXml(label, box)).join("")}</annotation>`);
    }
  });
  writeFileSync(join(root, "Annotations", "ghost.xml"), `<annotation>${size}</annotation>`);
}

// The lines of `quillbox --check` for each picture name.
function checkFindings(root) {
  const run = spawnSync(binary, ["--check", root], { encoding: "utf8" });
  assert.equal(run.status, 3, run.stderr);
  const byName = new Map();
  for (const line of run.stdout.split("\n\n")[0].split("\n")) {
    const file = line.slice(0, line.indexOf(":"));
    const name = file.slice(file.lastIndexOf("/") + 1, file.lastIndexOf("."));
    byName.set(name, [...(byName.get(name) || []), line]);
  }
  return byName;
}

// The entries in listing order, as the command printed them.
function listing(stdout, names) {
  const entries = [];
  for (const line of stdout.split("\n")) {
    const match = /^(\d+)\/(\d+) /.exec(line);
    if (!match) continue;
    const rest = line.slice(match[0].length);
    const message = Object.keys(MESSAGES).find((m) => rest.endsWith(` ${m}`));
    const name = names.find((n) => rest.startsWith(n) && rest.slice(n.length, -message.length - 1).trim() === "");
    entries.push({ name, line, kind: MESSAGES[message] });
  }
  return entries;
}

function runQuillbox(root, args) {
  const run = spawnSync(binary, ["--html", "-j", "4", root, ...args], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

let work;
let root;
let browser;
let entries;
let findings;
let pageUrl;
let bareUrl;
let rtlUrl;

// Right-to-left names and labels, and U+202E (right-to-left override).
const RLO = "\u202e";
const HEBREW_LABEL = "עברית";
const HEBREW_NAME = "תמונה";
const RLO_NAME = `x${RLO}cod.exe`;
const RLO_LABEL = `${RLO}dog`;

before(async () => {
  work = mkdtempSync(join(tmpdir(), "quillbox-page-test-"));
  root = join(work, "voc");
  makeDataset(root);
  const names = execFileSync("ls", ["-1", join(root, "JPEGImages")], { encoding: "utf8" })
    .split("\n").filter(Boolean).map((n) => n.slice(0, -4));
  entries = listing(runQuillbox(root, [LABELS]), names);
  assert.equal(entries.length, 246);
  findings = checkFindings(root);
  assert.equal(findings.get("park").length, 1);
  assert.equal(findings.get("ghost").length, 1);
  pageUrl = pathToFileURL(join(root, "label", "index.html")).href;

  // The same pictures without notice copies.
  const bare = join(work, "bare");
  mkdirSync(join(bare, "JPEGImages"), { recursive: true });
  mkdirSync(join(bare, "Annotations"));
  copyFileSync(join(root, "JPEGImages", "park.jpg"), join(bare, "JPEGImages", "park.jpg"));
  copyFileSync(join(root, "JPEGImages", "unlabelled.jpg"), join(bare, "JPEGImages", "unlabelled.jpg"));
  copyFileSync(join(root, "Annotations", "park.xml"), join(bare, "Annotations", "park.xml"));
  runQuillbox(bare, [LABELS, "1", ""]);
  bareUrl = pathToFileURL(join(bare, "label", "index.html")).href;

  const rtl = join(work, "נתונים");
  mkdirSync(join(rtl, "JPEGImages"), { recursive: true });
  mkdirSync(join(rtl, "Annotations"));
  for (const [name, label] of [[HEBREW_NAME, HEBREW_LABEL], [RLO_NAME, RLO_LABEL]]) {
    copyFileSync(join(root, "JPEGImages", "park.jpg"), join(rtl, "JPEGImages", `${name}.jpg`));
    writeFileSync(join(rtl, "Annotations", `${name}.xml`), `<annotation>${objectXml(label, [73, 53, 183, 163])}</annotation>`);
  }
  runQuillbox(rtl, [`${HEBREW_LABEL}|${RLO_LABEL}`]);
  rtlUrl = pathToFileURL(join(rtl, "label", "index.html")).href;

  browser = await chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    // Nothing of the browser's own may reach for a network.
    args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
  });
});

after(async () => {
  await browser?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

// A fresh page that records what must never happen: a console error, an
// uncaught exception, a dialog (an injected alert) or a request for
// anything but a local file.
async function openPage(url, viewport = { width: 1000, height: 700 }, options = {}) {
  const context = await browser.newContext({ viewport, ...options });
  const page = await context.newPage();
  const problems = [];
  page.on("console", (message) => {
    if (message.type() === "error") problems.push(`console: ${message.text()}`);
  });
  page.on("pageerror", (error) => problems.push(`exception: ${error.message}`));
  page.on("dialog", (dialog) => {
    problems.push(`dialog: ${dialog.message()}`);
    dialog.dismiss();
  });
  context.on("request", (request) => {
    if (!request.url().startsWith("file://")) problems.push(`request: ${request.url()}`);
  });
  await page.goto(url);
  await page.waitForSelector(".tile");
  return { page, problems, close: () => context.close() };
}

// The name of the picture that a page's address opens, or "".
function openInAddress(url) {
  const hash = new URL(url).hash.slice(1);
  const open = hash.includes("=") ? (new URLSearchParams(hash).get("open") ?? "") : hash;
  return decodeURIComponent(open);
}

// A written page with `json` in its data block instead of the run's data.
function withData(html, json) {
  const open = '<script type="application/json" id="data">';
  const start = html.indexOf(open) + open.length;
  assert.ok(start >= open.length && !json.includes("<"));
  return html.slice(0, start) + json + html.slice(html.indexOf("</script>", start));
}

async function settle(page) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
}

// The names of the tiles in the DOM, in grid order.
function tileNames(page) {
  return page.$$eval(".tile", (tiles) =>
    tiles.map((t) => [Number(t.dataset.index), t.querySelector(".name").textContent])
      .sort((a, b) => a[0] - b[0]).map((pair) => pair[1]));
}

test("the grid shows the counts, the label chips and loaded thumbnails of the rows in view only", async () => {
  const { page, problems, close } = await openPage(pageUrl);
  const count = (kind) => entries.filter((e) => e.kind === kind).length;
  assert.deepEqual(await page.$$eval("#counts span", (spans) => spans.map((s) => s.textContent)),
    [`${entries.length} pictures`, `${count("marked")} marked`, `${count("missing")} missing xml`, `${count("nolabels")} no labels`]);
  assert.deepEqual([count("marked"), count("missing"), count("nolabels")], [84, 81, 81]);
  // Every picture without annotation and park have a finding; ghost.xml has
  // no picture.
  const flagged = entries.filter((e) => findings.has(e.name));
  const lines = flagged.reduce((sum, e) => sum + findings.get(e.name).length, 0);
  assert.ok(flagged.length >= 82);
  assert.equal((await page.textContent("#findings-summary")).split("list")[0],
    `findings: ${lines} in ${flagged.length} pictures, 1 annotation without picture `);
  // Each chip counts objects, and the pictures they are in.
  const chips = await page.$$eval(".chip", (all) => all.map((c) => [c.querySelector(".text").textContent, c.querySelector(".n").textContent, c.querySelector(".p").textContent, c.className]));
  assert.deepEqual(chips, [
    ["dog", String(1 + 1 + 40), "in 42", "chip chosen"],
    ["cat", String(1 + 40), "in 41", "chip chosen"],
    [XSS, "1", "in 1", "chip chosen"],
    ["bird", "80", "in 80", "chip other"],
    ["car", "1", "in 1", "chip other"],
    ["person", "1", "in 1", "chip other"],
  ]);
  // Each tile names its labels with their counts.
  assert.equal(await page.textContent('.tile:has-text("park") .labels'), "2 boxes: \u2068dog\u2069 1, \u2068person\u2069 1");

  await page.waitForFunction(() => [...document.querySelectorAll(".tile img")].every((img) => img.complete));
  const thumbs = await page.$$eval(".tile img", (imgs) => imgs.map((img) => [img.naturalWidth, decodeURIComponent(img.src.split("/.thumbs/")[1])]));
  const shownNames = await tileNames(page);
  assert.ok(shownNames.length >= 8 && shownNames.length < 60, `${shownNames.length} tiles in the DOM`);
  assert.deepEqual(shownNames, entries.slice(0, shownNames.length).map((e) => e.name));
  assert.ok(thumbs.length === shownNames.length);
  for (const [width, file] of thumbs) assert.equal(width, 320, file);
  const bare = shownNames.find((n) => n === "unlabelled" || (/^pic_\d+$/.test(n) && Number(n.slice(4)) % 3 === 0));
  assert.equal(await page.textContent(`.tile:has-text("${bare}") .labels`), "no boxes");

  // Scrolled to the end, the last entries replace the first.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  await settle(page);
  const lastNames = await tileNames(page);
  assert.equal(lastNames.at(-1), entries.at(-1).name);
  assert.ok(!lastNames.includes(entries[0].name));
  assert.deepEqual(problems, []);
  await close();
});

test("each filter and the search show exactly the matching entries", async () => {
  const { page, problems, close } = await openPage(pageUrl, { width: 1800, height: 8000 });
  const expectShown = async (expected, what) => {
    await settle(page);
    assert.deepEqual(await tileNames(page), expected.map((e) => e.name), what);
    const total = entries.length;
    assert.equal(await page.textContent("#shown"), expected.length === total ? `${total} shown` : `${expected.length} of ${total} shown`, what);
  };
  for (const kind of ["marked", "missing", "nolabels"]) {
    await page.selectOption("#outcome", kind);
    await expectShown(entries.filter((e) => e.kind === kind), kind);
  }
  await page.selectOption("#outcome", "findings");
  await expectShown(entries.filter((e) => findings.has(e.name)), "has findings");
  await page.selectOption("#outcome", "all");
  await expectShown(entries, "all");

  // A chip filters on its label, a second click lifts the filter; the
  // label menu does the same.
  const withLabel = (names) => entries.filter((e) => names.includes(e.name));
  const dogs = entries.filter((e) => e.name === "park" || e.name === "a b#c%d'e" || (/^pic_/.test(e.name) && Number(e.name.slice(4)) % 3 === 2 && Number(e.name.slice(4)) % 2 === 1));
  await page.click('.chip:has-text("dog")');
  await expectShown(dogs, "chip dog");
  assert.equal(await page.getAttribute('.chip:has-text("dog")', "aria-pressed"), "true");
  await page.click('.chip:has-text("dog")');
  await expectShown(entries, "chip dog again");
  await page.selectOption("#label", { label: `\u2068${XSS}\u2069 (1 in 1)` });
  await expectShown(withLabel(["xss"]), "label menu");

  // Filters combine; the search finds a part of a name, in any case.
  await page.selectOption("#label", "");
  await page.selectOption("#outcome", "marked");
  await page.fill("#search", "PIC_1");
  await expectShown(entries.filter((e) => e.kind === "marked" && e.name.startsWith("pic_1")), "marked and pic_1");
  await page.selectOption("#outcome", "all");
  await page.fill("#search", "#c%");
  await expectShown(withLabel(["a b#c%d'e"]), "search with signs");
  await page.fill("#search", "fé");
  await expectShown(withLabel(["café"]), "search past ASCII");
  await page.fill("#search", "no such name");
  await expectShown([], "no match");
  assert.deepEqual(problems, []);
  await close();
});

test("the viewer opens by click or Enter, moves with the arrows within the filter, closes with Esc, and its link reopens it", async () => {
  const { page, problems, close } = await openPage(pageUrl);
  const viewerShows = async (entry) => {
    await page.waitForFunction(() => {
      const img = document.getElementById("viewer-img");
      return img.hidden || (img.complete && img.naturalWidth > 0);
    });
    assert.equal(await page.isVisible("#viewer"), true);
    assert.equal(await page.textContent("#viewer-name"), entry.name);
    assert.equal(await page.textContent("#viewer-line"), entry.line);
    assert.equal(openInAddress(page.url()), entry.name);
  };

  await page.click(`.tile[data-index="0"]`);
  await viewerShows(entries[0]);
  const prefix = { marked: "", missing: "missing_xml-", nolabels: "no_labels-" }[entries[0].kind];
  assert.equal(decodeURIComponent((await page.getAttribute("#viewer-img", "src"))), `${prefix}${entries[0].name}.jpg`);
  await page.keyboard.press("ArrowRight");
  await viewerShows(entries[1]);
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowLeft");
  await viewerShows(entries[1]);
  await page.keyboard.press("Escape");
  assert.equal(await page.isVisible("#viewer"), false);
  assert.equal(new URL(page.url()).hash, "");
  // Focus is back on the tile, so the keyboard goes on from there.
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), "1");
  await page.keyboard.press("Enter");
  await viewerShows(entries[1]);
  await page.keyboard.press("Escape");

  // Within a filter the arrows skip the entries outside it.
  await page.selectOption("#outcome", "nolabels");
  const noLabels = entries.filter((e) => e.kind === "nolabels");
  await page.click(".tile");
  await viewerShows(noLabels[0]);
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("ArrowRight");
  await viewerShows(noLabels[2]);
  assert.equal(await page.textContent("#viewer-place"), `3 / ${noLabels.length}`);

  // A link names the picture: opened in a new page, it shows it again, a
  // name with '#', '%' and a space as well.
  for (const name of [noLabels[2].name, "a b#c%d'e", "café"]) {
    const entry = entries.find((e) => e.name === name);
    await page.goto(`${pageUrl}#${encodeURIComponent(name)}`);
    await page.reload();
    await viewerShows(entry);
  }
  const boxes = await page.$$eval("#viewer-boxes li", (items) => items.map((li) => li.textContent));
  assert.deepEqual(boxes, ["cat  (60, 100) – (210, 190)"]);
  assert.deepEqual(await page.$$eval("#viewer-findings li", (items) => items.map((li) => li.textContent)), ["none"]);
  await page.goto(`${pageUrl}#park`);
  await viewerShows(entries.find((e) => e.name === "park"));
  assert.deepEqual(await page.$$eval("#viewer-findings li", (items) => items.map((li) => li.textContent)), findings.get("park"));
  assert.deepEqual(problems, []);
  await close();
});

test("names and labels from the dataset are shown as text, never run as markup", async () => {
  const { page, problems, close } = await openPage(`${pageUrl}#xss`);
  await page.waitForSelector("#viewer:not([hidden])");
  assert.equal(await page.textContent("#viewer-boxes li .label"), XSS);
  assert.equal(await page.textContent('.chip.chosen:nth-of-type(3) .text'), XSS);
  // Only the page's own pictures exist: none made from the label.
  const sources = await page.$$eval("img", (imgs) => imgs.map((img) => img.getAttribute("src")).filter(Boolean));
  assert.ok(sources.every((src) => src.endsWith(".jpg")), sources.join(" "));
  assert.deepEqual(problems, []);
  await close();
});

test("the page's policy runs no code but its own, takes no markup from text and loads only its own kind of files: anything else tried is a violation", async () => {
  const { page, problems, close } = await openPage(pageUrl);
  const policy = await page.getAttribute('meta[http-equiv="Content-Security-Policy"]', "content");
  assert.ok(!policy.includes("unsafe") && !policy.includes("file:"), policy);
  assert.deepEqual(problems, []);
  const thrown = await page.evaluate(() => {
    const image = document.createElement("img");
    image.src = "data:image/gif;base64,R0lGODlhAQABAAAAACw=";
    document.body.append(image);
    document.body.setAttribute("style", "background: red");
    // Script from text, from elsewhere, and markup: trusted types refuse
    // each before script-src is asked.
    const errors = [];
    for (const attempt of [
      () => {
        const script = document.createElement("script");
        script.textContent = "globalThis.ran = true;";
        document.body.append(script);
      },
      () => {
        const script = document.createElement("script");
        script.src = "http://127.0.0.1:9/x.js";
        document.body.append(script);
      },
      () => {
        document.body.innerHTML = "<b>x</b>";
      },
    ]) {
      try {
        attempt();
        errors.push("none");
      } catch (error) {
        errors.push(`${error.name}: ${/Trusted\w+/.exec(error.message)?.[0] ?? ""}`);
      }
    }
    return { errors, ran: Boolean(globalThis.ran), style: document.body.style.background };
  });
  await settle(page);
  await page.waitForTimeout(200);
  assert.deepEqual(thrown, { errors: ["TypeError: TrustedScript", "TypeError: TrustedScriptURL", "TypeError: TrustedHTML"], ran: false, style: "" });
  const violations = (directive) => problems.filter((p) => p.startsWith("console:") && new RegExp(`directive:? ["']${directive} `).test(p)).length;
  assert.equal(violations("img-src"), 1, problems.join("\n"));
  assert.equal(violations("style-src"), 1, problems.join("\n"));
  assert.equal(problems.filter((p) => p.includes("requires 'Trusted")).length, 3, problems.join("\n"));
  assert.equal(problems.length, 5, problems.join("\n"));
  await close();
});

test("no script runs on the page but its own: not even a local file that its markup names", async () => {
  const html = readFileSync(join(root, "label", "index.html"), "utf8");
  const policy = /content="([^"]*)"/.exec(html.slice(html.indexOf("Content-Security-Policy")))[1];
  assert.match(policy, /(^|; )script-src 'sha256-[A-Za-z0-9+/]+=*';/);
  // The page as a tampered copy would have it: a script beside it, named
  // in its markup.
  const tampered = join(root, "label", "tampered.html");
  const script = join(root, "label", "tampered.js");
  writeFileSync(script, "globalThis.ran = true;\n");
  writeFileSync(tampered, html.replace("<body>", '<body><script src="tampered.js"></script>'));
  try {
    const { page, problems, close } = await openPage(pathToFileURL(tampered).href);
    assert.equal(await page.evaluate(() => Boolean(globalThis.ran)), false);
    assert.equal(await page.evaluate(() => globalThis.quillboxPage.names.length), entries.length);
    assert.ok(problems.length === 1 && /directive:? ["']script-src /.test(problems[0]), problems.join("\n"));
    await close();
  } finally {
    rmSync(tampered);
    rmSync(script);
  }
});

test("served over HTTP, the page shows pictures from its own folder and JPEGImages/ only", async () => {
  // The dataset's folder, served as it is on the disk.
  const server = createServer((request, response) => {
    const file = join(root, decodeURIComponent(new URL(request.url, "http://x").pathname));
    if (!file.startsWith(root) || !existsSync(file)) return response.writeHead(404).end();
    response.writeHead(200, { "Content-Type": file.endsWith(".html") ? "text/html; charset=utf-8" : "image/jpeg" });
    response.end(readFileSync(file));
  });
  await new Promise((done) => server.listen(0, "127.0.0.1", done));
  const origin = `http://127.0.0.1:${server.address().port}`;
  const elsewhere = join(root, "elsewhere.jpg");
  copyFileSync(join(root, "JPEGImages", "park.jpg"), elsewhere);
  try {
    const { page, problems, close } = await openPage(`${origin}/label/index.html`);
    await page.waitForFunction(() => [...document.querySelectorAll(".tile img")].every((img) => img.complete));
    assert.ok(await page.$$eval(".tile img", (imgs) => imgs.length > 0 && imgs.every((img) => img.naturalWidth > 0)));
    // The marked copy beside the page, and the original.
    await page.click('.tile:has-text("park")');
    await page.waitForFunction(() => document.getElementById("viewer-img").naturalWidth > 0);
    await page.keyboard.press("o");
    await page.waitForFunction(() => document.getElementById("viewer-img").getAttribute("src") === "../JPEGImages/park.jpg");
    await page.waitForFunction(() => document.getElementById("viewer-img").complete);
    assert.equal(await page.evaluate(() => document.getElementById("viewer-img").naturalWidth), 320);
    // A picture of the same server beside the dataset's folders is refused.
    const width = await page.evaluate(() => new Promise((done) => {
      const image = new Image();
      image.onload = image.onerror = () => done(image.naturalWidth);
      image.src = "../elsewhere.jpg";
    }));
    assert.equal(width, 0);
    const others = problems.filter((p) => !p.startsWith(`request: ${origin}/`));
    assert.ok(others.length === 1 && /elsewhere\.jpg.*directive:? ["']img-src /.test(others[0]), others.join("\n"));
    await close();
  } finally {
    rmSync(elsewhere);
    server.close();
  }
});

test("an entry without a written picture is a tile without thumbnail", async () => {
  const { page, problems, close } = await openPage(bareUrl);
  const tiles = await page.$$eval(".tile", (all) => all.map((t) => [t.querySelector(".name").textContent, !!t.querySelector("img"), t.querySelector(".blank")?.textContent ?? ""]));
  assert.deepEqual(tiles.sort(), [["park", true, ""], ["unlabelled", false, "no picture written"]]);
  await page.click('.tile:has-text("unlabelled")');
  assert.equal(await page.isVisible("#viewer-none"), true);
  assert.equal(await page.isVisible("#viewer-img"), false);
  assert.deepEqual(problems, []);
  await close();
});

test("tiles that scroll out of view are filled again for the entries that come in, each showing its own", async () => {
  // A copy of the page with some thumbnails gone.
  const copy = join(work, "reuse");
  cpSync(join(root, "label"), join(copy, "label"), { recursive: true });
  // The thumbnail of an entry is named as its written picture (NAME.jpg, or
  // with the notice's prefix).
  const thumbnails = readdirSync(join(root, "label", ".thumbs"));
  const thumbnailOf = (name) => thumbnails.find((file) => file === `${name}.jpg` || file.endsWith(`-${name}.jpg`)) ?? null;
  const gone = new Set(entries.filter((e, k) => thumbnailOf(e.name) && k % 9 === 4).map((e) => e.name));
  for (const name of gone) rmSync(join(copy, "label", ".thumbs", thumbnailOf(name)));
  const { page, problems, close } = await openPage(pathToFileURL(join(copy, "label", "index.html")).href, { width: 1300, height: 700 });
  const seen = new Set();
  const expectOwn = async (where) => {
    await settle(page);
    await page.waitForFunction(() => [...document.querySelectorAll(".tile img")].every((img) => img.complete));
    await settle(page);
    const tiles = await page.$$eval(".tile", (all) => all.map((t) => ({
      index: Number(t.dataset.index),
      name: t.querySelector(".name").textContent,
      title: t.title,
      thumbnail: t.querySelector("img") ? decodeURIComponent(t.querySelector("img").getAttribute("src").split(".thumbs/")[1]) : null,
      blank: t.querySelector(".blank")?.textContent ?? null,
      flag: t.querySelector(".flag") !== null,
      findingsTip: t.querySelector(".outcome").title !== "",
    })));
    assert.ok(tiles.length > 0, where);
    for (const tile of tiles) {
      const { name } = entries[tile.index];
      seen.add(tile.index);
      assert.equal(tile.name, name, where);
      assert.equal(tile.title, name, where);
      const blank = gone.has(name) ? "no thumbnail" : thumbnailOf(name) ? null : "no picture written";
      assert.deepEqual([tile.blank, tile.thumbnail], [blank, blank === null ? thumbnailOf(name) : null], `${where}: ${name}`);
      assert.deepEqual([tile.flag, tile.findingsTip], [findings.has(name), findings.has(name)], `${where}: ${name}`);
    }
  };
  await expectOwn("top");
  const height = await page.evaluate(() => document.documentElement.scrollHeight);
  for (let y = 350; y < height; y += 350) {
    await page.evaluate((to) => window.scrollTo(0, to), y);
    await expectOwn(`at ${y}`);
  }
  assert.equal(seen.size, entries.length);
  await page.evaluate(() => window.scrollTo(0, 0));
  await expectOwn("back at the top");
  assert.ok(gone.size > 10 && problems.every((p) => p.includes("ERR_FILE_NOT_FOUND")), problems.join("\n"));
  await close();
});

test("with --colors the chips, the box list and the label buttons show each label's colour as drawn; without, none", async () => {
  const colored = join(work, "colored");
  mkdirSync(join(colored, "JPEGImages"), { recursive: true });
  mkdirSync(join(colored, "Annotations"));
  copyFileSync(join(root, "JPEGImages", "park.jpg"), join(colored, "JPEGImages", "park.jpg"));
  copyFileSync(join(root, "Annotations", "park.xml"), join(colored, "Annotations", "park.xml"));
  writeFileSync(join(colored, "colors.txt"), "person #20c040\n");
  const run = spawnSync(binary, ["--html", "--colors", join(colored, "colors.txt"), colored, "dog"], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  const data = readFileSync(join(colored, "label", "index.html"), "utf8");
  const rgb = (hex) => `rgb(${[1, 3, 5].map((k) => parseInt(hex.slice(k, k + 2), 16)).join(", ")})`;
  const { page, problems, close } = await openPage(pathToFileURL(join(colored, "label", "index.html")).href);
  const { labels, colors } = await page.evaluate(() => globalThis.quillboxPage);
  assert.deepEqual(labels, ["dog", "person"]);
  assert.ok(data.includes('"colors":["#'));
  assert.equal(colors[1], "#20c040");
  const swatches = (selector) => page.$$eval(selector, (items) =>
    items.map((item) => [item.querySelector(".t").textContent, getComputedStyle(item.querySelector(".swatch")).backgroundColor]));
  // Neither red nor blue: the chips are in the page's ink.
  const chips = await page.$$eval(".chip", (all) => all.map((c) => [c.className, getComputedStyle(c).color]));
  assert.deepEqual(chips.map(([name]) => name), ["chip colored", "chip colored"]);
  assert.equal(chips[0][1], await page.evaluate(() => getComputedStyle(document.body).color));
  const expected = [["dog", rgb(colors[0])], ["person", rgb(colors[1])]];
  assert.deepEqual(await swatches(".chip"), expected);
  await page.click(".tile");
  assert.deepEqual(await swatches("#viewer-boxes li"), expected);
  assert.deepEqual(await swatches("#viewer-labels button"), expected);
  assert.deepEqual(problems, []);
  await close();

  const plain = await openPage(pageUrl);
  assert.equal(await plain.page.$$eval(".swatch", (all) => all.length), 0);
  assert.equal(await plain.page.evaluate(() => "colors" in globalThis.quillboxPage), false);
  await plain.page.click('.tile:has-text("park")');
  assert.deepEqual(await plain.page.$$eval("#viewer-boxes .label", (all) => all.map((l) => l.className)), ["label chosen t", "label other t"]);
  assert.deepEqual(plain.problems, []);
  await plain.close();
});

// The verdicts on the tiles in the DOM, by name.
function tileVerdicts(page) {
  return page.$$eval(".tile[data-verdict]", (tiles) =>
    Object.fromEntries(tiles.map((t) => [t.querySelector(".name").textContent, t.dataset.verdict])));
}

async function downloaded(page, click) {
  const [download] = await Promise.all([page.waitForEvent("download"), page.click(click)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

test("verdicts given by the keys and buttons stay over a reload, filter the grid, and go to another browser as JSON", async () => {
  const { page, problems, close } = await openPage(pageUrl);
  const name = (k) => entries[k].name;
  // On a focused tile, then in the viewer: keys 1, 2, 3, and a button.
  await page.focus('.tile[data-index="0"]');
  await page.keyboard.press("2");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("3");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Enter");
  await page.keyboard.press("1");
  await page.keyboard.press("ArrowRight");
  await page.click('#viewer-verdicts button:has-text("wrong")');
  assert.equal(await page.textContent("#viewer-verdict"), "wrong");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("3");
  await page.keyboard.press("0");
  assert.equal(await page.textContent("#viewer-verdict"), "");
  await page.keyboard.press("Escape");
  const given = { [name(0)]: "wrong", [name(1)]: "again", [name(2)]: "ok", [name(3)]: "wrong" };
  assert.deepEqual(await tileVerdicts(page), given);
  await page.reload();
  await page.waitForSelector(".tile");
  assert.deepEqual(await tileVerdicts(page), given);
  assert.equal(await page.evaluate(() => getComputedStyle(document.querySelector(".tile[data-verdict=again]"), "::after").content), '"look again"');
  await page.click('.tile[data-index="2"]');
  assert.equal(await page.getAttribute('#viewer-verdicts button[data-verdict="1"]', "aria-pressed"), "true");
  await page.keyboard.press("Escape");

  // The filter by verdict, and its counts; a verdict given under it takes
  // the picture out of the grid at once.
  await page.selectOption("#verdict", "wrong");
  await settle(page);
  assert.deepEqual(await tileNames(page), [name(0), name(3)]);
  assert.equal(await page.$eval('#verdict option[value="none"]', (o) => o.textContent), `none given (${entries.length - 4})`);
  await page.focus('.tile[data-index="3"]');
  await page.keyboard.press("1");
  await settle(page);
  assert.deepEqual(await tileNames(page), [name(0)]);
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), "0");

  // Another dataset's page, though it has a picture of the same name,
  // sees none of them.
  const other = await openPage(bareUrl);
  assert.deepEqual(await tileVerdicts(other.page), {});
  await other.close();

  // Exported as JSON and imported in a fresh browser, they are all there.
  const exported = await downloaded(page, "#export-verdicts");
  assert.equal(exported.name, "verdicts.json");
  const file = join(work, "verdicts.json");
  writeFileSync(file, exported.bytes);
  const fresh = await openPage(pageUrl);
  assert.deepEqual(await tileVerdicts(fresh.page), {});
  await fresh.page.setInputFiles("#import-verdicts", file);
  await fresh.page.waitForSelector(".tile[data-verdict]");
  assert.deepEqual(await tileVerdicts(fresh.page), { ...given, [name(3)]: "ok" });
  assert.equal(await fresh.page.textContent("#review-status"), "Imported 4 verdicts");
  writeFileSync(file, "{\"format\":\"other\"}");
  await fresh.page.setInputFiles("#import-verdicts", file);
  await fresh.page.waitForFunction(() => document.getElementById("review-status").textContent.startsWith("Cannot"));
  assert.equal(await fresh.page.textContent("#review-status"), "Cannot import verdicts.json: not a verdicts file of a quillbox review page");
  assert.deepEqual(problems.concat(fresh.problems), []);
  await fresh.close();
  await close();
});

test("Export ids gives an image set that --image-set reads, taking exactly the pictures shown", async () => {
  const { page, problems, close } = await openPage(pageUrl, undefined, { permissions: ["clipboard-read", "clipboard-write"] });
  await page.selectOption("#outcome", "marked");
  await page.fill("#search", "pic_0");
  await settle(page);
  const shownNames = entries.filter((e) => e.kind === "marked" && e.name.startsWith("pic_0")).map((e) => e.name);
  assert.ok(shownNames.length > 20);
  const exported = await downloaded(page, "#export-ids");
  assert.equal(exported.name, "shown.txt");
  assert.equal(exported.bytes.toString("utf8"), shownNames.map((n) => `${n}\n`).join(""));
  assert.equal(await page.textContent("#review-status"), `Exported ${shownNames.length} ids to shown.txt`);
  await page.click("#copy-ids");
  await page.waitForFunction(() => document.getElementById("review-status").textContent.startsWith("Copied"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), exported.bytes.toString("utf8"));

  // The run given that file takes those pictures and no other.
  const copy = join(work, "voc-again");
  cpSync(root, copy, { recursive: true });
  const set = join(work, "shown.txt");
  writeFileSync(set, exported.bytes);
  const run = spawnSync(binary, ["--image-set", set, copy, LABELS], { encoding: "utf8" });
  assert.equal(run.status, 0, run.stderr);
  const taken = listing(run.stdout, entries.map((e) => e.name)).map((e) => e.name);
  assert.deepEqual(taken, shownNames);

  // A name with white space cannot be an id: it is left out, and said so.
  await page.selectOption("#outcome", "all");
  await page.fill("#search", "#c");
  const left = await downloaded(page, "#export-ids");
  assert.equal(left.bytes.length, 0);
  assert.equal(await page.textContent("#review-status"), "Exported 0 ids; 1 name holds white space, which an image set cannot list to shown.txt");
  assert.deepEqual(problems, []);
  await close();
});

test("the address holds the filters and the open picture: Back closes the viewer, a reload or a copied link keeps the view", async () => {
  const { page, problems, close } = await openPage(pageUrl);
  const shownText = () => page.textContent("#shown");
  await page.selectOption("#outcome", "marked");
  await page.fill("#search", "PIC_1");
  await page.click('.chip:has-text("dog")');
  assert.equal(new URL(page.url()).hash, "#outcome=marked&label=dog&q=PIC_1");
  const filtered = await shownText();
  const names = await tileNames(page);
  assert.ok(names.length > 0 && names.length < 40, filtered);

  await page.reload();
  await page.waitForSelector(".tile");
  assert.equal(await shownText(), filtered);
  assert.deepEqual(await tileNames(page), names);
  assert.deepEqual([await page.inputValue("#outcome"), await page.inputValue("#search"), await page.getAttribute('.chip:has-text("dog")', "aria-pressed")],
    ["marked", "PIC_1", "true"]);

  // Opened from the grid, the viewer is one step of the history.
  await page.click(".tile");
  assert.equal(await page.isVisible("#viewer"), true);
  assert.equal(openInAddress(page.url()), names[0]);
  // Tab and Shift+Tab stay within it.
  for (const key of ["Tab", "Shift+Tab"]) {
    for (let k = 0; k < 14; ++k) {
      await page.keyboard.press(key);
      assert.equal(await page.evaluate(() => document.getElementById("viewer").contains(document.activeElement)), true, `${key} ${k}`);
    }
  }
  await page.goBack();
  await page.waitForSelector("#viewer", { state: "hidden" });
  assert.equal(new URL(page.url()).hash, "#outcome=marked&label=dog&q=PIC_1");
  assert.equal(await shownText(), filtered);
  // Esc takes that step back too, so Forward opens the picture again.
  await page.keyboard.press("Enter");
  await page.keyboard.press("ArrowRight");
  await page.keyboard.press("Escape");
  await page.waitForFunction(() => !location.hash.includes("open="));
  await page.goForward();
  await page.waitForSelector("#viewer:not([hidden])");
  assert.equal(await page.textContent("#viewer-name"), names[1]);

  // A copied link opens the same view in another browser.
  const link = page.url();
  const other = await openPage(link);
  await other.page.waitForSelector("#viewer:not([hidden])");
  assert.equal(await other.page.textContent("#viewer-name"), names[1]);
  assert.equal(await other.page.textContent("#shown"), filtered);
  assert.equal(await other.page.textContent("#viewer-place"), `2 / ${filtered.split(" ")[0]}`);
  // Closed there, where it opened with the page, the view stays on it.
  await other.page.keyboard.press("Escape");
  assert.equal(new URL(other.page.url()).hash, "#outcome=marked&label=dog&q=PIC_1");
  assert.deepEqual(problems.concat(other.problems), []);
  await other.close();
  await close();
});

// The left and right edges on screen of the first `needle` in the text of
// the element that `selector` picks.
async function textEdges(page, selector, needle) {
  return page.$eval(selector, (root, needle) => {
    const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const at = node.data.indexOf(needle);
      if (at < 0) continue;
      const range = document.createRange();
      range.setStart(node, at);
      range.setEnd(node, at + needle.length);
      const rect = range.getBoundingClientRect();
      return [rect.left, rect.right];
    }
    throw new Error(`no ${needle}`);
  }, needle);
}

test("right-to-left names and labels, and U+202E, do not reorder the text around them", async () => {
  const { page, problems, close } = await openPage(`${rtlUrl}#${encodeURIComponent(HEBREW_NAME)}`);
  await page.waitForSelector("#viewer:not([hidden])");
  // The box reads label, then (xmin, ymin) – (xmax, ymax), left to right.
  const item = "#viewer-boxes li";
  const [, labelRight] = await textEdges(page, item, HEBREW_LABEL);
  const at = [];
  for (const needle of ["(73", "53)", "(183", "163)"]) at.push((await textEdges(page, item, needle))[0]);
  assert.ok(labelRight <= at[0], `${labelRight} ${at}`);
  assert.deepEqual([...at].sort((a, b) => a - b), at);
  assert.equal(await page.textContent(item), `${HEBREW_LABEL}  (73, 53) – (183, 163)`);
  // The console line keeps its message after the name.
  const [, nameRight] = await textEdges(page, "#viewer-line", HEBREW_NAME);
  assert.ok(nameRight <= (await textEdges(page, "#viewer-line", "draw labels"))[0]);

  await page.keyboard.press("ArrowRight");
  assert.equal(await page.textContent("#viewer-name"), RLO_NAME);
  const [, overrideRight] = await textEdges(page, "#viewer-line", RLO_NAME);
  assert.ok(overrideRight <= (await textEdges(page, "#viewer-line", "draw labels"))[0]);
  const [, boxLabelRight] = await textEdges(page, item, RLO_LABEL);
  assert.ok(boxLabelRight <= (await textEdges(page, item, "(73"))[0]);
  await page.keyboard.press("Escape");

  // A chip reads its label, then its count; the dataset's name stands
  // after the title.
  const chip = `.chip:has(.text:text-is("${RLO_LABEL}"))`;
  const [, chipTextRight] = await textEdges(page, `${chip} .text`, RLO_LABEL);
  assert.ok(chipTextRight <= (await textEdges(page, `${chip} .n`, "1"))[0]);
  const [, titleRight] = await textEdges(page, "h1", "quillbox review");
  assert.ok(titleRight <= (await textEdges(page, "#dataset", "נתונים"))[0]);
  assert.deepEqual(problems, []);
  await close();
});

test("the viewer zooms to 400% and back, pans by dragging, shows the original, and outlines a box chosen in the list", async () => {
  const { page, problems, close } = await openPage(`${pageUrl}#park`, { width: 1100, height: 700 });
  const loaded = () => page.waitForFunction(() => {
    const img = document.getElementById("viewer-img");
    return img.complete && img.naturalWidth > 0 && !document.getElementById("viewer-stage").hidden;
  });
  await loaded();
  const state = () => page.evaluate(() => {
    const img = document.getElementById("viewer-img");
    const box = img.getBoundingClientRect();
    return { level: document.getElementById("zoom-level").textContent, width: box.width, left: box.left, top: box.top,
      natural: img.naturalWidth, rendering: getComputedStyle(img).imageRendering };
  });
  const fitted = await state();
  assert.equal(fitted.level, "100%");
  assert.equal(fitted.width, fitted.natural);
  assert.equal(fitted.rendering, "auto");
  for (let k = 0; k < 8; ++k) await page.keyboard.press("+");
  const zoomed = await state();
  assert.equal(zoomed.level, "400%");
  assert.equal(zoomed.width, 4 * zoomed.natural);
  assert.equal(zoomed.rendering, "pixelated");
  // Dragging moves the picture with the pointer.
  await page.mouse.move(300, 300);
  await page.mouse.down();
  await page.mouse.move(250, 280, { steps: 4 });
  await page.mouse.up();
  const dragged = await state();
  assert.deepEqual([dragged.left - zoomed.left, dragged.top - zoomed.top], [-50, -20]);
  await page.keyboard.press("f");
  assert.deepEqual(await state(), fitted);
  // The wheel zooms in about the pointer, the buttons step and fit.
  await page.mouse.move(300, 300);
  await page.mouse.wheel(0, -300);
  await page.waitForFunction(() => document.getElementById("zoom-level").textContent !== "100%");
  assert.ok((await state()).width > fitted.width);
  await page.click("#zoom-fit");
  await page.click("#zoom-out");
  assert.ok((await state()).width < fitted.width);
  await page.click("#zoom-one");
  assert.equal((await state()).level, "100%");

  // A box chosen in the list is outlined where its coordinates are.
  await page.click("#viewer-boxes li:nth-child(2)");
  assert.equal(await page.getAttribute("#viewer-boxes li:nth-child(2)", "aria-selected"), "true");
  const outline = await page.evaluate(() => {
    const rect = document.querySelector("#viewer-overlay rect.outline").getBoundingClientRect();
    const img = document.getElementById("viewer-img").getBoundingClientRect();
    return [rect.left - img.left, rect.top - img.top, rect.width, rect.height].map(Math.round);
  });
  assert.deepEqual(outline, [180, 40, 100, 180]);
  assert.equal(await page.textContent("#viewer-overlay text"), "person");
  await page.keyboard.press("+");
  const bigger = await page.$eval("#viewer-overlay rect.outline", (r) => Math.round(r.getBoundingClientRect().width));
  assert.equal(bigger, 150);
  // A label's boxes all outlined, from this picture to the next.
  const groups = () => page.$$eval("#viewer-overlay g", (all) => all.map((g) => [g.getAttribute("class"), g.querySelector("text").textContent]));
  await page.click('#viewer-labels button:has-text("dog")');
  assert.deepEqual(await groups(), [["box shown", "dog"], ["box picked", "person"]]);
  assert.equal(await page.getAttribute('#viewer-labels button:has-text("dog")', "aria-pressed"), "true");
  await page.click('#viewer-labels button:has-text("person")');
  // A second click lets the chosen box go (the pointer then leaves the list).
  await page.click("#viewer-boxes li:nth-child(2)");
  await page.mouse.move(600, 300);
  assert.deepEqual(await groups(), [["box shown", "dog"], ["box shown", "person"]]);
  await page.click('#viewer-labels button:has-text("person")');
  assert.deepEqual(await groups(), [["box shown", "dog"]]);

  // The original picture, from the dataset's own folder, without boxes.
  await page.click("#show-original");
  await loaded();
  assert.equal(await page.getAttribute("#viewer-img", "src"), "../JPEGImages/park.jpg");
  assert.equal(await page.getAttribute("#show-original", "aria-pressed"), "true");
  await page.keyboard.press("o");
  await loaded();
  assert.equal(await page.getAttribute("#viewer-img", "src"), "park.jpg");
  assert.deepEqual(problems, []);
  await close();
});

// Every control that is shown lies within the window.
async function offScreen(page) {
  return page.evaluate(() => [...document.querySelectorAll("button, select, input, output, .chip")]
    .filter((node) => node.getClientRects().length > 0 && node.type !== "file")
    .filter((node) => {
      const rect = node.getBoundingClientRect();
      return rect.left < 0 || rect.right > innerWidth || rect.top < 0 || rect.bottom > innerHeight;
    })
    .map((node) => node.id || node.textContent));
}

test("on a phone every control is on screen, the grid has two columns, and a swipe goes to the next picture", async () => {
  const { page, problems, close } = await openPage(pageUrl, { width: 390, height: 844 }, { hasTouch: true, isMobile: true });
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 390);
  const header = await page.evaluate(() => [...document.querySelectorAll("#top button, #top select, #top input:not([type=file])")]
    .filter((n) => n.getBoundingClientRect().right > innerWidth).map((n) => n.id || n.textContent));
  assert.deepEqual(header, []);
  const columns = await page.$$eval(".tile", (tiles) => new Set(tiles.map((t) => Math.round(t.getBoundingClientRect().left))).size);
  assert.equal(columns, 2);
  await page.tap('.tile[data-index="0"]');
  await page.waitForSelector("#viewer-stage:not([hidden])");
  assert.deepEqual(await offScreen(page), []);
  // A quick sideways drag on the picture.
  await page.mouse.move(300, 400);
  await page.mouse.down();
  await page.mouse.move(150, 410, { steps: 5 });
  await page.mouse.up();
  assert.equal(await page.textContent("#viewer-name"), entries[1].name);
  await page.tap("#viewer-close");
  assert.equal(await page.isVisible("#viewer"), false);
  assert.deepEqual(problems, []);
  await close();
});

test("at 200,000 entries the last one is reached by scrolling in a narrow window, with few elements", async () => {
  // A page of 200,000 entries without pictures: this run's page and data
  // made to that size.
  const big = join(work, "big");
  mkdirSync(big);
  const total = 200000;
  const names = Array.from({ length: total }, (_, k) => `e_${String(k).padStart(6, "0")}`);
  const json = JSON.stringify({ format: 1, dataset: "big", num: total, labels: [], chosen: [], names,
    pos: names.map((_, k) => k + 1), kinds: "x".repeat(total), boxes: names.map(() => []), lines: {}, files: {} });
  writeFileSync(join(big, "index.html"), withData(readFileSync(join(root, "label", "index.html"), "utf8"), json));
  const url = pathToFileURL(join(big, "index.html")).href;
  for (const width of [390, 260]) {
    const { page, problems, close } = await openPage(url, { width, height: 844 });
    const height = await page.evaluate(() => document.documentElement.scrollHeight);
    assert.ok(height < 33554428, `${height}`);
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
    await settle(page);
    const last = await page.$eval(`.tile[data-index="${total - 1}"]`, (tile) => {
      const rect = tile.getBoundingClientRect();
      return [tile.querySelector(".name").textContent, rect.top >= 0 && rect.bottom <= innerHeight];
    });
    assert.deepEqual(last, [names.at(-1), true], `${width}`);
    // Half way down shows the middle rows.
    await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
    await settle(page);
    const middle = await page.$$eval(".tile", (tiles) => tiles.map((t) => Number(t.dataset.index)));
    assert.ok(Math.abs(middle[0] - total / 2) < total / 50, `${middle[0]}`);
    assert.ok(await page.evaluate(() => document.getElementsByTagName("*").length) < 400);
    // The keyboard goes on from a tile down there.
    await page.focus(`.tile[data-index="${middle[4]}"]`);
    await page.keyboard.press("ArrowDown");
    assert.equal(await page.evaluate(() => document.activeElement.dataset.index), String(middle[4] + (width === 390 ? 2 : 1)));
    assert.deepEqual(problems, []);
    await close();
  }
});

test("findings are sorted out by kind, listed in a table that copies as lint lines, and the grid sorts and jumps", async () => {
  const { page, problems, close } = await openPage(pageUrl, { width: 1800, height: 8000 }, { permissions: ["clipboard-read", "clipboard-write"] });
  const kindOf = (line) => /: ([a-z][a-z-]*): /.exec(line)[1];
  const byKind = new Map();
  for (const e of entries) {
    for (const line of findings.get(e.name) || []) {
      const kind = kindOf(line);
      if (!byKind.has(kind)) byKind.set(kind, { names: new Set(), lines: 0 });
      byKind.get(kind).names.add(e.name);
      byKind.get(kind).lines += 1;
    }
  }
  assert.ok(byKind.size >= 2, [...byKind.keys()].join(" "));
  const options = await page.$$eval("#finding option", (all) => all.slice(1).map((o) => o.textContent));
  const expected = [...byKind].sort((a, b) => b[1].names.size - a[1].names.size || (a[0] < b[0] ? -1 : 1))
    .map(([kind, { names, lines }]) => `${kind} (${names.size} ${names.size === 1 ? "picture" : "pictures"}, ${lines})`);
  assert.deepEqual(options, expected);
  const [rareKind, rare] = [...byKind].sort((a, b) => a[1].names.size - b[1].names.size)[0];
  await page.selectOption("#finding", { label: expected.find((o) => o.startsWith(`${rareKind} `)) });
  await settle(page);
  const rareNames = entries.filter((e) => rare.names.has(e.name)).map((e) => e.name);
  assert.deepEqual(await tileNames(page), rareNames);
  // The tile names the kind.
  assert.equal(await page.textContent(`.tile:has-text("${rareNames[0]}") .flag`), rareKind);
  assert.ok(new URL(page.url()).hash.includes(`finding=${rareKind}`));

  // The table lists the findings of the pictures shown; copied, they are
  // the check's own lines.
  await page.click("#findings-table summary");
  await page.waitForSelector("#findings-rows tr");
  const rows = await page.$$eval("#findings-rows tr", (trs) => trs.map((tr) => [...tr.children].map((td) => td.textContent)));
  const lines = rareNames.flatMap((n) => findings.get(n));
  assert.deepEqual(rows.map(([kind, place, message]) => `${place}: ${kind}: ${message}`), lines);
  await page.click("#copy-findings");
  await page.waitForFunction(() => document.getElementById("findings-count").textContent.startsWith("copied"));
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), lines.map((l) => `${l}\n`).join(""));
  await page.selectOption("#finding", "-1");

  // Sorted by name, and by the number of boxes; the sort is kept in the
  // address.
  await page.selectOption("#sort", "name");
  await settle(page);
  const sortedNames = entries.map((e) => e.name).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
  const domOrder = () => page.$$eval(".tile", (tiles) => tiles.map((t) => [t.getBoundingClientRect().top, t.getBoundingClientRect().left, t.querySelector(".name").textContent])
    .sort((a, b) => a[0] - b[0] || a[1] - b[1]).map((t) => t[2]));
  assert.deepEqual(await domOrder(), sortedNames);
  await page.reload();
  await page.waitForSelector(".tile");
  assert.equal(await page.inputValue("#sort"), "name");
  assert.deepEqual(await domOrder(), sortedNames);
  // The viewer's arrows follow the order.
  await page.click(`.tile:has-text("${sortedNames[10]}")`);
  await page.keyboard.press("ArrowRight");
  assert.equal(await page.textContent("#viewer-name"), sortedNames[11]);
  assert.equal(await page.textContent("#viewer-place"), `12 / ${entries.length}`);
  await page.keyboard.press("Escape");
  await page.selectOption("#sort", "boxes");
  await settle(page);
  assert.equal((await domOrder())[0], "park");
  // By picture size: the sizes the data gives are the pictures' own.
  await page.selectOption("#sort", "size");
  await settle(page);
  const sizes = await page.evaluate(() => {
    const tiles = [...document.querySelectorAll(".tile")].sort((a, b) => a.getBoundingClientRect().top - b.getBoundingClientRect().top || a.getBoundingClientRect().left - b.getBoundingClientRect().left);
    return tiles.map((t) => Number(t.dataset.index)).map((i) => quillboxPage.sizes[2 * i] * quillboxPage.sizes[2 * i + 1]);
  });
  assert.ok(sizes.every((v, k) => k === 0 || v <= sizes[k - 1]) && sizes[0] > 0, sizes.join(" "));
  await page.click(".tile");
  await page.waitForSelector("#viewer-stage:not([hidden])");
  const [natural, given] = await page.evaluate(() => {
    const img = document.getElementById("viewer-img");
    const i = quillboxPage.names.indexOf(document.getElementById("viewer-name").textContent);
    return [[img.naturalWidth, img.naturalHeight], [quillboxPage.sizes[2 * i], quillboxPage.sizes[2 * i + 1]]];
  });
  assert.deepEqual(given, natural);
  await page.keyboard.press("Escape");

  // Go to a place in the grid; a filter that matches nothing says so.
  await page.selectOption("#sort", "listing");
  await page.fill("#jump", "200");
  await page.press("#jump", "Enter");
  assert.equal(await page.evaluate(() => document.activeElement.dataset.index), "199");
  assert.equal(await page.isVisible("#empty"), false);
  await page.fill("#search", "no such name");
  assert.equal(await page.isVisible("#empty"), true);
  assert.equal(await page.textContent("#empty"), "No picture matches these filters.");
  assert.deepEqual(problems, []);
  await close();
});

test("a wide picture gets a wide tile: rows are filled by the pictures' aspects", async () => {
  const wide = join(work, "wide");
  execFileSync(join(dirname(binary), "make_dataset"), ["--count", "3", "--width", "780", "--height", "144", "--seed", "5", wide]);
  for (const name of ["park", "street", "pic_000"]) {
    copyFileSync(join(root, "JPEGImages", `${name}.jpg`), join(wide, "JPEGImages", `${name}.jpg`));
    if (existsSync(join(root, "Annotations", `${name}.xml`))) copyFileSync(join(root, "Annotations", `${name}.xml`), join(wide, "Annotations", `${name}.xml`));
  }
  runQuillbox(wide, ["dog|cat"]);
  const { page, problems, close } = await openPage(pathToFileURL(join(wide, "label", "index.html")).href, { width: 1400, height: 900 });
  await page.waitForFunction(() => [...document.querySelectorAll(".tile img")].every((img) => img.complete && img.naturalWidth));
  const tiles = await page.$$eval(".tile", (all) => all.map((t) => {
    const i = Number(t.dataset.index);
    const img = t.querySelector("img").getBoundingClientRect();
    return { aspect: quillboxPage.sizes[2 * i] / quillboxPage.sizes[2 * i + 1], width: img.width, height: img.height, top: t.getBoundingClientRect().top };
  }));
  assert.equal(tiles.length, 6);
  const wideTiles = tiles.filter((t) => t.aspect > 5);
  const plain = tiles.filter((t) => t.aspect < 2);
  assert.equal(wideTiles.length, 3);
  // The thumbnail's slot has about the picture's aspect, so it fills it.
  for (const t of tiles) assert.ok(Math.abs(t.width / t.height / t.aspect - 1) < 0.35, JSON.stringify(t));
  assert.ok(Math.min(...wideTiles.map((t) => t.width)) > 3 * Math.max(...plain.map((t) => t.width)));
  // Every row fits the window.
  assert.equal(await page.evaluate(() => document.documentElement.scrollWidth), 1400);
  assert.deepEqual(problems, []);
  await close();
});
