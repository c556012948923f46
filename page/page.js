// The review page of one quillbox run: renders the entries that the
// page's data block gives as a virtualized grid of thumbnails with
// filters, and a viewer for one picture. Every text from the dataset goes
// into the page through textContent, never as markup.

// The data block is JSON, not a script: the policy runs no script but this
// one. Its text is let go once parsed (18 MB at 200,000 entries, twice
// that where a name is not Latin-1); the data stays reachable as
// globalThis.quillboxPage, from a console or a test.
const data = (() => {
  const block = document.getElementById("data");
  try {
    return JSON.parse(block.textContent);
  } catch {
    return null;
  } finally {
    block.remove();
  }
})();
globalThis.quillboxPage = data;

// Served over HTTP the page narrows its pictures to its own folder (the
// marked copies and .thumbs/) and the dataset's JPEGImages/: a policy that
// the page adds only takes away from the one it came with. A policy cannot
// name a path of a file: URL, so opened from the disk the page keeps
// 'self', every local file.
if (location.protocol === "http:" || location.protocol === "https:") {
  // A ';' or ',' in a folder's name would end the source; percent-encoded,
  // it still matches the same path.
  const folder = (relative) => new URL(relative, location.href).href.replace(/[;,]/g, (c) => `%${c.charCodeAt(0).toString(16)}`);
  const policy = document.createElement("meta");
  policy.httpEquiv = "Content-Security-Policy";
  policy.content = `img-src ${folder("./")} ${folder("../JPEGImages/")}`;
  document.head.append(policy);
}

const OUTCOMES = {
  M: { key: "marked", text: "marked", prefix: "", written: true },
  X: { key: "missing", text: "missing xml", prefix: "missing_xml-", written: true },
  x: { key: "missing", text: "missing xml", prefix: "missing_xml-", written: false },
  N: { key: "nolabels", text: "no labels", prefix: "no_labels-", written: true },
  n: { key: "nolabels", text: "no labels", prefix: "no_labels-", written: false },
};
const MESSAGES = {
  marked: "draw labels",
  missing: "missing xml.",
  nolabels: "does not contain any labels to draw.",
};
const NAME_WIDTH = 20;
const BOX_FIELDS = 5; // label, xmin, ymin, xmax, ymax

const $ = (id) => document.getElementById(id);

function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Text from the dataset (a name, a label, a message) in an element of its
// own that is isolated from the text around it (class "t": unicode-bidi:
// plaintext), so that right-to-left letters or a U+202E in it cannot
// reorder what stands beside it. Where markup cannot isolate it (an
// option's text, a title), isolates() brackets it with U+2068 and U+2069.
function textOf(tag, className, text) {
  return element(tag, className ? `${className} t` : "t", text);
}

function isolates(text) {
  return `\u2068${text}\u2069`;
}

function labelText(label) {
  return data.labels[label] === null ? "None" : data.labels[label];
}

// With --colors every box is drawn in its label's own colour (data.colors,
// "#rrggbb" per label), not red for the chosen labels and blue for the
// others: a label then shows a swatch of that colour, and no red or blue.
function coloredLabels() {
  return Boolean(data && data.colors);
}

function swatch(label) {
  const mark = element("span", "swatch");
  mark.style.backgroundColor = data.colors[label];
  return mark;
}

function labelClass(label) {
  return coloredLabels() ? "colored" : data.chosen[label] ? "chosen" : "other";
}

// ---- entries ----

const count = data ? data.names.length : 0;
const findings = data && data.findings ? data.findings : null;

function outcome(i) {
  return OUTCOMES[data.kinds[i]];
}

function findingsOf(i) {
  return (findings && findings[i]) || [];
}

// The path `first`/`second`, as the command joins paths.
function joinPath(first, second) {
  return first === "" || first.endsWith("/") ? first + second : `${first}/${second}`;
}

// A finding as the check prints it: kept as text, or in parts [kind,
// 0 for the entry's picture or 1 for its annotation, line or 0, message].
function findingText(i, finding) {
  if (typeof finding === "string") return finding;
  const [kind, where, line, message] = finding;
  const file = where === 0 ? joinPath(data.jpgDir, `${data.names[i]}.jpg`) : joinPath(data.xmlDir, `${data.names[i]}.xml`);
  return `${file}${line ? `:${line}` : ""}: ${data.findingKinds[kind]}: ${data.messages[message]}`;
}

// The written picture's file name, percent-encoded for a URL.
function fileUrl(i) {
  const raw = data.files && data.files[i];
  return outcome(i).prefix + (raw !== undefined ? raw : encodeURIComponent(data.names[i])) + ".jpg";
}

// The fragment that names entry i.
function fragmentOf(i) {
  const raw = data.files && data.files[i];
  return raw !== undefined ? raw : encodeURIComponent(data.names[i]);
}

function consoleLine(i) {
  const stored = data.lines && data.lines[i];
  if (stored !== undefined) return stored;
  return `${data.pos[i]}/${data.num} ${data.names[i].padEnd(NAME_WIDTH)} ${MESSAGES[outcome(i).key]}`;
}

// The console line of entry i into `node`, its name isolated: the line
// starts "pos/num " and the name, as the run prints it.
function showLine(i) {
  const node = $("viewer-line");
  const line = consoleLine(i);
  const start = `${data.pos[i]}/${data.num} `;
  const name = data.names[i];
  if (line.startsWith(start + name)) {
    node.replaceChildren(start, textOf("span", "", name), line.slice(start.length + name.length));
  } else {
    node.replaceChildren(textOf("span", "", line));
  }
}

function hasLabel(i, label) {
  const boxes = data.boxes[i];
  for (let k = 0; k < boxes.length; k += BOX_FIELDS) {
    if (boxes[k] === label) return true;
  }
  return false;
}

// ---- verdicts: kept in this browser's storage for this page ----

// The code of a verdict is the key that gives it; 0 is none.
const VERDICTS = [
  null,
  { key: "ok", text: "ok" },
  { key: "wrong", text: "wrong" },
  { key: "again", text: "look again" },
];
const VERDICT_FORMAT = "quillbox-verdicts";

