// The pictures of a notice's detail and of the backtest, read back from the drawn SVG: every mark must sit
// where its number belongs on the picture's own axis, as its tick labels state it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { REPO, useSession, openDashboard } from './harness.mjs';

const session = useSession({ demoArgs: ['--rows', '400'] });

// In the page: the map from value to coordinate that a picture's tick labels state. Each tick line is
// followed by its label; labels read "99.50%", "60.5억", "8,500만", "20건", "0.2%p".
function readAxes(figureId) {
  const svg = document.querySelector(`#${figureId} > svg`);
  const value = (text) => {
    const number = Number(text.replace(/,/g, '').replace(/[^\d.-]/g, ''));
    if (text.endsWith('억')) return number * 1e8;
    if (text.endsWith('만')) return number * 1e4;
    return number;
  };
  const pairs = (selector, coordinate) => [...svg.querySelectorAll(selector)]
    .filter((line) => line.nextElementSibling && line.nextElementSibling.tagName === 'text')
    .map((line) => ({ at: Number(line.getAttribute(coordinate)), value: value(line.nextElementSibling.textContent) }));
  return {
    x: pairs('line.tick:not(.rate-tick)', 'x1'),
    y: pairs('line.grid, line.axis', 'y1'),
    rate: pairs('line.rate-tick', 'y1'),
  };
}

// The same fit on this side: two ticks fix the map and every other tick must agree with it.
function fitAxis(pairs, what) {
  assert.ok(pairs.length >= 2, `${what}: at least two labelled ticks`);
  const [a, b] = [pairs[0], pairs[pairs.length - 1]];
  const map = (v) => a.at + ((v - a.value) / (b.value - a.value)) * (b.at - a.at);
  for (const p of pairs) assert.ok(Math.abs(map(p.value) - p.at) < 0.6, `${what}: tick ${p.value} at ${p.at}, expected ${map(p.value)}`);
  return map;
}

// Each mark's label, classes and the centre of its drawn shape (the hit area left out), in SVG units.
function readMarks(figureId) {
  return [...document.querySelectorAll(`#${figureId} .chart-mark`)].map((mark) => {
    const shape = [...mark.children].find((child) => !child.classList.contains('hit')) || mark;
    const box = shape.getBBox();
    return {
      label: mark.getAttribute('aria-label'),
      classes: [...mark.classList],
      x: box.x + box.width / 2,
      left: box.x,
      right: box.x + box.width,
      top: box.y,
      bottom: box.y + box.height,
    };
  });
}

const near = (actual, expected, what, tolerance = 0.6) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: drawn at ${actual}, belongs at ${expected}`);
const rateIn = (label) => Number(label.match(/사정률 ([\d.]+)%/)[1]);
const names = (list) => list.map((c) => c.name);

// Found the way a user finds it: its number in the filter box, then a click on its name in the results.
async function openNotice(page, notice) {
  await page.click('#tab-results');
  await page.fill('#filter-text', notice.bid_no);
  await page.locator(`#results-table tbody tr[data-key="${notice.bid_no}|${notice.bid_ord}"] .linkish`).click();
  await page.locator('#rec-box table.picks').waitFor();
  await page.locator('#chart-agency .chart-mark.pick').first().waitFor();
}

// An opened notice whose agency has a history and whose bids hold one of the user's companies below rank 1,
// so that every kind of mark is on the pictures.
async function findOpenedNotice() {
  const { body: data } = await session.api('/api/data');
  const ours = new Set(names(data.companies));
  for (const row of data.results) {
    const { body: detail } = await session.api(`/api/notice?no=${encodeURIComponent(row.bid_no)}&ord=${row.bid_ord}`);
    if (detail.agency.n > 1 && detail.bids.some((b) => b.rank > 1 && ours.has(b.company))) return { data, detail, ours };
  }
  throw new Error('the demo data holds no opened notice with one of our companies among the bidders');
}

