// The review page at scale: marks a dataset of many entries with --html and
// measures the page in headless chromium.
//
//   node bench/page_scale.mjs QUILLBOX DIR ENTRIES JOBS [PAUSE_MS]
//
// DIR gets ENTRIES pictures (hard links to 24 small photo-like pictures of
// 128x96 made by make_dataset beside QUILLBOX, so that the disk holds only
// the outputs), six of seven annotated with one to four objects; it is
// kept for the next run. Prints the run's time, the size of index.html,
// and from chromium: the time from navigation to the first loaded
// thumbnail, the DOM's element count at the top, the middle and the end of
// the grid, and the time a name search takes to show its result; then the
// renderer's memory over a scroll through the whole grid, a window at a
// time as fast as the page draws them (or PAUSE_MS between windows, a
// person's pace), and after a rest.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, linkSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(pathToFileURL(join(here, "../page/tests/node_modules/playwright-core/index.mjs")).href);

const [quillbox, dir, entriesText, jobs, pauseText] = process.argv.slice(2);
const entries = Number(entriesText);
const pauseMs = Number(pauseText || 0);
const root = resolve(dir);
const LABELS = ["person", "dog", "cat", "car", "bicycle", "bird"];

function makeDataset() {
  if (existsSync(join(root, ".complete"))) return;
  rmSync(root, { recursive: true, force: true });
  const source = join(root, "source");
  execFileSync(join(dirname(quillbox), "make_dataset"), ["--count", "24", "--width", "128", "--height", "96", "--seed", "3", source]);
  const pictures = readdirSync(join(source, "JPEGImages")).map((n) => join(source, "JPEGImages", n));
  mkdirSync(join(root, "JPEGImages"));
  mkdirSync(join(root, "Annotations"));
  for (let k = 0; k < entries; ++k) {
    const name = `${2007 + (k % 6)}_${String(k).padStart(6, "0")}`;
    linkSync(pictures[k % pictures.length], join(root, "JPEGImages", `${name}.jpg`));
    if (k % 7 === 3) continue;
    let objects = "";
    for (let o = 0; o <= k % 4; ++o) {
      const x = (k * 7 + o * 13) % 60;
      const y = (k * 5 + o * 11) % 40;
      objects += `<object><name>${LABELS[(k + o) % LABELS.length]}</name><bndbox><xmin>${x}</xmin>` +
        `<ymin>${y}</ymin><xmax>${x + 40}</xmax><ymax>${y + 30}</ymax></bndbox></object>`;
    }
    writeFileSync(join(root, "Annotations", `${name}.xml`), `<annotation>${objects}</annotation>`);
  }
  writeFileSync(join(root, ".complete"), "");
}

makeDataset();
rmSync(join(root, "label"), { recursive: true, force: true });
const started = process.hrtime.bigint();
execFileSync(quillbox, ["--html", "-j", jobs, root, "dog|cat"], { stdio: ["ignore", "ignore", "inherit"] });
const runSeconds = Number(process.hrtime.bigint() - started) / 1e9;
const pageBytes = statSync(join(root, "label", "index.html")).size;
const thumbs = readdirSync(join(root, "label", ".thumbs")).length;

// The renderer processes of the chromium whose command line holds `mark`.
function renderers(mark) {
  return readdirSync("/proc").filter((n) => /^\d+$/.test(n)).filter((pid) => {
    try {
      const line = readFileSync(`/proc/${pid}/cmdline`, "utf8");
      return line.includes("--type=renderer") && line.includes(mark);
    } catch {
      return false;
    }
  });
}
const chromiumPath = execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim();
const browser = await chromium.launch({
  executablePath: chromiumPath,
  headless: true,
  args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
const context = await browser.newContext({ viewport: { width: 1600, height: 1000 } });
const page = await context.newPage();
await page.goto(pathToFileURL(join(root, "label", "index.html")).href, { waitUntil: "commit" });
// performance.now() counts from the start of the navigation.
const firstThumbnailMs = await (await page.waitForFunction(() => {
  const img = document.querySelector(".tile img");
  return img && img.complete && img.naturalWidth > 0 && performance.now();
}, null, { polling: "raf", timeout: 60000 })).jsonValue();
const nodes = () => page.evaluate(() => new Promise((done) =>
  requestAnimationFrame(() => requestAnimationFrame(() => done(document.getElementsByTagName("*").length)))));
const atTop = await nodes();
await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight / 2));
const atMiddle = await nodes();
await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
const atEnd = await nodes();
const searchMs = await page.evaluate(() => {
  const search = document.getElementById("search");
  const begun = performance.now();
  search.value = "_19999";
  search.dispatchEvent(new Event("input"));
  return new Promise((done) => requestAnimationFrame(() => done(performance.now() - begun)));
});
const shown = await page.textContent("#shown");