const verdicts = (() => {
  const codes = new Uint8Array(count);
  // One review per dataset, page folder and chosen labels: another
  // dataset's page, or a run that draws other labels, starts afresh.
  const chosenLabels = data ? data.labels.filter((_, k) => data.chosen[k]) : [];
  const storageKey = `quillbox-review:${JSON.stringify([data ? data.dataset : "", location.pathname, chosenLabels])}`;
  let byName = null;
  const listeners = [];

  function indexOf(name) {
    if (!byName) {
      byName = new Map();
      for (let i = count - 1; i >= 0; --i) byName.set(data.names[i], i);
    }
    const i = byName.get(name);
    return i === undefined ? -1 : i;
  }

  // The verdicts as the JSON text that export writes and import reads.
  function toJson() {
    const given = {};
    for (let i = 0; i < count; ++i) if (codes[i]) given[data.names[i]] = VERDICTS[codes[i]].key;
    return JSON.stringify({ format: VERDICT_FORMAT, version: 1, dataset: data.dataset, verdicts: given });
  }

  // Takes the verdicts of a JSON text as toJson writes; returns how many
  // were taken and how many name no entry of this page. Throws an Error
  // naming what is wrong with the text.
  function fromJson(text, replace) {
    const parsed = JSON.parse(text);
    if (!parsed || parsed.format !== VERDICT_FORMAT || typeof parsed.verdicts !== "object" || !parsed.verdicts) {
      throw new Error("not a verdicts file of a quillbox review page");
    }
    const keys = VERDICTS.map((v) => v && v.key);
    const taken = new Uint8Array(count);
    let known = 0;
    let unknown = 0;
    for (const [name, key] of Object.entries(parsed.verdicts)) {
      const code = keys.indexOf(key);
      if (code <= 0) throw new Error(`unknown verdict ${JSON.stringify(key)}`);
      const i = indexOf(name);
      if (i < 0) {
        ++unknown;
      } else {
        taken[i] = code;
        ++known;
      }
    }
    if (replace) codes.set(taken);
    else for (let i = 0; i < count; ++i) if (taken[i]) codes[i] = taken[i];
    return { known, unknown };
  }

  function load() {
    let text = null;
    try {
      text = localStorage.getItem(storageKey);
    } catch {}
    if (text) {
      try {
        fromJson(text, true);
      } catch {}
    }
  }

  function save() {
    try {
      localStorage.setItem(storageKey, toJson());
      return true;
    } catch {
      return false;
    }
  }

  function set(i, code) {
    if (codes[i] === code) return;
    codes[i] = code;
    const saved = save();
    for (const listener of listeners) listener(i, saved);
  }

  function importJson(text) {
    const result = fromJson(text, false);
    save();
    for (const listener of listeners) listener(-1, true);
    return result;
  }

  return { codes, load, set, toJson, importJson, onChange: (listener) => listeners.push(listener) };
})();

// The verdict code that a key gives, or -1.
function verdictKey(event) {
  if (event.altKey || event.ctrlKey || event.metaKey) return -1;
  return { 0: 0, 1: 1, 2: 2, 3: 3 }[event.key] ?? -1;
}

// ---- filters ----

// `query` as typed, `search` the same in lower case.
const filter = { outcome: "all", label: -1, query: "", search: "", verdict: "any", finding: -1, sort: "listing" };
const FILTER_DEFAULTS = { ...filter };
let lowerNames = null;
let shown = new Int32Array(0);

function matches(i) {
  if (filter.outcome === "findings") {
    if (findingsOf(i).length === 0) return false;
  } else if (filter.outcome !== "all" && outcome(i).key !== filter.outcome) {
    return false;
  }
  if (filter.label >= 0 && !hasLabel(i, filter.label)) return false;
  if (filter.finding >= 0 && !findingKindsOf(i).includes(filter.finding)) return false;
  if (filter.search && !lowerNames[i].includes(filter.search)) return false;
  if (filter.verdict !== "any") {
    const code = verdicts.codes[i];
    if (filter.verdict === "none" ? code !== 0 : !code || VERDICTS[code].key !== filter.verdict) return false;
  }
  return true;
}

// Shows the entries that match the filters: from the top, or keeping the
// place in the grid (a verdict given under a filter by verdict).
function applyFilter(keepPlace = false) {
  if (filter.search && !lowerNames) lowerNames = data.names.map((n) => n.toLowerCase());
  const picked = new Int32Array(count);
  let n = 0;
  for (let i = 0; i < count; ++i) {
    if (matches(i)) picked[n++] = i;
  }
  shown = picked.subarray(0, n);
  order = ORDERS[filter.sort] ? ORDERS[filter.sort]() : null;
  if (order) shown.sort(order);
  $("shown").textContent = n === count ? `${count} shown` : `${n} of ${count} shown`;
  $("empty").hidden = n > 0;
  for (const chip of $("chips").children) {
    chip.setAttribute("aria-pressed", String(Number(chip.dataset.label) === filter.label));
  }
  $("label").value = filter.label >= 0 ? String(filter.label) : "";
  $("outcome").value = filter.outcome;
  $("verdict").value = filter.verdict;
  $("finding").value = String(filter.finding);
  $("sort").value = filter.sort;
  if ($("search").value !== filter.query) $("search").value = filter.query;
  if (keepPlace) grid.refresh();
  else grid.reset();
  if ($("findings-table").open) renderFindingsTable();
}

// A filter set by the reader: shown from the top, and kept in the address.
function filterChanged() {
  applyFilter();
  address.write(false);
}

// ---- the order of the grid ----

// Each order but the listing's compares two entries by a key, then by
// their place in the listing, so that `shown` is in a total order and any
// entry, shown or not, has a place in it.
let order = null;

function byKey(keyOf, descending) {
  const keys = new Float64Array(count);
  for (let i = 0; i < count; ++i) keys[i] = keyOf(i);
  return descending ? (a, b) => keys[b] - keys[a] || a - b : (a, b) => keys[a] - keys[b] || a - b;
}

const ORDERS = {
  listing: () => null,
  name: () => (a, b) => (data.names[a] < data.names[b] ? -1 : data.names[a] > data.names[b] ? 1 : a - b),
  boxes: () => byKey((i) => data.boxes[i].length, true),
  findings: () => byKey((i) => findingsOf(i).length, true),
  size: () => byKey((i) => (data.sizes ? data.sizes[2 * i] * data.sizes[2 * i + 1] : 0), true),
};