test('the agency picture puts each 사정률, the mean, the band and the picks where they belong', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { detail } = await findOpenedNotice();
  const { notice, agency } = detail;
  await openNotice(page, notice);
  const axes = await page.evaluate(readAxes, 'chart-agency');
  const x = fitAxis(axes.x, 'rate axis');
  // The axis is centred on 100%.
  near((axes.x[0].value + axes.x[axes.x.length - 1].value) / 2, 100, 'axis centre', 1e-9);

  for (const k of [1, 2]) {
    await page.locator(`#detail .seg button[data-k="${k}"]`).click();
    const query = `no=${encodeURIComponent(notice.bid_no)}&ord=${notice.bid_ord}&k=${k}`;
    const { body: rec } = await session.api(`/api/recommend?${query}`);
    await page.waitForFunction((n) => document.querySelectorAll('#chart-agency .chart-mark.pick').length === n, rec.picks.length);
    const marks = await page.evaluate(readMarks, 'chart-agency');
    const only = (kind) => marks.filter((m) => m.classes.includes(kind));

    const recent = only('recent');
    assert.deepEqual(recent.map((m) => rateIn(m.label)).sort(), agency.recent.map((r) => r.real_rate).sort());
    for (const m of recent) near(m.x, x(rateIn(m.label)), m.label);
    const [band] = only('band-mark');
    near(band.left, x(agency.min), 'band start');
    near(band.right, x(agency.max), 'band end');
    near(only('mean')[0].x, x(agency.mean), 'mean');
    near(only('own')[0].x, x(notice.real_rate), "the notice's own 사정률");
    near(only('expected')[0].x, x(rec.expected_rate), 'expected rate');

    // A pick sits at the 사정률 where its amount is exactly the lowest acceptable amount:
    // amount = A + (base × rate/100 − A) × lwlt/100, solved for rate.
    const a = notice.a_value || 0;
    const picks = only('pick');
    assert.equal(picks.length, rec.picks.length);
    rec.picks.forEach((pick, i) => {
      const rate = ((a + (pick.amount - a) / (rec.lwlt / 100)) / rec.base) * 100;
      near(picks[i].x, x(rate), `${i + 1}안`);
      assert.match(picks[i].label, new RegExp(`^${i + 1}안 `));
    });
    // Marks run from left to right, so the arrow keys move across the picture.
    const xs = marks.map((m) => m.x);
    assert.ok(xs.every((v, i) => i === 0 || v >= xs[i - 1] - 0.6), `marks in axis order: ${xs}`);
  }
  // The tables stay beside the picture.
  assert.equal(await page.locator('#detail-body table caption', { hasText: '이 기관의 최근 개찰' }).count(), 1);
});

test('a hand-entered notice with an A value has no history to draw, only the recommendation', { timeout: 240_000 }, async () => {
  const { page } = session;
  const { body: settings } = await session.api('/api/settings');
  const open = new Date(Date.now() + 48 * 3600_000);
  const pad = (n) => String(n).padStart(2, '0');
  const openText = `${open.getFullYear()}-${pad(open.getMonth() + 1)}-${pad(open.getDate())} 10:00`;
  const { status, body: saved } = await session.api('/api/manual', {
    name: '그림 확인 <b>직접</b> 공사', dminstt: '그림시청', region: '경기도', bss: '300000000', lwlt: '87.745', rng: '3',
    a_amount: '12000000', industry: settings.companies[0].industry, open_dt: openText,
  });
  assert.equal(status, 200);
  try {
    await openDashboard(page, session.client.url);
    await page.click('#tab-upcoming');
    await page.fill('#filter-text', '그림 확인');
    await page.locator(`#upcoming-table tbody tr[data-key="${saved.bid_no}|000"] .linkish`).click();
    await page.locator('#chart-agency .chart-mark.pick').first().waitFor();
    const { body: rec } = await session.api(`/api/recommend?no=${encodeURIComponent(saved.bid_no)}&ord=000&k=1`);
    const x = fitAxis((await page.evaluate(readAxes, 'chart-agency')).x, 'rate axis');
    const marks = await page.evaluate(readMarks, 'chart-agency');
    assert.deepEqual(marks.map((m) => m.classes.filter((c) => c !== 'chart-mark').join(' ')).sort(), ['expected', 'pick']);
    // With A = 12,000,000 the pick meets the floor where 12,000,000 + (planned − 12,000,000) × 87.745% = amount.
    const planned = 12_000_000 + (rec.picks[0].amount - 12_000_000) / 0.87745;
    near(marks.find((m) => m.classes.includes('pick')).x, x((planned / 300_000_000) * 100), 'pick with the A value');
    assert.equal(await page.locator('#chart-bids, #chart-prepar').count(), 0);
  } finally {
    await page.keyboard.press('Escape');
    await page.fill('#filter-text', '');
    await session.api('/api/manual/delete', { bid_no: saved.bid_no });
  }
});

