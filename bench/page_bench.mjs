// The page with many notices: the real client and the demo service, the page in Debian's Chromium at
// 1366×768. Run by hand (not in CI), inside a private network namespace because the client takes the
// fixed ports 8781-8790:
//
//   unshare -n sh -c 'ip link set lo up && node bench/page_bench.mjs [--sizes 2000,10000,20000] [--runs 3]'
//
// `--load-only` measures loading, the page's own work, nodes and heap, and skips the filter, mark and scroll.
// `--page FILE` serves another page file in place of the program's (say, an older one taken from git) so
// that the two can be compared on the same data. The page is joined from src/web/ by the build; an older
// one is joined the same way from that commit's src/web/ (see bench/README.md), or, from before the page
// was split, taken whole: git show <commit>:src/web/index.html > /tmp/old.html.
//
// For each size it prints, as the median and the range over the runs:
//   reload    navigation start until the list is painted
//   own       the page's own time: the /api/data answer fully received until the list is painted
//   own in place  the same work again on bytes already received (decode, parse, draw, two frames), with its
//             CPU time
//   filter    a letter typed in the filter until the changed list is painted; clear: emptying it again
//   mark      a click on a mark box until the marked row is painted
//   nodes     DOM nodes after a garbage collection (Chromium's count, text nodes included), and elements
//   heap      JS heap in use after a garbage collection
//   scroll    frame times while the list scrolls 120 px per frame: 95th percentile and worst
// Beside each time stands the CPU time of the page's main thread for the same stretch: on a machine that
// other work shares, the time waits for a core but the CPU time stays what the page itself costs.
// Everything is measured inside the page on its own clock, from the event's time stamp to the first
// animation frame after the change was painted; the same measures work on the page before the lists were
// windowed, so older pages can be compared.
import { readFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { startDemoService, startClient, launchBrowser } = await import(path.join(here, '..', 'tests', 'e2e', 'harness.mjs'));

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}
const SIZES = option('sizes', '2000,10000,20000').split(',').map(Number);
const RUNS = Number(option('runs', '3'));
const LETTER = option('letter', '시');
const PAGE_FILE = option('page', '');
const LOAD_ONLY = process.argv.includes('--load-only');

// Installed before the page's own script: notes when the list is first painted.
function instrument() {
  window.__bench = { shownAt: null };
  const shown = () => {
    const progress = document.getElementById('progress');
    return progress && progress.hidden && document.querySelector('#upcoming-table tbody tr[data-key]');
  };
  const poll = () => {
    if (shown()) {
      // This frame paints the list; the next one starts after that paint.
      requestAnimationFrame(() => { window.__bench.shownAt = performance.now(); });
      return;
    }
    requestAnimationFrame(poll);
  };
  requestAnimationFrame(poll);
}

async function waitShown(page) {
  await page.waitForFunction(() => window.__bench && window.__bench.shownAt !== null, null, { timeout: 300_000, polling: 100 });
  return page.evaluate(() => {
    const answers = performance.getEntriesByType('resource').filter((entry) => entry.name.endsWith('/api/data'));
    const answer = answers[answers.length - 1];
    return { reload: window.__bench.shownAt, own: answer ? window.__bench.shownAt - answer.responseEnd : NaN };
  });
}

// Resolves with the time from the event (of `type`, on the target matching `selector`) that `act` causes
// until the first frame after `changed()` became true was painted.
async function timeUntilPainted(page, { type, selector, changed, arg }, act) {
  const armed = page.evaluate(({ type, selector, changed, arg }) => new Promise((resolve, reject) => {
    const test = new Function('target', 'arg', `return (${changed})(target, arg);`);
    const limit = setTimeout(() => reject(new Error(`no change after ${type}`)), 120_000);
    document.addEventListener(type, (event) => {
      if (!event.target.matches(selector)) return;
      const start = event.timeStamp;
      const target = event.target;
      const poll = () => {
        if (!test(target, arg)) { requestAnimationFrame(poll); return; }
        requestAnimationFrame(() => requestAnimationFrame(() => { clearTimeout(limit); resolve(performance.now() - start); }));
      };
      // Let the page's own handlers run first.
      setTimeout(() => requestAnimationFrame(poll), 0);
    }, { capture: true, once: true });
  }), { type, selector, changed: changed.toString(), arg });
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => resolve())));
  await act();
  return armed;
}

