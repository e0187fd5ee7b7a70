// The pictures of a notice's detail and of the backtest, read back from the drawn SVG: every mark must sit
// where its number belongs on the picture's own axis, as its tick labels state it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { REPO, useSession, openDashboard } from './harness.mjs';

const session = useSession({ demoArgs: ['--rows', '400'] });

// In the page: the map from value to coordinate that a picture's tick labels state. Each tick line is
// followed by its label; labels read "99.50%", "60.5억", "8,500만", "20건", "0.2%p". `kind` picks one panel's
// value axis in a picture of two panels.
function readAxes([figureId, kind = '']) {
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
    y: pairs(kind ? `line.grid.${kind}, line.axis.${kind}` : 'line.grid, line.axis', 'y1'),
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

const grouped = (n) => new Intl.NumberFormat('ko-KR').format(n);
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
  const axes = await page.evaluate(readAxes, ['chart-agency']);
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

test('a hand-entered notice with an A value draws only the recommendation and says its agency record is not fetched', { timeout: 240_000 }, async () => {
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
    const x = fitAxis((await page.evaluate(readAxes, ['chart-agency'])).x, 'rate axis');
    const marks = await page.evaluate(readMarks, 'chart-agency');
    assert.deepEqual(marks.map((m) => m.classes.filter((c) => c !== 'chart-mark').join(' ')).sort(), ['expected', 'pick']);
    // With A = 12,000,000 the pick meets the floor where 12,000,000 + (planned − 12,000,000) × 87.745% = amount.
    const planned = 12_000_000 + (rec.picks[0].amount - 12_000_000) / 0.87745;
    near(marks.find((m) => m.classes.includes('pick')).x, x((planned / 300_000_000) * 100), 'pick with the A value');
    assert.equal(await page.locator('#chart-bids, #chart-prepar').count(), 0);
    // Nothing contradicts the recommendation's sentence: the agency's record is said not to be fetched, not
    // to be empty, and the sentence is given as the service's.
    const agencyBlock = await page.locator('#detail-body > .block', { hasText: '기관 통계:' }).textContent();
    assert.match(agencyBlock, /직접 입력한 공고는 이 기관의 지난 개찰 기록을 서비스에서 받아 오지 않아요\./);
    assert.doesNotMatch(await page.locator('#detail-body').textContent(), /기록이 없어요/);
    assert.equal(await page.locator('#rec-box .basis').textContent(), `서비스의 추천 근거: ${rec.basis}`);
    assert.match(await page.locator('#chart-agency-title').textContent(), / · 기관 기록은 받아 오지 않음 \(직접 입력\)$/);
    assert.match(await page.locator('#chart-agency-summary').textContent(), /^직접 입력한 공고라 이 기관의 지난 개찰 기록은 받아 오지 않아 그리지 않았어요\. .*서비스가 추천에서 정한 값이에요\./);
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

test('a name or month holding markup and character references reaches marks, tips, axis labels and summaries as the same text', { timeout: 120_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const odd = '<b onmouseover="window.hacked=1">굵게</b> & "따옴표" &amp; \'작은\' <!--';
  const drawn = await page.evaluate((odd) => {
    const figures = [
      Charts.node(Charts.bidRates({ bids: [{ rank: 1, company: odd, amount: 868000000, rate: 86.8 }, { rank: 2, company: '(주)둘', amount: 869000000, rate: 86.9 }], lowestRate: 86.5, ownNames: [odd] })),
      Charts.node(Charts.agencyRates({ agency: { n: 1, mean: 99.5, min: 99.5, max: 99.5, recent: [{ open_dt: '2026-12-01 10:00:00', real_rate: 99.5, name: odd }] } })),
      Charts.node(Charts.backtestMonths([{ month: odd, bids: 3, wins: 1, hit_rate: 33.3 }], 600)),
    ];
    document.body.append(...figures);
    const [bids, agency, months] = figures;
    const first = bids.querySelector('.chart-mark');
    first.focus();
    const labels = (figure) => [...figure.querySelectorAll('.chart-mark')].map((mark) => mark.getAttribute('aria-label'));
    const comments = (figure) => { const walk = document.createTreeWalker(figure, NodeFilter.SHOW_COMMENT); let n = 0; while (walk.nextNode()) n += 1; return n; };
    const result = {
      strays: figures.reduce((n, f) => n + f.querySelectorAll('b, [onmouseover]').length + comments(f), 0),
      bidLabels: labels(bids),
      tip: bids.querySelector('.chart-tip').textContent,
      firstLabel: first.getAttribute('aria-label'),
      bidSummary: bids.querySelector('p.sr-only').textContent,
      agencyLabels: labels(agency),
      monthTicks: [...months.querySelectorAll('text.tick-label')].map((t) => t.textContent),
      monthLabels: labels(months),
    };
    first.blur();
    figures.forEach((f) => f.remove());
    return result;
  }, odd);
  assert.equal(drawn.strays, 0, 'no element, attribute or comment came out of the text');
  assert.ok(drawn.bidLabels[0].startsWith(`1위 ${odd} · `), drawn.bidLabels[0]);
  assert.equal(drawn.tip, drawn.firstLabel, 'the tip shows the label as it is');
  assert.ok(drawn.bidSummary.includes(`낙찰은 ${odd}, `), drawn.bidSummary);
  assert.ok(drawn.bidSummary.includes(`우리 회사 투찰: 1위 ${odd} 86.8%`), drawn.bidSummary);
  assert.ok(drawn.agencyLabels.some((label) => label.includes(` ${odd} · 사정률 `)), drawn.agencyLabels.join(' | '));
  assert.ok(drawn.monthTicks.includes(odd), drawn.monthTicks.join(' | '));
  assert.ok(drawn.monthLabels[0].startsWith(`${odd}: 투찰 3건`), drawn.monthLabels[0]);
  assert.equal(await page.evaluate(() => window.hacked), undefined);
});

test('the preliminary prices and the bids of an opened notice are drawn on their axes', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { detail, ours } = await findOpenedNotice();
  const { notice, prepar, bids } = detail;
  await openNotice(page, notice);

  const prices = await page.evaluate(readMarks, 'chart-prepar');
  const amountAxis = fitAxis((await page.evaluate(readAxes, ['chart-prepar'])).x, 'amount axis');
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
  const rateAxis = fitAxis((await page.evaluate(readAxes, ['chart-bids'])).x, 'bid rate axis');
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

  // Bids above, wins below on a scale of their own, the hit rate over the wins.
  const axes = await page.evaluate(readAxes, ['chart-months', 'bids-axis']);
  const y = fitAxis(axes.y, 'bids axis');
  const yWins = fitAxis((await page.evaluate(readAxes, ['chart-months', 'wins-axis'])).y, 'wins axis');
  const yRate = fitAxis(axes.rate, 'hit rate axis');
  const bars = await page.evaluate(() => [...document.querySelectorAll('#chart-months .chart-mark')].map((mark) => ({
    bids: Number(mark.querySelector('.bids-bar').getAttribute('y')),
    wins: Number(mark.querySelector('.wins-bar').getAttribute('y')),
    rate: (() => { const b = document.querySelector(`#chart-months .hit-rate[data-month="${mark.dataset.month}"]`).getBBox(); return b.y + b.height / 2; })(),
  })));
  assert.equal(bars.length, answer.rows.length);
  answer.rows.forEach((row, i) => {
    near(bars[i].bids, y(row.bids), `${row.month} bids`);
    near(bars[i].wins, yWins(row.wins), `${row.month} wins`);
    near(bars[i].rate, yRate(row.hit_rate), `${row.month} hit rate`);
  });

  const gapAxis = fitAxis((await page.evaluate(readAxes, ['chart-gaps'])).y, 'gap axis');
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
    const folder = path.join(REPO, 'docs', 'screenshots');
    const shoot = process.env.TAVRINO_SCREENSHOTS === '1';
    if (shoot) {
      mkdirSync(folder, { recursive: true });
      await page.fill('#filter-text', '');
      await page.click('#tab-results');
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: path.join(folder, 'results.png') });
      await page.click('#tab-upcoming');
    }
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
    if (shoot) {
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

// A result won by one of the user's companies.
async function findOwnWin() {
  const { body: data } = await session.api('/api/data');
  const ours = new Set(names(data.companies));
  const row = data.results.find((r) => ours.has(r.winner));
  assert.ok(row, 'the demo data holds a result won by one of our companies');
  const { body: detail } = await session.api(`/api/notice?no=${encodeURIComponent(row.bid_no)}&ord=${row.bid_ord}`);
  return detail;
}

// In the page: for each mark of a picture, a point of it that no other mark's drawn shape covers (its
// centre when free), in the window's coordinates, with the mark's label. An area such as the band of
// 사정률 lies under the other marks and covers none of them.
function pointsOfMarks(figureId) {
  const marks = [...document.querySelectorAll(`#${figureId} .chart-mark`)];
  const shapes = marks.map((mark) => [...mark.children].find((child) => !child.classList.contains('hit')) || null);
  const boxes = marks.map((mark, i) => (shapes[i] || mark).getBoundingClientRect());
  const inside = (box, x, y) => x >= box.left - 0.5 && x <= box.right + 0.5 && y >= box.top - 0.5 && y <= box.bottom + 0.5;
  return marks.map((mark, i) => {
    const box = boxes[i];
    const candidates = [[0.5, 0.5]];
    for (let fx = 0.2; fx <= 0.81; fx += 0.05) for (const fy of [0.5, 0.3, 0.7, 0.2, 0.8]) candidates.push([fx, fy]);
    const free = candidates.map(([fx, fy]) => [box.left + fx * box.width, box.top + fy * box.height])
      .find(([x, y]) => boxes.every((other, j) => j === i || !shapes[j] || !inside(other, x, y)));
    return { label: mark.getAttribute('aria-label'), point: free || null };
  });
}

// In the page: the places where the tip's text goes to a new line without a space before it.
function brokenWords(figureId) {
  const tip = document.querySelector(`#${figureId} .chart-tip`);
  const text = tip.firstChild;
  const broken = [];
  let lastTop = null;
  for (let i = 0; i < text.length; i += 1) {
    const range = document.createRange();
    range.setStart(text, i);
    range.setEnd(text, i + 1);
    const rect = range.getClientRects()[0];
    if (!rect || text.data[i] === ' ') continue;
    if (lastTop !== null && rect.top > lastTop + 4 && text.data[i - 1] !== ' ') broken.push(text.data.slice(Math.max(0, i - 3), i + 3));
    lastTop = rect.top;
  }
  return broken;
}

test('every mark shows its own tip under the pointer, as the keyboard does, and no tip breaks a word', { timeout: 300_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const notices = [(await findOpenedNotice()).detail, await findOwnWin()];
  for (const detail of notices) {
    await openNotice(page, detail.notice);
    for (const id of ['chart-agency', 'chart-bids', 'chart-prepar']) {
      const figure = page.locator(`#${id}`);
      await figure.evaluate((node) => node.scrollIntoView({ block: 'center' }));
      const marks = await page.evaluate(pointsOfMarks, id);
      const tip = page.locator(`#${id} .chart-tip`);
      for (const { label, point } of marks) {
        assert.ok(point, `${id}: "${label}" has a point no other mark covers`);
        await page.mouse.move(point[0], point[1]);
        assert.equal(await tip.textContent(), label, `${id}: the pointer over "${label}"`);
        assert.deepEqual(await page.evaluate(brokenWords, id), [], `${id}: "${label}" breaks inside a word`);
      }
      await page.mouse.move(0, 0);
      // The keyboard walks the same marks with the same tips.
      await page.locator(`#${id} .chart-mark`).first().focus();
      for (const [index, { label }] of marks.entries()) {
        if (index) await page.keyboard.press('ArrowRight');
        assert.equal(await tip.textContent(), label, `${id}: the keyboard on "${label}"`);
      }
    }
    await page.keyboard.press('Escape');
  }
});

test('the bids picture and its table say they hold the top bids of all who bid', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { body: data } = await session.api('/api/data');
  const details = [];
  for (const row of data.results.slice(0, 40)) {
    const { body: detail } = await session.api(`/api/notice?no=${encodeURIComponent(row.bid_no)}&ord=${row.bid_ord}`);
    if (detail.bids.length) details.push(detail);
  }
  const many = details.filter((d) => d.notice.n_bidders > d.bids.length);
  assert.ok(many.length >= 3, 'the demo lists the top bids of notices with more bidders');
  // The same drawing for notices of every size, and one where the list holds every bid.
  const cases = [...many.slice(0, 3).map((d) => ({ bids: d.bids, bidders: d.notice.n_bidders })),
    { bids: many[0].bids.slice(0, 5), bidders: 5 }, { bids: many[0].bids.slice(0, 5), bidders: null }];
  for (const c of cases) {
    const drawn = await page.evaluate(({ bids, bidders }) => {
      const node = Charts.node(Charts.bidRates({ bids, bidders, lowestRate: 87.745 }));
      return { title: node.querySelector('.chart-title').textContent, summary: node.querySelector('p.sr-only').textContent,
        legend: node.querySelector('.chart-legend').textContent };
    }, c);
    const rates = c.bids.map((b) => b.rate);
    if (c.bidders > c.bids.length) {
      const what = `상위 ${c.bids.length}곳 · 참가 ${grouped(c.bidders)}곳`;
      assert.match(drawn.title, new RegExp(`\\(${what}, `));
      assert.match(drawn.legend, new RegExp(`투찰 업체 \\(${what}\\)`));
      const range = drawn.summary.match(/^참가 ([\d,]+)곳 중 상위 (\d+)곳의 투찰률은 ([\d.]+)%에서 ([\d.]+)% 사이예요\./);
      assert.ok(range, drawn.summary);
      assert.deepEqual(range.slice(1, 3), [grouped(c.bidders), String(c.bids.length)]);
      near(Number(range[3]), Math.min(...rates), 'lowest rate drawn', 0.0006);
      near(Number(range[4]), Math.max(...rates), 'highest rate drawn', 0.0006);
      assert.match(drawn.summary, new RegExp(`나머지 ${grouped(c.bidders - c.bids.length)}곳은 그리지 않았어요\\.`));
    } else {
      assert.match(drawn.title, new RegExp(`\\(투찰 ${c.bids.length}곳, `));
      assert.ok(drawn.summary.startsWith(`투찰 ${c.bids.length}곳의 투찰률은 `), drawn.summary);
      assert.doesNotMatch(drawn.title + drawn.summary + drawn.legend, /상위|나머지/);
    }
  }
  // The detail passes the count on: the picture and the table above the bids say the same.
  const { notice, bids } = many[0];
  await openNotice(page, notice);
  const what = `상위 ${bids.length}곳 · 참가 ${grouped(notice.n_bidders)}곳`;
  assert.match(await page.locator('#chart-bids-title').textContent(), new RegExp(what));
  await page.locator('#detail-body h3', { hasText: `투찰 업체 (${what})` }).waitFor();
  await page.keyboard.press('Escape');
});

test('our winning bid looks like the winner and ours, 기초금액 is named and the amounts have a fine axis', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const detail = await findOwnWin();
  await openNotice(page, detail.notice);
  const looks = await page.evaluate(() => {
    const look = (rect) => { const style = getComputedStyle(rect); return { fill: style.fill, stroke: style.stroke, width: style.strokeWidth }; };
    const key = (text) => [...document.querySelectorAll('#chart-bids .chart-legend li')].find((li) => li.textContent === text)?.querySelector('rect');
    return {
      box: look(document.querySelector('#chart-bids .chart-mark.winner rect')),
      winnerKey: key('낙찰 (1위)') && look(key('낙찰 (1위)')),
      ownWinKey: key('우리 회사 낙찰') && look(key('우리 회사 낙찰')),
      ownKey: key('우리 회사') && look(key('우리 회사')),
    };
  });
  assert.equal(looks.box.fill, looks.winnerKey.fill, 'the winning box has the winner key\'s fill');
  assert.deepEqual(looks.box, looks.ownWinKey, 'and is drawn as the "우리 회사 낙찰" key');
  assert.equal(looks.box.stroke, looks.ownKey ? looks.ownKey.stroke : looks.box.stroke, 'with our outline');

  const prepar = await page.evaluate(() => {
    const svg = document.querySelector('#chart-prepar > svg');
    const box = (node) => { const b = node.getBBox(); return { left: b.x, right: b.x + b.width, top: b.y, bottom: b.y + b.height }; };
    const base = svg.querySelector('line.base-line');
    return {
      baseX: Number(base.getAttribute('x1')),
      baseLabel: [...svg.querySelectorAll('text')].filter((t) => t.textContent === '기초금액').map(box),
      plannedLabel: [...svg.querySelectorAll('text')].filter((t) => t.textContent === '예정가격').map(box),
      ticks: [...svg.querySelectorAll('text.tick-label')].map((t) => ({ text: t.textContent, ...box(t) })),
    };
  });
  assert.equal(prepar.baseLabel.length, 1, 'the 기초금액 line is named on the picture');
  const [label] = prepar.baseLabel;
  assert.ok(Math.abs((label.left + label.right) / 2 - prepar.baseX) < 60, `the name stands over its line: ${JSON.stringify(label)} at ${prepar.baseX}`);
  const [planned] = prepar.plannedLabel;
  assert.ok(label.right <= planned.left || planned.right <= label.left, 'the two names do not overlap');
  assert.ok(prepar.ticks.length >= 6, `${prepar.ticks.length} amount ticks: ${prepar.ticks.map((t) => t.text)}`);
  assert.equal(new Set(prepar.ticks.map((t) => t.text)).size, prepar.ticks.length, 'tick labels differ');
  prepar.ticks.forEach((t, i) => i && assert.ok(prepar.ticks[i - 1].right < t.left, `${prepar.ticks[i - 1].text} and ${t.text} overlap`));
  await page.keyboard.press('Escape');
});

test('at 1366×768 성과·점검 draws across its card, and a month of one win is a readable bar', { timeout: 240_000 }, async () => {
  const { page } = session;
  await page.setViewportSize({ width: 1366, height: 768 });
  try {
    await openDashboard(page, session.client.url);
    const { body: answer } = await session.api('/api/backtest');
    await page.click('.nav button[data-view="backtest"]');
    await page.locator('#chart-months').waitFor();
    const sizes = await page.evaluate(() => ({
      card: document.getElementById('backtest-body').clientWidth,
      charts: [...document.querySelectorAll('#backtest-body figure.chart > svg')].map((svg) => svg.getBoundingClientRect().width),
      wins: [...document.querySelectorAll('#chart-months .wins-bar')].map((bar) => bar.getBoundingClientRect().height),
    }));
    for (const width of sizes.charts) assert.ok(width >= sizes.card * 0.95, `a picture ${width} px wide in a card of ${sizes.card}`);
    answer.rows.forEach((row, i) => {
      if (row.wins > 0) assert.ok(sizes.wins[i] >= 12, `${row.month}: ${row.wins} wins drawn ${sizes.wins[i]} px tall`);
    });
    const most = Math.max(...answer.rows.map((r) => r.wins));
    assert.ok(Math.max(...sizes.wins) >= 80, `the month of ${most} wins is ${Math.max(...sizes.wins)} px tall`);
  } finally {
    await page.setViewportSize({ width: 1360, height: 900 });
  }
});