test('awkward data: one bid on a bin edge, one agency record, a name holding markup', { timeout: 120_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const drawn = await page.evaluate(() => {
    const place = (markup) => {
      const node = Charts.node(markup);
      document.body.append(node);
      return node;
    };
    const bids = place(Charts.bidRates({
      bids: [{ rank: 1, company: '<img src=x onerror="window.hacked=1">(주)꺽쇠', amount: 868000000, rate: 86.8 }],
      lowestRate: 86.8, ownNames: ['(주)다른회사'],
    }));
    const agency = place(Charts.agencyRates({ agency: { n: 1, mean: 99.46, min: 99.46, max: 99.46, recent: [{ open_dt: '2026-12-01 10:00:00', real_rate: 99.46 }] } }));
    const none = Charts.agencyRates({ agency: { n: 0, mean: null, min: null, max: null, recent: [] } });
    const result = {
      images: bids.querySelectorAll('img').length,
      label: bids.querySelector('.chart-mark').getAttribute('aria-label'),
      box: (() => { const b = bids.querySelector('.chart-mark rect').getBBox(); return [b.x, b.x + b.width]; })(),
      agencyMarks: [...agency.querySelectorAll('.chart-mark')].map((m) => m.getAttribute('aria-label')),
      none,
    };
    bids.remove();
    agency.remove();
    return result;
  });
  assert.equal(drawn.images, 0, 'a company name is text, never markup');
  assert.match(drawn.label, /^1위 <img src=x onerror="window\.hacked=1">\(주\)꺽쇠 · 투찰률 86\.8% /);
  assert.ok(drawn.box[1] - drawn.box[0] > 5, `the bid has a box: ${drawn.box}`);
  assert.deepEqual(drawn.agencyMarks.map((label) => label.replace(/ .*사정률 /, ' ')), ['최저–최고 99.46% ~ 99.46%', '평균 99.46%', '2026-12-01 99.46%']);
  assert.equal(drawn.none, '', 'nothing to draw, no picture');
  assert.equal(await page.evaluate(() => window.hacked), undefined);
});

test('the preliminary prices and the bids of an opened notice are drawn on their axes', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { detail, ours } = await findOpenedNotice();
  const { notice, prepar, bids } = detail;
  await openNotice(page, notice);

  const prices = await page.evaluate(readMarks, 'chart-prepar');
  const amountAxis = fitAxis((await page.evaluate(readAxes, 'chart-prepar')).x, 'amount axis');
  const drawnPrices = prices.filter((m) => m.classes.includes('price'));
  assert.equal(drawnPrices.length, 15);
  for (const price of prepar) {
    const drawn = drawnPrices.find((m) => m.label.startsWith(`${price.no}번 `));
    assert.ok(drawn, `price ${price.no} drawn`);
    near(drawn.x, amountAxis(price.amount), `price ${price.no}`);
    assert.equal(drawn.classes.includes('picked'), price.picked, `price ${price.no} filled when drawn`);
  }
  near(prices.find((m) => m.classes.includes('planned')).x, amountAxis(notice.plnprc), '예정가격');

  const boxes = await page.evaluate(readMarks, 'chart-bids');
  const rateAxis = fitAxis((await page.evaluate(readAxes, 'chart-bids')).x, 'bid rate axis');
  assert.equal(boxes.length, bids.length);
  bids.forEach((bid, i) => {
    // Ranks in order; each box covers its bid's rate within its bin.
    const box = boxes[i];
    assert.match(box.label, new RegExp(`^${bid.rank}위 `));
    const at = rateAxis(bid.rate);
    assert.ok(box.left - 1.5 <= at && at <= box.right + 1.5, `bid ${bid.rank} (${bid.rate}%) drawn over ${box.left}–${box.right}, belongs at ${at}`);
    assert.equal(box.classes.includes('winner'), bid.rank === 1, `rank ${bid.rank} marked as the winner or not`);
    assert.equal(box.classes.includes('own'), ours.has(bid.company), `${bid.company} highlighted as ours or not`);
  });
  assert.ok(boxes.some((b) => b.classes.includes('own')));
  // Boxes of one bin stack without overlapping.
  for (const a of boxes) {
    for (const b of boxes) {
      if (a !== b && Math.abs(a.x - b.x) < 0.5) assert.ok(a.bottom <= b.top + 0.6 || b.bottom <= a.top + 0.6, `${a.label} overlaps ${b.label}`);
    }
  }
  const lowest = await page.locator('#chart-bids > svg line.lowest-line').evaluate((line) => Number(line.getAttribute('x1')));
  near(lowest, rateAxis(notice.lwlt_rate), '낙찰하한율 line');
});

