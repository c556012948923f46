// Screenshots of the review page for docs/: the grid and the viewer of a
// page that `quillbox --html` wrote.
//
//   node page/tests/screenshots.mjs LABEL_DIR OUT_DIR [ENTRY]
//
// Writes OUT_DIR/page-grid.png and OUT_DIR/page-viewer.png (the viewer
// showing ENTRY, by default the first tile).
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
const page = await browser.newPage({ viewport: { width: 1100, height: 620 } });
const url = pathToFileURL(join(resolve(labelDir), "index.html")).href;
await page.goto(url);
await page.waitForFunction(() => [...document.querySelectorAll(".tile img")].every((img) => img.complete));
await page.screenshot({ path: join(outDir, "page-grid.png") });
if (entry) await page.goto(`${url}#${encodeURIComponent(entry)}`);
else await page.click(".tile");
await page.waitForFunction(() => document.getElementById("viewer-img").complete);
await page.screenshot({ path: join(outDir, "page-viewer.png") });
await browser.close();
