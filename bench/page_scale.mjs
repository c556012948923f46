// The review page at scale: marks a dataset of many entries with --html and
// measures the page in headless chromium.
//
//   node bench/page_scale.mjs QUILLBOX DIR ENTRIES JOBS
//
// DIR gets ENTRIES pictures (hard links to 24 small photo-like pictures of
// 128x96 made by make_dataset beside QUILLBOX, so that the disk holds only
// the outputs), six of seven annotated with one to four objects; it is
// kept for the next run. Prints the run's time, the size of index.data.js,
// and from chromium: the time from navigation to the first loaded
// thumbnail, the DOM's element count at the top, the middle and the end of
// the grid, and the time a name search takes to show its result.
import { execFileSync } from "node:child_process";
import { existsSync, linkSync, mkdirSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = await import(pathToFileURL(join(here, "../page/tests/node_modules/playwright-core/index.mjs")).href);

const [quillbox, dir, entriesText, jobs] = process.argv.slice(2);
const entries = Number(entriesText);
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
const dataBytes = statSync(join(root, "label", "index.data.js")).size;
const thumbs = readdirSync(join(root, "label", ".thumbs")).length;

// The renderer processes of every chromium on the machine.
function renderers() {
  return readdirSync("/proc").filter((n) => /^\d+$/.test(n)).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/cmdline`, "utf8").includes("--type=renderer");
    } catch {
      return false;
    }
  });
}
const otherRenderers = new Set(renderers());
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

// The memory of the page's process (the resident set of the renderer that
// this browser started) before and after scrolling through the whole grid,
// a window at a time, each step's thumbnails decoded.
function rendererKb() {
  let most = 0;
  for (const pid of renderers()) {
    if (otherRenderers.has(pid)) continue;
    try {
      const rss = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"));
      if (rss) most = Math.max(most, Number(rss[1]));
    } catch {}
  }
  return most;
}
await page.fill("#search", "");
await page.evaluate(() => window.scrollTo(0, 0));
const beforeKb = rendererKb();
// The memory at each quarter of the way, to tell a cache that fills and
// stops from memory that grows with every thumbnail shown.
const quarterKb = [];
await page.exposeFunction("quillboxBenchQuarter", () => quarterKb.push(rendererKb()));
const scrollSteps = await page.evaluate(async () => {
  let steps = 0;
  const settle = () => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
  const height = document.documentElement.scrollHeight;
  let quarter = 1;
  for (let y = 0; y < height; y += innerHeight) {
    window.scrollTo(0, y);
    await settle();
    await Promise.all([...document.querySelectorAll(".tile img")].map((img) => img.decode().catch(() => {})));
    ++steps;
    if (quarter < 4 && y >= (height * quarter) / 4) {
      await window.quillboxBenchQuarter();
      ++quarter;
    }
  }
  return steps;
});
const afterKb = rendererKb();
await browser.close();

console.log(`page at scale: ${entries} entries of 128x96, quillbox --html -j ${jobs}`);
console.log(`  run: ${runSeconds.toFixed(2)} s, ${thumbs} thumbnails, index.data.js ${(dataBytes / 1e6).toFixed(2)} MB`);
console.log(`  chromium: first thumbnail ${Math.round(firstThumbnailMs)} ms after navigation`);
console.log(`  DOM elements: ${atTop} at the top, ${atMiddle} in the middle, ${atEnd} at the end`);
console.log(`  search "_19999": ${searchMs.toFixed(1)} ms to the next frame, ${shown}`);
console.log(`  renderer memory: ${Math.round(beforeKb / 1024)} MB at the top, ${quarterKb.map((k) => Math.round(k / 1024)).join(", ")} MB at each quarter, ${Math.round(afterKb / 1024)} MB after scrolling through all of the grid (${scrollSteps} windows)`);
rmSync(join(root, "label"), { recursive: true, force: true });