// The position in `shown` of entry i, or of the first entry after it in
// the grid's order when i is not shown.
function lowerBound(i) {
  let lo = 0;
  let hi = shown.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (order ? order(shown[mid], i) < 0 : shown[mid] < i) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

// ---- findings by kind ----

// The kind of finding f: an index into data.findingKinds; a finding kept
// as its printed line ("file[:line]: kind: message") names its kind in
// the text, added to the table when new.
function findingKind(f) {
  if (typeof f !== "string") return f[0];
  const match = /: ([a-z][a-z-]*): /.exec(f);
  if (!match) return -1;
  let k = data.findingKinds.indexOf(match[1]);
  if (k < 0) k = data.findingKinds.push(match[1]) - 1;
  return k;
}

let kindsOf = null; // per entry, the kinds of its findings, each once

function findingKindsOf(i) {
  if (!kindsOf) {
    kindsOf = new Map();
    if (findings) {
      for (const key of Object.keys(findings)) {
        kindsOf.set(Number(key), [...new Set(findings[key].map(findingKind))]);
      }
    }
  }
  return kindsOf.get(i) || [];
}

// A finding as the lint line it was printed as, and in its parts.
function findingParts(i, f) {
  const text = findingText(i, f);
  const kind = findingKind(f);
  const name = kind >= 0 ? data.findingKinds[kind] : "";
  const at = name ? text.indexOf(`: ${name}: `) : -1;
  return at < 0 ? { kind: name, place: "", message: text, text }
    : { kind: name, place: text.slice(0, at), message: text.slice(at + name.length + 4), text };
}

// ---- header ----

function renderHeader() {
  $("dataset").textContent = data.dataset;
  const totals = { marked: 0, missing: 0, nolabels: 0 };
  let withFindings = 0;
  let findingCount = 0;
  const objects = new Array(data.labels.length).fill(0);
  const pictures = new Array(data.labels.length).fill(0); // that have one
  const seen = new Int32Array(data.labels.length).fill(-1);
  for (let i = 0; i < count; ++i) {
    ++totals[outcome(i).key];
    const own = findingsOf(i).length;
    if (own) {
      ++withFindings;
      findingCount += own;
    }
    const boxes = data.boxes[i];
    for (let k = 0; k < boxes.length; k += BOX_FIELDS) {
      const label = boxes[k];
      ++objects[label];
      if (seen[label] !== i) {
        seen[label] = i;
        ++pictures[label];
      }
    }
  }
  const counts = $("counts");
  for (const [text, value] of [
    ["pictures", count],
    ["marked", totals.marked],
    ["missing xml", totals.missing],
    ["no labels", totals.nolabels],
  ]) {
    const item = element("span");
    item.append(element("b", "", String(value)), ` ${text}`);
    counts.append(item);
  }

  const order = data.labels.map((_, k) => k);
  const byText = (a, b) => (labelText(a) < labelText(b) ? -1 : labelText(a) > labelText(b) ? 1 : a - b);
  order.sort((a, b) => data.chosen[b] - data.chosen[a] || objects[b] - objects[a] || byText(a, b));
  const chips = $("chips");
  const select = $("label");
  for (const k of order) {
    const chip = element("button", `chip ${labelClass(k)}`);
    chip.type = "button";
    chip.dataset.label = String(k);
    const counted = `${objects[k]} ${objects[k] === 1 ? "object" : "objects"} in ${pictures[k]} ${pictures[k] === 1 ? "picture" : "pictures"}`;
    chip.title = `${data.chosen[k] ? "chosen" : "other"} label, ${counted}: click to filter`;
    if (coloredLabels()) chip.append(swatch(k));
    chip.append(textOf("span", "text", labelText(k)), element("span", "n", String(objects[k])), element("span", "p", `in ${pictures[k]}`));
    chip.addEventListener("click", () => {
      filter.label = filter.label === k ? -1 : k;
      filterChanged();
    });
    chips.append(chip);
    const option = element("option", "", `${isolates(labelText(k))} (${objects[k]} in ${pictures[k]})`);
    option.value = String(k);
    select.append(option);
  }

  const summary = $("findings-summary");
  const outcomeFindings = $("outcome").querySelector('option[value="findings"]');
  if (findings) {
    const orphans = data.orphans || [];
    summary.hidden = false;
    let text =
      withFindings === 0
        ? "findings: none"
        : `findings: ${findingCount} in ${withFindings} ${withFindings === 1 ? "picture" : "pictures"}`;
    if (orphans.length) {
      text += `, ${orphans.length} ${orphans.length === 1 ? "annotation" : "annotations"} without picture`;
    }
    summary.textContent = text;
    if (orphans.length) {
      const more = element("details", "orphans");
      more.append(element("summary", "", "list"));
      const list = element("ul");
      for (const line of orphans) list.append(textOf("li", "", line));
      more.append(list);
      summary.append(" ", more);
    }
    outcomeFindings.textContent = `has findings (${withFindings})`;
    // The filter by kind: per kind, the pictures that have one and the
    // findings.
    const pictures = [];
    const total = [];
    for (const key of Object.keys(findings)) {
      const i = Number(key);
      for (const f of findings[key]) {
        const k = findingKind(f);
        if (k >= 0) total[k] = (total[k] || 0) + 1;
      }
      for (const k of findingKindsOf(i)) if (k >= 0) pictures[k] = (pictures[k] || 0) + 1;
    }
    const kindSelect = $("finding");
    const kinds = data.findingKinds.map((_, k) => k).filter((k) => pictures[k]);
    kinds.sort((a, b) => pictures[b] - pictures[a] || (data.findingKinds[a] < data.findingKinds[b] ? -1 : 1));
    for (const k of kinds) {
      const option = element("option", "", `${data.findingKinds[k]} (${pictures[k]} ${pictures[k] === 1 ? "picture" : "pictures"}, ${total[k]})`);
      option.value = String(k);
      kindSelect.append(option);
    }
    $("finding-filter").hidden = kinds.length === 0;
    $("findings-table").hidden = withFindings === 0;
  } else {
    outcomeFindings.disabled = true;
    outcomeFindings.textContent = "has findings (not checked)";
  }
  for (const option of $("outcome").options) {
    if (option.value in totals) option.textContent += ` (${totals[option.value]})`;
  }
}

// ---- the grid: only the rows in view are in the DOM ----

const grid = (() => {
  const space = $("space");
  const tiles = new Map(); // entry index -> tile element
  let tileHeight = 230;
  let pending = false;
  // The rows: the slot of `shown` each starts at (and shown.length after
  // the last), and each slot's place and width in its row.
  let rowStart = new Int32Array(1);
  let rows = 0;
  let slotX = new Float32Array(0);
  let slotWidth = new Float32Array(0);

  // The grid's height as laid out, and as the element is made: a browser
  // stops an element's height at some 33.5 million pixels, so a taller
  // grid is made this high and its scroll mapped onto the rows (below).
  const MAX_HEIGHT = 15000000;
  const GAP = 10; // between tiles
  const MIN_TILE_WIDTH = 120;
  // A row may take tiles whose own widths add up to this much more than
  // the row, shrinking them to fit; a row that its tiles do not fill is
  // widened by at most MAX_STRETCH (the last one not at all).
  const MAX_SQUEEZE = 1.3;
  const MAX_STRETCH = 1.2;
  let fullHeight = 0;
  let realHeight = 0;

  // A tile's own width: its picture's aspect at the thumbnail's height
  // (4:3 when the size is not known), within the row.
  function ownWidth(i, thumbHeight, width) {
    const w = data.sizes ? data.sizes[2 * i] : 0;
    const h = data.sizes ? data.sizes[2 * i + 1] : 0;
    const aspect = w > 0 && h > 0 ? w / h : 4 / 3;
    return Math.min(width, Math.max(MIN_TILE_WIDTH, thumbHeight * aspect) + GAP);
  }

  // Fills rows with the shown tiles in order, each row justified to the
  // width: wide pictures get wide tiles. One pass over `shown`.
  function layout(width, thumbHeight) {
    const n = shown.length;
    const starts = new Int32Array(n + 1);
    slotX = new Float32Array(n);
    slotWidth = new Float32Array(n);
    let row = 0;
    let k = 0;
    while (k < n) {
      let sum = ownWidth(shown[k], thumbHeight, width);
      slotWidth[k] = sum;
      let end = k + 1;
      while (end < n) {
        const next = ownWidth(shown[end], thumbHeight, width);
        if (sum + next > width * MAX_SQUEEZE) break;
        slotWidth[end++] = next;
        sum += next;
      }
      const scale = Math.min(width / sum, end === n ? 1 : MAX_STRETCH);
      let x = 0;
      for (let slot = k; slot < end; ++slot) {
        slotX[slot] = x;
        slotWidth[slot] *= scale;
        x += slotWidth[slot];
      }
      starts[row++] = k;
      k = end;
    }
    starts[row] = n;
    rowStart = starts.subarray(0, row + 1);
    rows = row;
  }

  // The row that slot `slot` is in.
  function rowOf(slot) {
    let lo = 0;
    let hi = rows - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (rowStart[mid] <= slot) lo = mid;
      else hi = mid - 1;
    }
    return lo;
  }

  function measure() {
    const style = getComputedStyle(document.documentElement);
    tileHeight = parseFloat(style.getPropertyValue("--tile-height")) || tileHeight;
    const thumbHeight = parseFloat(style.getPropertyValue("--thumb-height")) || 160;
    layout(space.clientWidth, thumbHeight);
    fullHeight = rows * tileHeight;
    realHeight = Math.min(fullHeight, MAX_HEIGHT);
    space.style.height = `${realHeight}px`;
  }

  // How far the grid's top is above the window's top: as scrolled, and in
  // the rows as laid out. Where the grid is made shorter than laid out,
  // the scroll over the made height less a window maps onto the laid-out
  // height less a window, so the last row comes into view at the end.
  function offsets() {
    const real = -space.getBoundingClientRect().top;
    const span = realHeight - window.innerHeight;
    if (fullHeight === realHeight || real <= 0 || span <= 0) return { real, laidOut: real };
    const laidOut = real <= span ? (real * (fullHeight - window.innerHeight)) / span : real + fullHeight - realHeight;
    return { real, laidOut };
  }

  // The scroll offset that puts the laid-out offset `laidOut` at the top.
  function scrolledFor(laidOut) {
    const span = realHeight - window.innerHeight;
    if (fullHeight === realHeight || laidOut <= 0 || span <= 0) return laidOut;
    const end = fullHeight - window.innerHeight;
    return laidOut <= end ? (laidOut * span) / end : laidOut - fullHeight + realHeight;
  }

  // A tile is made once and filled again for each entry it shows: the
  // tiles that scroll out of view are reused by the ones that come into
  // it, so a scroll through the grid leaves no elements, layout or styles
  // behind for the collector (a tile made anew for each entry left some
  // 8 KB of garbage, which the browser collects only once the heap has
  // grown by hundreds of megabytes).
  function makeTile() {
    const tile = element("div", "tile");
    tile.tabIndex = 0;
    tile.setAttribute("role", "button");
    tile.append(element("div", "blank"), textOf("div", "name", ""), element("div", "labels", ""), element("div", "outcome"));
    return tile;
  }

  function thumbnailOf(i) {
    return `.thumbs/${fileUrl(i)}`;
  }

  function makeThumbnail() {
    const img = element("img");
    img.alt = "";
    img.decoding = "async";
    img.addEventListener("error", () => {
      // Only the failure of the thumbnail the tile shows now, not that of
      // an entry the tile showed before.
      const tile = img.parentNode;
      if (tile && img.getAttribute("src") === thumbnailOf(Number(tile.dataset.index))) {
        img.replaceWith(element("div", "blank", "no thumbnail"));
      }
    });
    return img;
  }

  function fillTile(tile, i) {
    tile.dataset.index = String(i);
    const kind = outcome(i);
    const [first, name, labels, line] = tile.children;
    if (kind.written) {
      const img = first.tagName === "IMG" ? first : makeThumbnail();
      // Without the picture shown before: a reused element would show it
      // until the new one has loaded.
      img.removeAttribute("src");
      img.src = thumbnailOf(i);
      if (img !== first) first.replaceWith(img);
    } else if (first.tagName === "IMG" || first.textContent !== "no picture written") {
      first.replaceWith(element("div", "blank", "no picture written"));
    }
    name.textContent = data.names[i];
    labels.textContent = tileLabels(i);
    line.className = `outcome ${kind.key}`;
    line.textContent = kind.text;
    const own = findingsOf(i).length;
    if (own) {
      const kinds = findingKindsOf(i).map((k) => (k >= 0 ? data.findingKinds[k] : "finding"));
      const more = own - 1;
      line.append(" · ", element("span", "flag", more ? `${kinds[0]} +${more}` : kinds[0]));
      line.title = findingsOf(i).map((f) => findingText(i, f)).join("\n");
    } else {
      line.removeAttribute("title");
    }
    tile.title = data.names[i];
    showVerdict(tile, i);
    return tile;
  }

  // "3 boxes: dog 2, person 1", each label isolated.
  function tileLabels(i) {
    const boxes = data.boxes[i];
    if (!boxes.length) return "no boxes";
    const perLabel = new Map();
    for (let k = 0; k < boxes.length; k += BOX_FIELDS) perLabel.set(boxes[k], (perLabel.get(boxes[k]) || 0) + 1);
    const n = boxes.length / BOX_FIELDS;
    const parts = [...perLabel].map(([label, m]) => `${isolates(labelText(label))} ${m}`);
    return `${n} ${n === 1 ? "box" : "boxes"}: ${parts.join(", ")}`;
  }

  function showVerdict(tile, i) {
    const code = verdicts.codes[i];
    if (code) tile.dataset.verdict = VERDICTS[code].key;
    else delete tile.dataset.verdict;
  }

  function place(tile, slot, shift) {
    tile.style.width = `${slotWidth[slot] - GAP}px`;
    tile.style.transform = `translate(${slotX[slot]}px, ${rowOf(slot) * tileHeight + shift}px)`;
  }

  function render() {
    pending = false;
    const { real, laidOut } = offsets();
    const shift = real - laidOut;
    const view = window.innerHeight;
    const first = Math.max(0, Math.floor(laidOut / tileHeight) - 1);
    const last = Math.floor((view + laidOut) / tileHeight) + 1;
    const from = rowStart[Math.min(rows, first)];
    const to = rowStart[Math.min(rows, last + 1)];
    const wanted = new Set();
    for (let slot = from; slot < to; ++slot) wanted.add(shown[slot]);
    const spare = [];
    for (const [i, tile] of tiles) {
      if (wanted.has(i)) continue;
      if (tile === document.activeElement) {
        place(tile, lowerBound(i), shift);
      } else {
        spare.push(tile);
        tiles.delete(i);
      }
    }
    for (let slot = from; slot < to; ++slot) {
      const i = shown[slot];
      let tile = tiles.get(i);
      if (!tile) {
        tile = fillTile(spare.pop() || space.appendChild(makeTile()), i);
        tiles.set(i, tile);
      }
      place(tile, slot, shift);
    }
    for (const tile of spare) tile.remove();
  }

  function schedule() {
    if (!pending) {
      pending = true;
      requestAnimationFrame(render);
    }
  }

  // Scrolls so that the tile at `slot` of `shown` is in view.
  function reveal(slot) {
    const { real, laidOut } = offsets();
    const top = rowOf(slot) * tileHeight - laidOut; // from the window's top
    const header = $("top").getBoundingClientRect().bottom;
    let move = 0;
    if (top < header) move = top - header - 8;
    else if (top + tileHeight > window.innerHeight) move = top + tileHeight - window.innerHeight + 8;
    if (move) window.scrollBy(0, scrolledFor(laidOut + move) - real);
  }

  function focusEntry(i) {
    const slot = lowerBound(i);
    if (shown[slot] !== i) return;
    reveal(slot);
    render();
    const tile = tiles.get(i);
    if (tile) tile.focus({ preventScroll: true });
  }

  function reset() {
    for (const tile of tiles.values()) tile.remove();
    tiles.clear();
    measure();
    window.scrollTo(0, 0);
    render();
  }

  // After `shown` changed under the reader: same scroll, tiles redrawn.
  function refresh() {
    measure();
    // A focused tile that left the filter hands the focus on to the next
    // one shown, so that the keyboard goes on from there.
    const focused = document.activeElement;
    const left = focused && focused.classList.contains("tile") ? Number(focused.dataset.index) : -1;
    render();
    if (left >= 0 && shown[lowerBound(left)] !== left) {
      const slot = lowerBound(left);
      if (slot < shown.length) focusEntry(shown[slot]);
      else if (slot > 0) focusEntry(shown[slot - 1]);
      else focused.blur();
      schedule();
    }
  }

  // Entry i's verdict changed (every entry's when i < 0).
  function verdictChanged(i) {
    for (const [k, tile] of tiles) if (i < 0 || k === i) showVerdict(tile, k);
  }

  space.addEventListener("click", (event) => {
    const tile = event.target.closest(".tile");
    if (tile) viewer.open(Number(tile.dataset.index));
  });
  // Up and down go to the tile of the row above or below whose middle is
  // nearest this tile's middle; the steps in slots.
  function verticalStep(slot, direction) {
    const row = rowOf(slot) + direction;
    if (row < 0 || row >= rows) return 0;
    const middle = slotX[slot] + slotWidth[slot] / 2;
    let best = rowStart[row];
    for (let k = rowStart[row]; k < rowStart[row + 1]; ++k) {
      if (Math.abs(slotX[k] + slotWidth[k] / 2 - middle) < Math.abs(slotX[best] + slotWidth[best] / 2 - middle)) best = k;
    }
    return best - slot;
  }

  space.addEventListener("keydown", (event) => {
    const tile = event.target.closest(".tile");
    if (!tile) return;
    const i = Number(tile.dataset.index);
    const slot = lowerBound(i);
    const rowStep = { ArrowUp: -1, ArrowDown: 1 }[event.key];
    const step = rowStep !== undefined ? verticalStep(slot, rowStep) : { ArrowLeft: -1, ArrowRight: 1 }[event.key];
    const code = verdictKey(event);
    if (event.key === "Enter" || event.key === " ") {
      event.preventDefault();
      viewer.open(i);
    } else if (code >= 0) {
      event.preventDefault();
      giveVerdict(i, code);
    } else if (step !== undefined) {
      event.preventDefault();
      const target = slot + step;
      if (target >= 0 && target < shown.length) focusEntry(shown[target]);
    }
  });
  window.addEventListener("scroll", schedule, { passive: true });
  window.addEventListener("resize", () => {
    measure();
    schedule();
  });

  return { reset, refresh, focusEntry, verdictChanged };
})();