const countText = () => {
  const line = document.getElementById('list-count') || document.getElementById('upcoming-count');
  return line ? line.textContent : '';
};

async function measureFilter(page, text) {
  const before = await page.evaluate(countText);
  const changed = (target, previous) => {
    const line = document.getElementById('list-count') || document.getElementById('upcoming-count');
    return line && line.textContent !== previous;
  };
  return timeUntilPainted(page, { type: 'input', selector: '#filter-text', changed, arg: before },
    () => (text ? page.keyboard.insertText(text) : page.keyboard.press('Backspace')));
}

async function measureMark(page) {
  const box = page.locator('#upcoming-table tbody tr[data-key] input[type="checkbox"]').first();
  const wanted = !(await box.isChecked());
  const changed = (target, on) => target.closest('tr').classList.contains('done') === on;
  const saved = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  const ms = await timeUntilPainted(page, { type: 'click', selector: 'input[type="checkbox"]', changed, arg: wanted },
    () => box.click());
  await saved;
  return ms;
}

// CPU time of the renderer's main thread, in milliseconds.
async function threadTime(cdp) {
  const { metrics } = await cdp.send('Performance.getMetrics');
  return (metrics.find((m) => m.name === 'ThreadTime') || { value: NaN }).value * 1000;
}

async function withCpu(cdp, work) {
  const before = await threadTime(cdp);
  const wall = await work();
  return { wall, cpu: (await threadTime(cdp)) - before };
}

// The answer's bytes are fetched first; then, timed, the page turns them into its lists as a load would.
// Both the page before and after windowing keep `state.data` and draw it with `renderDashboard()`.
async function ownInPlace(page, cdp) {
  await page.evaluate(async () => {
    window.__answer = await (await fetch('/api/data', { cache: 'no-store' })).arrayBuffer();
  });
  return withCpu(cdp, () => page.evaluate(() => new Promise((resolve) => {
    const start = performance.now();
    // The page's parts are objects now; a page from before them (--page) has the same names at top level.
    /* global State, Dashboard, state, renderDashboard */
    const shared = typeof State === 'object' ? State.state : state;
    const render = typeof Dashboard === 'object' ? Dashboard.renderDashboard : renderDashboard;
    shared.data = JSON.parse(new TextDecoder().decode(window.__answer));
    render();
    requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.now() - start)));
  })));
}

async function memory(page, cdp) {
  await cdp.send('HeapProfiler.collectGarbage');
  const { metrics } = await cdp.send('Performance.getMetrics');
  const metric = (name) => (metrics.find((m) => m.name === name) || {}).value;
  return {
    nodes: metric('Nodes'),
    elements: await page.evaluate(() => document.getElementsByTagName('*').length),
    heap: metric('JSHeapUsedSize') / 1048576,
  };
}