test('each picture is one Tab stop, the arrows walk its marks and the tip shows the value', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { detail } = await findOpenedNotice();
  await openNotice(page, detail.notice);

  // The dialog keeps the focus inside, so 60 presses go round it more than once.
  const stops = [];
  for (let i = 0; i < 60; i += 1) {
    await page.keyboard.press('Tab');
    stops.push(await page.evaluate(() => document.activeElement.closest('figure.chart')?.id || null));
  }
  assert.deepEqual([...new Set(stops.filter(Boolean))].sort(), ['chart-agency', 'chart-bids', 'chart-prepar']);
  assert.ok(stops.every((id, i) => !id || id !== stops[i - 1]), `one Tab stop per picture: ${stops}`);

  const marks = page.locator('#chart-prepar .chart-mark');
  await marks.first().focus();
  const tip = page.locator('#chart-prepar .chart-tip');
  assert.equal(await tip.textContent(), await marks.first().getAttribute('aria-label'));
  assert.ok(await tip.isVisible());
  await page.keyboard.press('ArrowRight');
  assert.equal(await page.evaluate(() => document.activeElement.getAttribute('aria-label')), await marks.nth(1).getAttribute('aria-label'));
  assert.equal(await tip.textContent(), await marks.nth(1).getAttribute('aria-label'));
  await page.keyboard.press('End');
  const last = await marks.count() - 1;
  assert.equal(await marks.nth(last).getAttribute('tabindex'), '0', 'the last mark reached is the Tab stop now');
  assert.equal(await page.locator('#chart-prepar .chart-mark[tabindex="0"]').count(), 1);
  await page.keyboard.press('Escape');

  // A pointer over a mark shows the same tip.
  await openNotice(page, detail.notice);
  const bid = page.locator('#chart-bids .chart-mark').first();
  await bid.hover();
  assert.equal(await page.locator('#chart-bids .chart-tip').textContent(), await bid.getAttribute('aria-label'));
  // Every picture says in words what it shows.
  for (const id of ['chart-agency', 'chart-bids', 'chart-prepar']) {
    const summary = await page.locator(`#${id} > svg`).evaluate((svg) => document.getElementById(svg.getAttribute('aria-describedby')).textContent);
    assert.ok(summary.length > 20, `${id} summary: ${summary}`);
  }
  assert.match(await page.locator('#chart-bids-summary').textContent(), /우리 회사 투찰: /);
});

test('성과·점검 draws bids and wins per month with the hit rate, and the mean gap', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { body: answer } = await session.api('/api/backtest');
  await page.click('.nav button[data-view="backtest"]');
  await page.locator('#chart-months').waitFor();

  const axes = await page.evaluate(readAxes, 'chart-months');
  const y = fitAxis(axes.y, 'count axis');
  const yRate = fitAxis(axes.rate, 'hit rate axis');
  const bars = await page.evaluate(() => [...document.querySelectorAll('#chart-months .chart-mark')].map((mark) => ({
    bids: Number(mark.querySelector('.bids-bar').getAttribute('y')),
    wins: Number(mark.querySelector('.wins-bar').getAttribute('y')),
    rate: (() => { const b = document.querySelector(`#chart-months .hit-rate[data-month="${mark.dataset.month}"]`).getBBox(); return b.y + b.height / 2; })(),
  })));
  assert.equal(bars.length, answer.rows.length);
  answer.rows.forEach((row, i) => {
    near(bars[i].bids, y(row.bids), `${row.month} bids`);
    near(bars[i].wins, y(row.wins), `${row.month} wins`);
    near(bars[i].rate, yRate(row.hit_rate), `${row.month} hit rate`);
  });

  const gapAxis = fitAxis((await page.evaluate(readAxes, 'chart-gaps')).y, 'gap axis');
  const gaps = await page.evaluate(() => [...document.querySelectorAll('#chart-gaps .chart-mark circle')].map((c) => Number(c.getAttribute('cy'))));
  answer.rows.forEach((row, i) => near(gaps[i], gapAxis(row.mean_gap), `${row.month} mean gap`));
  // The table stays.
  assert.equal(await page.locator('#backtest-body table tbody tr').count(), answer.rows.length);
});