// ---- the viewer's picture: zoom, pan, the original, box outlines ----

const picture = (() => {
  const area = $("viewer-picture");
  const stage = $("viewer-stage");
  const img = $("viewer-img");
  const overlay = $("viewer-overlay");
  const SVG = overlay.namespaceURI; // the SVG namespace, from the element
  const MAX_SCALE = 4;
  // The steps of + and -; the wheel zooms continuously between them.
  const STEPS = [0.1, 0.25, 0.33, 0.5, 0.67, 1, 1.5, 2, 3, 4];
  let entry = -1;
  let original = false;
  let width = 0; // the picture's own size, once loaded
  let height = 0;
  let scale = 1;
  let x = 0; // the picture's top left corner in the area
  let y = 0;
  let fitted = true;
  let chosen = -1; // the box kept outlined
  let hovered = -1;
  let swipe = () => {};

  const areaSize = () => [area.clientWidth, area.clientHeight];

  function fitScale() {
    const [w, h] = areaSize();
    return width && height ? Math.min(1, w / width, h / height) : 1;
  }

  function minScale() {
    return Math.min(fitScale(), STEPS[0]);
  }

  // Places the picture: centred on an axis it does not fill, else kept
  // from leaving a gap at an edge.
  function apply() {
    const [w, h] = areaSize();
    const shownWidth = width * scale;
    const shownHeight = height * scale;
    x = shownWidth <= w ? (w - shownWidth) / 2 : Math.min(0, Math.max(w - shownWidth, x));
    y = shownHeight <= h ? (h - shownHeight) / 2 : Math.min(0, Math.max(h - shownHeight, y));
    for (const node of [img, overlay]) {
      node.style.width = `${shownWidth}px`;
      node.style.height = `${shownHeight}px`;
    }
    stage.style.transform = `translate(${x}px, ${y}px)`;
    stage.classList.toggle("enlarged", scale > 1);
    $("zoom-level").textContent = `${Math.round(scale * 100)}%`;
    drawOutline();
  }

  // Zooms to `target`, keeping the point (cx, cy) of the area where it is.
  function zoomTo(target, cx, cy) {
    if (!width) return;
    const [w, h] = areaSize();
    if (cx === undefined) [cx, cy] = [w / 2, h / 2];
    const next = Math.min(MAX_SCALE, Math.max(minScale(), target));
    x = cx - ((cx - x) / scale) * next;
    y = cy - ((cy - y) / scale) * next;
    scale = next;
    fitted = false;
    apply();
  }

  function zoomStep(direction) {
    const next = direction > 0 ? STEPS.find((s) => s > scale + 1e-6) : [...STEPS].reverse().find((s) => s < scale - 1e-6);
    zoomTo(next ?? (direction > 0 ? MAX_SCALE : minScale()));
  }

  function fit() {
    scale = fitScale();
    fitted = true;
    apply();
  }

  // Box k of the entry over the picture: its outline and its caption, 14
  // pixels high on screen whatever the zoom, above the box or, where the
  // box touches the top, inside it.
  function drawBox(k, classes) {
    const at = k * BOX_FIELDS;
    const boxes = data.boxes[entry];
    const [xmin, ymin, xmax, ymax] = boxes.slice(at + 1, at + 5);
    const group = document.createElementNS(SVG, "g");
    group.setAttribute("class", classes);
    group.dataset.box = String(k);
    for (const className of ["outline-shade", "outline"]) {
      const rect = document.createElementNS(SVG, "rect");
      rect.setAttribute("class", className);
      rect.setAttribute("x", String(xmin));
      rect.setAttribute("y", String(ymin));
      rect.setAttribute("width", String(Math.max(0, xmax - xmin)));
      rect.setAttribute("height", String(Math.max(0, ymax - ymin)));
      group.append(rect);
    }
    const size = 14 / scale;
    const caption = document.createElementNS(SVG, "text");
    caption.textContent = labelText(boxes[at]);
    caption.setAttribute("x", String(xmin));
    caption.setAttribute("y", String(ymin - size * 0.35 >= size ? ymin - size * 0.35 : ymin + size));
    caption.setAttribute("font-size", String(size));
    caption.setAttribute("stroke-width", String(3 / scale));
    group.append(caption);
    overlay.append(group);
  }

  // The outlines: every box of the labels shown, then the box hovered or
  // chosen in the list, on top.
  function drawOutline() {
    overlay.replaceChildren();
    const k = hovered >= 0 ? hovered : chosen;
    for (const item of $("viewer-boxes").children) {
      if (item.dataset.box !== undefined) item.setAttribute("aria-selected", String(Number(item.dataset.box) === chosen));
    }
    for (const button of $("viewer-labels").children) {
      button.setAttribute("aria-pressed", String(outlined.has(Number(button.dataset.label))));
    }
    if (entry < 0 || !width) return;
    overlay.setAttribute("viewBox", `0 0 ${width} ${height}`);
    const boxes = data.boxes[entry];
    for (let b = 0; b < boxes.length / BOX_FIELDS; ++b) {
      if (b !== k && outlined.has(boxes[b * BOX_FIELDS])) drawBox(b, "box shown");
    }
    if (k >= 0) drawBox(k, "box picked");
  }

  // The labels whose boxes are all outlined, kept from picture to picture.
  const outlined = new Set();

  function toggleLabel(label) {
    if (outlined.has(label)) outlined.delete(label);
    else outlined.add(label);
    drawOutline();
  }

  function source(i) {
    if (!original) return outcome(i).written ? fileUrl(i) : null;
    const raw = data.files && data.files[i];
    return `../JPEGImages/${raw !== undefined ? raw : encodeURIComponent(data.names[i])}.jpg`;
  }

  function load() {
    const src = source(entry);
    width = 0;
    height = 0;
    stage.hidden = true;
    $("viewer-none").hidden = src !== null;
    $("viewer-none").textContent = "no picture written";
    $("show-original").setAttribute("aria-pressed", String(original));
    if (src === null) img.removeAttribute("src");
    else img.src = src;
  }

  img.addEventListener("load", () => {
    width = img.naturalWidth;
    height = img.naturalHeight;
    stage.hidden = false;
    fit();
  });
  img.addEventListener("error", () => {
    if (!img.getAttribute("src")) return;
    stage.hidden = true;
    const none = $("viewer-none");
    none.hidden = false;
    none.textContent = original ? "the browser cannot show the original picture" : "the picture cannot be shown";
  });

  // Shows entry i; shown again (a verdict given), it keeps its zoom.
  function show(i) {
    if (i === entry) return;
    chosen = -1;
    hovered = -1;
    entry = i;
    img.alt = data.names[i];
    load();
  }

  function clear() {
    entry = -1;
    img.removeAttribute("src");
  }

  function toggleOriginal() {
    original = !original;
    load();
  }

  // The viewer's keys for the picture; true when `event` was one.
  function key(event) {
    if (event.key === "+" || event.key === "=") zoomStep(1);
    else if (event.key === "-" || event.key === "_") zoomStep(-1);
    else if (event.key === "f") fit();
    else if (event.key === "o") toggleOriginal();
    else return false;
    return true;
  }

  $("zoom-in").addEventListener("click", () => zoomStep(1));
  $("zoom-out").addEventListener("click", () => zoomStep(-1));
  $("zoom-fit").addEventListener("click", fit);
  $("zoom-one").addEventListener("click", () => zoomTo(1));
  $("show-original").addEventListener("click", toggleOriginal);
  area.addEventListener(
    "wheel",
    (event) => {
      event.preventDefault();
      const box = area.getBoundingClientRect();
      zoomTo(scale * Math.exp(-event.deltaY * 0.002), event.clientX - box.left, event.clientY - box.top);
    },
    { passive: false },
  );

  // Dragging pans; on a picture that fits, a quick sideways drag (a
  // swipe) goes to the next or previous one.
  let drag = null;
  area.addEventListener("pointerdown", (event) => {
    if (event.button !== 0 || event.target.closest("#viewer-tools")) return;
    drag = { id: event.pointerId, startX: event.clientX, startY: event.clientY, lastX: event.clientX, lastY: event.clientY };
    area.setPointerCapture(event.pointerId);
    area.classList.add("dragging");
  });
  area.addEventListener("pointermove", (event) => {
    if (!drag || event.pointerId !== drag.id) return;
    x += event.clientX - drag.lastX;
    y += event.clientY - drag.lastY;
    drag.lastX = event.clientX;
    drag.lastY = event.clientY;
    if (width) apply();
  });
  const endDrag = (event) => {
    if (!drag || event.pointerId !== drag.id) return;
    const dx = event.clientX - drag.startX;
    const dy = event.clientY - drag.startY;
    drag = null;
    area.classList.remove("dragging");
    if (scale <= fitScale() + 1e-6 && Math.abs(dx) > 60 && Math.abs(dx) > 2 * Math.abs(dy)) swipe(dx < 0 ? 1 : -1);
  };
  area.addEventListener("pointerup", endDrag);
  area.addEventListener("pointercancel", endDrag);
  window.addEventListener("resize", () => {
    if (!width) return;
    if (fitted) fit();
    else apply();
  });

  return {
    show,
    clear,
    key,
    hover: (k) => {
      hovered = k;
      drawOutline();
    },
    select: (k) => {
      chosen = k;
      drawOutline();
    },
    selected: () => chosen,
    toggleLabel,
    listChanged: drawOutline,
    onSwipe: (callback) => {
      swipe = callback;
    },
  };
})();