// Scrolls the window 120 px a frame from the top for `frames` frames (or 20 s, for pages that take seconds
// a frame) and returns the frame intervals.
async function scrollFrames(page, frames = 180) {
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate((frames) => new Promise((resolve) => {
    const intervals = [];
    let last = null;
    let left = frames;
    const limit = performance.now() + 20_000;
    const frame = (time) => {
      if (last !== null) intervals.push(time - last);
      last = time;
      const before = window.scrollY;
      window.scrollBy(0, 120);
      if (left-- <= 0 || window.scrollY === before || time > limit) { resolve(intervals); return; }
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  }), frames);
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
const median = (values) => percentile(values, 50);
const ms = (value) => `${Math.round(value)} ms`;
const range = (values, format = ms) => (!values.length ? '—' : values.length > 1
  ? `${format(median(values))} (${format(Math.min(...values))}–${format(Math.max(...values))})`
  : format(values[0]));

async function benchSize(rows) {
  const service = await startDemoService(['--rows', String(rows)]);
  const client = await startClient(service.url);
  const browser = await launchBrowser();
  try {
    const page = browser.context.pages()[0] || await browser.context.newPage();
    await page.setViewportSize({ width: 1366, height: 768 });
    await page.addInitScript(instrument);
    if (PAGE_FILE) {
      const html = readFileSync(PAGE_FILE);
      await page.route((url) => ['/', '/index.html'].includes(url.pathname), (route) => route.fulfill({
        status: 200, contentType: 'text/html; charset=utf-8', body: html,
      }));
    }
    const cdp = await browser.context.newCDPSession(page);
    await cdp.send('Performance.enable');

    await page.goto(client.url);
    const first = await waitShown(page);
    const data = await (await fetch(`${client.url}/api/data`)).json();
    const listed = `${data.upcoming.length.toLocaleString('en')} + ${data.results.length.toLocaleString('en')}`;

    const result = {
      reload: [], own: [], filter: [], clear: [], mark: [], nodes: [], elements: [], heap: [], scroll: [], scrollResults: [],
      ownInPlace: [], cpu: { own: [], filter: [], clear: [], mark: [], scroll: [], scrollResults: [] },
    };
    for (let run = 0; run < RUNS; run += 1) {
      // Nothing remembered from the last run: the default tab, order and filters.
      await page.evaluate(() => { try { localStorage.clear(); } catch (error) { /* older page */ } });
      // (A reload starts the main thread's CPU count afresh, so it has none here.)
      await page.reload();
      const shown = await waitShown(page);
      result.reload.push(shown.reload);
      result.own.push(shown.own);
      const inPlace = await ownInPlace(page, cdp);
      result.ownInPlace.push(inPlace.wall);
      result.cpu.own.push(inPlace.cpu);
      await page.evaluate(() => { delete window.__answer; });
      const mem = await memory(page, cdp);
      result.nodes.push(mem.nodes);
      result.elements.push(mem.elements);
      result.heap.push(mem.heap);

      if (LOAD_ONLY) continue;
      await page.focus('#filter-text');
      const measure = async (name, work) => {
        const { wall, cpu } = await withCpu(cdp, work);
        result[name].push(wall);
        result.cpu[name].push(cpu);
      };
      await measure('filter', () => measureFilter(page, LETTER));
      await page.waitForTimeout(300);
      await measure('clear', () => measureFilter(page, ''));
      await page.waitForTimeout(300);
      await measure('mark', () => measureMark(page));
      await measureMark(page);

      const scroll = async (name) => {
        let frames;
        const { cpu } = await withCpu(cdp, async () => { frames = await scrollFrames(page); });
        result[name].push(percentile(frames, 95), Math.max(...frames));
        result.cpu[name].push(cpu / frames.length);
      };
      await scroll('scroll');
      if (await page.locator('#tab-results').count()) {
        await page.evaluate(() => window.scrollTo(0, 0));
        await page.click('#tab-results');
        await scroll('scrollResults');
        await page.click('#tab-upcoming');
      }
    }
    const pairs = (values) => {
      const p95 = values.filter((_, i) => i % 2 === 0);
      const worst = values.filter((_, i) => i % 2 === 1);
      return p95.length ? `p95 ${range(p95)}, worst ${ms(Math.max(...worst))}` : '—';
    };
    const cpu = (name) => `; CPU ${range(result.cpu[name])}`;
    console.log(`\n${rows.toLocaleString('en')} notices from the service (${listed} listed), ${RUNS} runs${PAGE_FILE ? `, page ${PAGE_FILE}` : ''}`);
    console.log(`  load average    ${os.loadavg().map((v) => v.toFixed(1)).join(' ')} on ${os.cpus().length} cores`);
    console.log(`  first load      ${ms(first.reload)} (own ${ms(first.own)})`);
    console.log(`  reload          ${range(result.reload)}`);
    console.log(`  own             ${range(result.own)}`);
    console.log(`  own in place    ${range(result.ownInPlace)}${cpu('own')}`);
    console.log(`  filter letter   ${range(result.filter)}${cpu('filter')}`);
    console.log(`  filter cleared  ${range(result.clear)}${cpu('clear')}`);
    console.log(`  mark            ${range(result.mark)}${cpu('mark')}`);
    console.log(`  nodes           ${range(result.nodes, (v) => Math.round(v).toLocaleString('en'))} (elements ${range(result.elements, (v) => v.toLocaleString('en'))})`);
    console.log(`  JS heap         ${range(result.heap, (v) => `${v.toFixed(1)} MiB`)}`);
    console.log(`  scroll          ${pairs(result.scroll)}; CPU per frame ${range(result.cpu.scroll, (v) => `${v.toFixed(1)} ms`)}`);
    if (result.scrollResults.length) {
      console.log(`  scroll results  ${pairs(result.scrollResults)}; CPU per frame ${range(result.cpu.scrollResults, (v) => `${v.toFixed(1)} ms`)}`);
    }
  } finally {
    await browser.close();
    await client.stop();
    await service.stop();
  }
}

for (const rows of SIZES) await benchSize(rows);