await browser.close();

// The memory of the page's process is measured in a chromium of its own,
// driven through a bare DevTools pipe that asks for nothing but Target and
// Runtime: Playwright turns on the Network domain, whose agent keeps every
// response the page loads (each thumbnail's bytes and its record), which
// took the renderer to 1.7 GB over 200,000 thumbnails where the page alone
// stays under 650 MB.
const memory = await scrollMemory(pathToFileURL(join(root, "label", "index.html")).href, pauseMs);

// Scrolls through the whole grid a window at a time, each window's
// thumbnails decoded (and `pause` ms more between windows), and gives the
// resident memory of the page's renderer before, at each quarter of the
// way, and after a rest of 30 s.
async function scrollMemory(url, pause) {
  const profile = mkdtempSync(join(tmpdir(), "quillbox-page-scale-"));
  const args = ["--headless", "--disable-gpu", "--remote-debugging-pipe", `--user-data-dir=${profile}`,
    "--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run",
    "--window-size=1600,1000", "about:blank"];
  if (process.getuid?.() === 0) args.unshift("--no-sandbox");
  const child = spawn(chromiumPath, args, { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] });
  const replies = new Map();
  let received = Buffer.alloc(0);
  let next = 0;
  child.stdio[4].on("data", (chunk) => {
    received = Buffer.concat([received, chunk]);
    for (let end = received.indexOf(0); end >= 0; end = received.indexOf(0)) {
      const message = JSON.parse(received.subarray(0, end));
      received = received.subarray(end + 1);
      replies.get(message.id)?.(message);
      replies.delete(message.id);
    }
  });
  const send = (method, params, sessionId) => new Promise((done, fail) => {
    const id = ++next;
    replies.set(id, (reply) => (reply.error ? fail(new Error(`${method}: ${reply.error.message}`)) : done(reply.result)));
    child.stdio[3].write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
  });
  const { targetId } = await send("Target.createTarget", { url });
  const { sessionId } = await send("Target.attachToTarget", { targetId, flatten: true });
  const evaluate = async (expression) =>
    (await send("Runtime.evaluate", { expression, awaitPromise: true, returnByValue: true }, sessionId)).result.value;
  const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
  const rendererKb = () => {
    let most = 0;
    for (const pid of renderers(profile)) {
      try {
        const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
        if (rss) most = Math.max(most, Number(rss[1]));
      } catch {}
    }
    return most;
  };
  await evaluate(`new Promise((done) => { const ready = () => document.querySelector(".tile img")?.complete ? done() : setTimeout(ready, 50); ready(); })`);
  await sleep(1000);
  const top = rendererKb();
  const height = await evaluate("document.documentElement.scrollHeight");
  const quarters = [];
  let windows = 0;
  const started = process.hrtime.bigint();
  for (let quarter = 0; quarter < 4; ++quarter) {
    windows += await evaluate(`(async () => {
      const settle = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      let steps = 0;
      for (let y = ${(height * quarter) / 4}; y < ${(height * (quarter + 1)) / 4}; y += innerHeight) {
        window.scrollTo(0, y);
        await settle();
        await Promise.all([...document.querySelectorAll(".tile img")].map((img) => img.decode().catch(() => {})));
        if (${pause} > 0) await new Promise((done) => setTimeout(done, ${pause}));
        ++steps;
      }
      return steps;
    })()`);
    quarters.push(rendererKb());
  }
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  await sleep(30000);
  const rested = rendererKb();
  child.kill();
  rmSync(profile, { recursive: true, force: true });
  return { top, quarters, rested, windows, seconds };
}

console.log(`page at scale: ${entries} entries of 128x96, quillbox --html -j ${jobs}`);
console.log(`  run: ${runSeconds.toFixed(2)} s, ${thumbs} thumbnails, index.html ${(pageBytes / 1e6).toFixed(2)} MB`);
console.log(`  chromium: first thumbnail ${Math.round(firstThumbnailMs)} ms after navigation`);
console.log(`  DOM elements: ${atTop} at the top, ${atMiddle} in the middle, ${atEnd} at the end`);
console.log(`  search "_19999": ${searchMs.toFixed(1)} ms to the next frame, ${shown}`);
const mb = (kb) => Math.round(kb / 1024);
console.log(`  renderer memory: ${mb(memory.top)} MB at the top, ${memory.quarters.map(mb).join(", ")} MB at each quarter of the grid ` +
  `(${memory.windows} windows in ${memory.seconds.toFixed(0)} s${pauseMs ? `, ${pauseMs} ms between windows` : ""}), ${mb(memory.rested)} MB after 30 s at rest`);
rmSync(join(root, "label"), { recursive: true, force: true });