// ---- the viewer ----

const viewer = (() => {
  const root = $("viewer");
  let current = -1;

  // Entries before and after `current` within the filter; the current
  // entry itself need not match it (a link may name any entry).
  function neighbour(direction) {
    const slot = lowerBound(current);
    const target = direction < 0 ? slot - 1 : shown[slot] === current ? slot + 1 : slot;
    return target >= 0 && target < shown.length ? shown[target] : -1;
  }

  function render() {
    const i = current;
    const kind = outcome(i);
    $("viewer-name").textContent = data.names[i];
    const label = $("viewer-outcome");
    label.className = `outcome ${kind.key}`;
    label.textContent = kind.text;
    const slot = lowerBound(i);
    $("viewer-place").textContent =
      shown[slot] === i ? `${slot + 1} / ${shown.length}` : `not in the filter (${shown.length} shown)`;
    $("viewer-prev").disabled = neighbour(-1) < 0;
    $("viewer-next").disabled = neighbour(1) < 0;
    showVerdict();

    picture.show(i);
    showLine(i);

    $("viewer-boxes-title").textContent =
      kind.key === "nolabels" && data.boxes[i].length ? "Boxes (other labels, not drawn)" : "Boxes";
    const list = $("viewer-boxes");
    list.replaceChildren();
    const boxes = data.boxes[i];
    for (let k = 0; k < boxes.length; k += BOX_FIELDS) {
      const item = element("li");
      item.tabIndex = 0;
      item.dataset.box = String(k / BOX_FIELDS);
      const labelIndex = boxes[k];
      if (coloredLabels()) item.append(swatch(labelIndex));
      item.append(
        textOf("span", `label ${labelClass(labelIndex)}`, labelText(labelIndex)),
        element("span", "coords", `  (${boxes[k + 1]}, ${boxes[k + 2]}) – (${boxes[k + 3]}, ${boxes[k + 4]})`),
      );
      list.append(item);
    }
    if (!boxes.length) list.append(element("li", "empty", "none"));
    const toggles = $("viewer-labels");
    toggles.replaceChildren();
    for (const label of new Set(boxes.filter((_, k) => k % BOX_FIELDS === 0))) {
      const button = element("button", "");
      button.type = "button";
      button.dataset.label = String(label);
      button.title = "outline every box of this label";
      if (coloredLabels()) button.append(swatch(label));
      button.append(textOf("span", "", labelText(label)));
      toggles.append(button);
    }

    const notes = $("viewer-findings");
    notes.replaceChildren();
    for (const finding of findingsOf(i)) notes.append(textOf("li", "", findingText(i, finding)));
    if (!notes.children.length) notes.append(element("li", "empty", findings ? "none" : "not checked"));
    picture.listChanged();
  }

  function showVerdict() {
    const code = verdicts.codes[current];
    for (const button of $("viewer-verdicts").querySelectorAll("button")) {
      button.setAttribute("aria-pressed", String(code !== 0 && Number(button.dataset.verdict) === code));
    }
    const place = $("viewer-verdict");
    place.textContent = code ? VERDICTS[code].text : "";
    place.dataset.verdict = code ? VERDICTS[code].key : "";
  }

  // Whether the viewer's opening added a step to the history, which
  // closing it takes back.
  let pushed = false;

  function show(i) {
    const opening = root.hidden;
    current = i;
    root.hidden = false;
    // Nothing behind the open viewer takes the focus or a click.
    $("top").inert = true;
    $("grid").inert = true;
    render();
    if (opening || !root.contains(document.activeElement)) $("viewer-close").focus({ preventScroll: true });
  }

  function hide() {
    if (root.hidden) return;
    root.hidden = true;
    $("top").inert = false;
    $("grid").inert = false;
    picture.clear();
    grid.focusEntry(current);
  }

  // Opened by the reader from the grid: Back closes it again.
  function open(i) {
    const wasHidden = root.hidden;
    show(i);
    address.write(wasHidden);
    if (wasHidden) pushed = true;
  }

  function close() {
    if (root.hidden) return;
    hide();
    if (pushed) {
      pushed = false;
      history.back();
    } else {
      address.write(false);
    }
  }

  function step(direction) {
    const target = neighbour(direction);
    if (target >= 0) {
      current = target;
      render();
      address.write(false);
    }
  }

  // Shows what the address names, adding nothing to the history.
  function follow(i) {
    pushed = false;
    if (i >= 0) show(i);
    else hide();
  }

  // Tab and Shift+Tab go round the viewer's own controls.
  function trapFocus(event) {
    const controls = [...root.querySelectorAll("button, a[href], input, select, [tabindex]")].filter(
      (node) => !node.disabled && node.tabIndex >= 0 && node.getClientRects().length > 0,
    );
    if (!controls.length) return;
    const at = controls.indexOf(document.activeElement);
    const next = event.shiftKey ? (at <= 0 ? controls.length - 1 : at - 1) : at < 0 || at === controls.length - 1 ? 0 : at + 1;
    if (event.shiftKey ? at <= 0 : at < 0 || at === controls.length - 1) {
      event.preventDefault();
      controls[next].focus();
    }
  }

  // The box list and the outline over the picture: hovering a box outlines
  // it, a click or the focus keeps it outlined.
  const list = $("viewer-boxes");
  const boxOf = (event) => {
    const item = event.target.closest && event.target.closest("li[data-box]");
    return item ? Number(item.dataset.box) : -1;
  };
  list.addEventListener("pointerover", (event) => picture.hover(boxOf(event)));
  list.addEventListener("pointerleave", () => picture.hover(-1));
  // A click on the box kept outlined lets it go (the focus that the
  // click gives selects it first, so what counts is before the press).
  let pressedChosen = false;
  list.addEventListener("pointerdown", (event) => {
    pressedChosen = boxOf(event) >= 0 && picture.selected() === boxOf(event);
  });
  list.addEventListener("click", (event) => {
    const k = boxOf(event);
    if (k >= 0) picture.select(pressedChosen ? -1 : k);
    pressedChosen = false;
  });
  list.addEventListener("focusin", (event) => {
    const k = boxOf(event);
    if (k >= 0) picture.select(k);
  });
  picture.onSwipe(step);
  $("viewer-labels").addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (button) picture.toggleLabel(Number(button.dataset.label));
  });

  $("viewer-prev").addEventListener("click", () => step(-1));
  $("viewer-next").addEventListener("click", () => step(1));
  $("viewer-close").addEventListener("click", close);
  $("viewer-verdicts").addEventListener("click", (event) => {
    const button = event.target.closest("button");
    if (button) giveVerdict(current, Number(button.dataset.verdict));
  });
  document.addEventListener("keydown", (event) => {
    if (root.hidden || event.altKey || event.ctrlKey || event.metaKey) return;
    const code = verdictKey(event);
    if (code >= 0) giveVerdict(current, code);
    else if (picture.key(event)) return event.preventDefault();
    else if (event.key === "Escape") close();
    else if (event.key === "ArrowLeft") step(-1);
    else if (event.key === "ArrowRight") step(1);
    else if (event.key === "Tab") return trapFocus(event);
    else return;
    event.preventDefault();
  });

  return { open, follow, shownEntry: () => (root.hidden ? -1 : current), render: () => !root.hidden && render() };
})();

