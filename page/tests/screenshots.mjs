// Screenshots of the review page for docs/, of a page that
// `quillbox --html` wrote.
//
//   node page/tests/screenshots.mjs LABEL_DIR OUT_DIR [ENTRY]
//
// Writes into OUT_DIR page-grid.png (verdicts given to the first tiles),
// page-viewer.png (the viewer showing ENTRY, by default the first tile,
// its second box outlined), page-zoom.png (the same at 400%) and
// page-phone.png (the grid and the viewer at 390x844, side by side).
import { execFileSync } from "node:child_process";
import { join, resolve } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium } from "playwright-core";

const [labelDir, outDir, entry] = process.argv.slice(2);
const browser = await chromium.launch({
  executablePath: execFileSync("sh", ["-c", "command -v chromium"], { encoding: "utf8" }).trim(),
  headless: true,
  args: ["--disable-background-networking", "--disable-component-update", "--disable-sync", "--no-first-run"],
});
const url = pathToFileURL(join(resolve(labelDir), "index.html")).href;
const thumbnailsLoaded = () => [...document.querySelectorAll(".tile img")].every((img) => img.complete);
const pictureLoaded = () => !document.getElementById("viewer-stage").hidden;

async function openViewer(page) {
  if (entry) await page.goto(`${url}#${encodeURIComponent(entry)}`);
  else await page.click(".tile");
  await page.waitForFunction(pictureLoaded);
}

const page = await browser.newPage({ viewport: { width: 1100, height: 620 } });
await page.goto(url);
await page.waitForFunction(thumbnailsLoaded);
for (const [index, key] of [[0, "1"], [1, "2"], [3, "3"]]) {
  await page.focus(`.tile[data-index="${index}"]`);
  await page.keyboard.press(key);
}
await page.evaluate(() => document.activeElement.blur());
await page.screenshot({ path: join(outDir, "page-grid.png") });
await openViewer(page);
await page.hover("#viewer-boxes li:nth-child(2)");
await page.screenshot({ path: join(outDir, "page-viewer.png") });
for (let k = 0; k < 4; ++k) await page.keyboard.press("+");
await page.screenshot({ path: join(outDir, "page-zoom.png") });

const phone = await browser.newPage({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
await phone.goto(url);
await phone.waitForFunction(thumbnailsLoaded);
const grid = await phone.screenshot();
await openViewer(phone);
const viewer = await phone.screenshot();
// The two side by side, drawn by the browser itself.
const pair = await browser.newPage({ viewport: { width: 800, height: 844 } });
await pair.setContent("<body style='margin:0;display:flex;gap:20px;background:#888'><img id=a><img id=b></body>");
await pair.evaluate(([a, b]) => {
  document.getElementById("a").src = `data:image/png;base64,${a}`;
  document.getElementById("b").src = `data:image/png;base64,${b}`;
}, [grid.toString("base64"), viewer.toString("base64")]);
await pair.waitForFunction(() => [...document.images].every((img) => img.complete && img.naturalWidth));
await pair.screenshot({ path: join(outDir, "page-phone.png") });
await browser.close();