test('at 1366×768 the detail and the backtest fit without a horizontal scroll', { timeout: 240_000 }, async () => {
  const { page } = session;
  await page.setViewportSize({ width: 1366, height: 768 });
  try {
    await openDashboard(page, session.client.url);
    const { detail } = await findOpenedNotice();
    await openNotice(page, detail.notice);
    const overflow = () => [document.documentElement, document.getElementById('detail-body'), ...document.querySelectorAll('figure.chart')]
      .filter((box) => box.offsetParent !== null || box === document.documentElement)
      .filter((box) => box.scrollWidth > box.clientWidth + 1).map((box) => box.id || box.tagName);
    assert.deepEqual(await page.evaluate(overflow), []);
    for (const id of ['chart-agency', 'chart-bids', 'chart-prepar']) {
      const fits = await page.locator(`#${id} > svg`).evaluate((svg) => svg.getBoundingClientRect().right <= document.getElementById('detail-body').getBoundingClientRect().right);
      assert.ok(fits, `${id} inside the detail`);
    }
    const folder = path.join(REPO, 'docs', 'screenshots');
    const shoot = process.env.TAVRINO_SCREENSHOTS === '1';
    if (shoot) {
      mkdirSync(folder, { recursive: true });
      await page.locator('#rec-box').evaluate((box) => box.closest('.block').scrollIntoView({ block: 'start' }));
      await page.locator('#chart-agency .chart-mark.pick').first().focus();
      await page.screenshot({ path: path.join(folder, 'detail-agency.png') });
      await page.locator('#chart-bids').evaluate((figure) => figure.scrollIntoView({ block: 'start' }));
      await page.locator('#chart-bids .chart-mark.own').first().focus();
      await page.screenshot({ path: path.join(folder, 'detail-bids.png') });
    }
    await page.keyboard.press('Escape');
    await page.click('.nav button[data-view="backtest"]');
    await page.locator('#chart-gaps').waitFor();
    assert.deepEqual(await page.evaluate(overflow), []);
    if (shoot) await page.screenshot({ path: path.join(folder, 'backtest.png'), fullPage: true });
  } finally {
    await page.setViewportSize({ width: 1360, height: 900 });
  }
});

test('printed, an open notice or 성과·점검 puts its pictures in one A4 column at a legible size', { timeout: 240_000 }, async () => {
  const { page } = session;
  const cases = [
    { name: 'an open notice', scope: '#detail', figures: ['chart-agency', 'chart-bids', 'chart-prepar'], open: async () => {
      const { detail } = await findOpenedNotice();
      await openNotice(page, detail.notice);
    } },
    { name: '성과·점검', scope: '#view-backtest', figures: ['chart-gaps', 'chart-months'], open: async () => {
      await page.click('.nav button[data-view="backtest"]');
      await page.locator('#chart-months').waitFor();
    } },
  ];
  for (const c of cases) {
    await openDashboard(page, session.client.url);
    await c.open();
    // 190 mm of printable width at 96 px per inch.
    await page.setViewportSize({ width: 718, height: 1000 });
    await page.emulateMedia({ media: 'print' });
    try {
      assert.equal(await page.locator('#print-day').isVisible(), false, `${c.name}: not the day's list`);
      const figures = await page.evaluate((scope) => [...document.querySelectorAll(`${scope} figure.chart > svg`)].map((svg) => {
        const box = svg.getBoundingClientRect();
        // The labels' font size in the picture's units, scaled as the picture is.
        const textPx = parseFloat(getComputedStyle(svg.querySelector('.tick-label')).fontSize) * (box.width / svg.viewBox.baseVal.width);
        return { id: svg.parentElement.id, left: box.left, right: box.right, textPx };
      }), c.scope);
      assert.deepEqual(figures.map((f) => f.id).sort(), c.figures, c.name);
      for (const f of figures) {
        assert.ok(f.left >= 0 && f.right <= 718, `${c.name}: ${f.id} within the page: ${f.left}–${f.right}`);
        // 9 px is about 7 pt on paper.
        assert.ok(f.textPx >= 9, `${c.name}: ${f.id} tick labels at ${f.textPx}px`);
      }
      // The tables print whole: nothing is cut off inside a scrolling box.
      const cut = await page.evaluate((scope) => [...document.querySelectorAll(`${scope} .scroll, ${scope} .table-wrap`)]
        .filter((box) => box.scrollHeight > box.clientHeight + 1).length, c.scope);
      assert.equal(cut, 0, `${c.name}: a table cut off`);
    } finally {
      await page.emulateMedia({ media: 'screen' });
      await page.setViewportSize({ width: 1360, height: 900 });
    }
    if (c.scope === '#detail') await page.keyboard.press('Escape');
  }
});