// ---- the address: filters and the open picture in the URL's fragment ----

// The fragment is the open picture's name alone (as encodeURIComponent
// encodes it) while no filter is set, else `key=value` pairs joined by
// `&`: outcome, label (its text), q (the search), verdict, and open (the
// picture, encoded the same). An encoded name holds neither `=` nor `&`,
// so the two forms cannot be confused.
const address = (() => {
  const KEYS = { outcome: "outcome", label: "label", query: "q", verdict: "verdict", finding: "finding", sort: "sort" };

  function fragment() {
    const params = [];
    for (const [field, key] of Object.entries(KEYS)) {
      if (filter[field] === FILTER_DEFAULTS[field]) continue;
      const value = field === "label" ? labelText(filter.label) : field === "finding" ? data.findingKinds[filter.finding] : filter[field];
      params.push(`${key}=${encodeURIComponent(value)}`);
    }
    const open = viewer.shownEntry();
    if (!params.length) return open >= 0 ? fragmentOf(open) : "";
    if (open >= 0) params.push(`open=${fragmentOf(open)}`);
    return params.join("&");
  }

  function write(push) {
    const text = fragment();
    if (text === location.hash.slice(1) && !push) return;
    const url = text ? `#${text}` : location.pathname + location.search;
    try {
      if (push) history.pushState(null, "", url);
      else history.replaceState(null, "", url);
    } catch {
      location.replace(text ? url : "#");
    }
  }

  function decoded(text) {
    try {
      return decodeURIComponent(text);
    } catch {
      return null;
    }
  }

  // The entry that a fragment's name part names, or -1.
  function entryNamed(text) {
    for (let k = 0; k < count; ++k) if (fragmentOf(k) === text) return k;
    // A link typed or pasted by hand may be encoded differently.
    const name = decoded(text);
    return name === null ? -1 : data.names.indexOf(name);
  }

  // The filters and the open entry that the address names; what it does
  // not name, or names wrongly, is left at its default.
  function read() {
    const text = location.hash.slice(1);
    const wanted = { ...FILTER_DEFAULTS };
    if (!text.includes("=")) return { wanted, open: text ? entryNamed(text) : -1 };
    let open = -1;
    for (const pair of text.split("&")) {
      const at = pair.indexOf("=");
      const key = pair.slice(0, at);
      const raw = pair.slice(at + 1);
      if (key === "open") {
        open = entryNamed(raw);
        continue;
      }
      const value = decoded(raw);
      if (value === null) continue;
      if (key === "outcome" && [...$("outcome").options].some((o) => o.value === value && !o.disabled)) wanted.outcome = value;
      if (key === "verdict" && [...$("verdict").options].some((o) => o.value === value)) wanted.verdict = value;
      if (key === "q") wanted.query = value;
      if (key === "sort" && value in ORDERS) wanted.sort = value;
      if (key === "finding" && data.findingKinds) wanted.finding = data.findingKinds.indexOf(value);
      if (key === "label") wanted.label = data.labels.findIndex((_, k) => labelText(k) === value);
    }
    wanted.search = wanted.query.toLowerCase();
    return { wanted, open };
  }

  // Brings the page to the view the address names.
  function follow() {
    const { wanted, open } = read();
    if (Object.keys(wanted).some((field) => wanted[field] !== filter[field])) {
      Object.assign(filter, wanted);
      applyFilter();
    }
    viewer.follow(open);
  }

  return { read, write, follow };
})();

// ---- the findings table: the findings of the pictures shown ----

const FINDINGS_ROWS = 500;

function shownFindings() {
  const rows = [];
  for (const i of shown) for (const f of findingsOf(i)) rows.push([i, f]);
  return rows;
}

function renderFindingsTable() {
  const body = $("findings-rows");
  const rows = shownFindings();
  const parts = rows.slice(0, FINDINGS_ROWS).map(([i, f]) => {
    const { kind, place, message } = findingParts(i, f);
    const row = element("tr");
    row.append(element("td", "kind", kind), textOf("td", "", place), textOf("td", "", message));
    return row;
  });
  body.replaceChildren(...parts);
  $("findings-count").textContent =
    rows.length > FINDINGS_ROWS ? `${FINDINGS_ROWS} of ${rows.length} findings of the pictures shown` : `${rows.length} findings of the pictures shown`;
}

function setUpFindingsTable() {
  const details = $("findings-table");
  details.addEventListener("toggle", () => {
    if (details.open) renderFindingsTable();
  });
  $("copy-findings").addEventListener("click", async () => {
    const rows = shownFindings();
    const text = rows.map(([i, f]) => `${findingText(i, f)}\n`).join("");
    try {
      await navigator.clipboard.writeText(text);
      $("findings-count").textContent = `copied ${rows.length} lint ${rows.length === 1 ? "line" : "lines"}`;
    } catch {
      $("findings-count").textContent = "This browser did not let the page copy.";
    }
  });
}

// ---- review: verdicts given, ids taken away ----

function giveVerdict(i, code) {
  verdicts.set(i, code);
}

function verdictsChanged(i, saved) {
  grid.verdictChanged(i);
  countVerdicts();
  if (!saved) say("The verdicts could not be kept: this browser refused its storage. Export them to keep them.");
  // Under a filter by verdict the entry leaves or joins the grid; the
  // viewer stays on it, and its arrows go on within the filter.
  if (filter.verdict !== "any") applyFilter(true);
  viewer.render();
}

function countVerdicts() {
  const totals = new Array(VERDICTS.length).fill(0);
  for (let i = 0; i < count; ++i) ++totals[verdicts.codes[i]];
  for (const option of $("verdict").options) {
    const code = VERDICTS.findIndex((v) => v && v.key === option.value);
    const n = option.value === "none" ? totals[0] : code > 0 ? totals[code] : -1;
    option.textContent = n >= 0 ? `${option.dataset.text} (${n})` : option.dataset.text;
  }
}

// A message of the review controls: text, and names as nodes.
function say(...parts) {
  $("review-status").replaceChildren(...parts);
}

// White space ends an id in an image set (the reader splits a line at
// these), so a name holding any cannot be listed in one.
const BLANK = /[ \t\n\r\v\f]/;

// The shown entries' ids, one a line, as the parts of a Blob: a name that
// is not UTF-8 gets its own bytes back from its percent-encoded form.
function shownIds() {
  const parts = [];
  let left = 0;
  for (const i of shown) {
    const raw = data.files && data.files[i];
    const id = raw !== undefined ? percentDecoded(raw) : data.names[i];
    if (raw !== undefined ? id.some((b) => BLANK.test(String.fromCharCode(b))) : BLANK.test(id)) {
      ++left;
      continue;
    }
    parts.push(id, "\n");
  }
  return { parts, listed: shown.length - left, left };
}

function percentDecoded(text) {
  const bytes = [];
  for (let k = 0; k < text.length; ++k) {
    if (text[k] === "%") {
      bytes.push(parseInt(text.slice(k + 1, k + 3), 16));
      k += 2;
    } else {
      bytes.push(text.charCodeAt(k));
    }
  }
  return new Uint8Array(bytes);
}

function download(parts, type, fileName) {
  const url = URL.createObjectURL(new Blob(parts, { type }));
  const link = element("a");
  link.href = url;
  link.download = fileName;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

function idsNote(listed, left) {
  const text = `${listed} ${listed === 1 ? "id" : "ids"}`;
  return left ? `${text}; ${left} ${left === 1 ? "name holds" : "names hold"} white space, which an image set cannot list` : text;
}

function setUpReview() {
  for (const option of $("verdict").options) option.dataset.text = option.textContent;
  countVerdicts();
  verdicts.onChange(verdictsChanged);
  $("verdict").addEventListener("change", (event) => {
    filter.verdict = event.target.value;
    filterChanged();
  });
  $("export-ids").addEventListener("click", () => {
    const { parts, listed, left } = shownIds();
    download(parts, "text/plain", "shown.txt");
    say(`Exported ${idsNote(listed, left)} to shown.txt`);
  });
  $("copy-ids").addEventListener("click", async () => {
    const { parts, listed, left } = shownIds();
    const text = await new Blob(parts).text();
    try {
      await navigator.clipboard.writeText(text);
      say(`Copied ${idsNote(listed, left)}`);
    } catch {
      say("This browser did not let the page copy: use Export ids instead.");
    }
  });
  $("export-verdicts").addEventListener("click", () => {
    download([verdicts.toJson()], "application/json", "verdicts.json");
    const given = verdicts.codes.reduce((n, code) => n + (code ? 1 : 0), 0);
    say(`Exported ${given} ${given === 1 ? "verdict" : "verdicts"} to verdicts.json`);
  });
  $("import-verdicts").addEventListener("change", async (event) => {
    const file = event.target.files[0];
    event.target.value = "";
    if (!file) return;
    try {
      const { known, unknown } = verdicts.importJson(await file.text());
      say(`Imported ${known} ${known === 1 ? "verdict" : "verdicts"}` + (unknown ? `; ${unknown} name no picture of this page` : ""));
    } catch (error) {
      say("Cannot import ", textOf("span", "", file.name), `: ${error.message}`);
    }
  });
}

// ---- start ----

if (!data) {
  const problem = $("problem");
  problem.hidden = false;
  problem.textContent = "The page's data is missing or damaged: run quillbox --html again.";
  $("top").hidden = true;
} else {
  verdicts.load();
  renderHeader();
  setUpReview();
  $("outcome").addEventListener("change", (event) => {
    filter.outcome = event.target.value;
    filterChanged();
  });
  $("label").addEventListener("change", (event) => {
    filter.label = event.target.value === "" ? -1 : Number(event.target.value);
    filterChanged();
  });
  $("search").addEventListener("input", (event) => {
    filter.query = event.target.value;
    filter.search = filter.query.toLowerCase();
    filterChanged();
  });
  $("finding").addEventListener("change", (event) => {
    filter.finding = Number(event.target.value);
    filterChanged();
  });
  $("sort").addEventListener("change", (event) => {
    filter.sort = event.target.value;
    filterChanged();
  });
  $("jump").addEventListener("change", (event) => {
    const slot = Math.round(Number(event.target.value)) - 1;
    if (slot >= 0 && slot < shown.length) grid.focusEntry(shown[slot]);
  });
  setUpFindingsTable();
  $("filters").addEventListener("submit", (event) => event.preventDefault());
  // Back and Forward, a link followed, an address edited.
  window.addEventListener("popstate", address.follow);
  window.addEventListener("hashchange", address.follow);
  const { wanted } = address.read();
  Object.assign(filter, wanted);
  applyFilter();
  address.follow();
}
