// The lists with a realistic amount of data: 2,000 notices from the demo service, of which some 280 upcoming and
// 1,270 results are listed. Only the rows near the screen are in the document; these tests check that what is
// drawn, counted, sorted and found still answers to the whole list.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard } from './harness.mjs';

const session = useSession({ demoArgs: ['--rows', '2000'] });
let data;

const grouped = (n) => new Intl.NumberFormat('ko-KR').format(n);
const keyOf = (row) => `${row.bid_no}|${row.bid_ord}`;
const drawn = (page, table) => page.locator(`#${table} tbody tr[data-key]`)
  .evaluateAll((trs) => trs.map((tr) => ({ key: tr.dataset.key, index: Number(tr.getAttribute('aria-rowindex')) })));

// Each test starts at 1366×768 on the default tab, order and filters.
async function freshPage(page) {
  if (!data) data = (await session.api('/api/data')).body;
  await page.setViewportSize({ width: 1366, height: 768 });
  await page.goto(session.client.url);
  await page.evaluate(() => localStorage.clear());
  await openDashboard(page, session.client.url);
}

test('only the rows near the screen are drawn, at least 12 in view, and scrolling reaches the last', { timeout: 180_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  assert.ok(data.upcoming.length > 200 && data.results.length > 1000, 'the demo service lists enough notices');

  const rows = await drawn(page, 'upcoming-table');
  assert.ok(rows.length < 150, `${rows.length} rows drawn of ${data.upcoming.length}`);
  assert.deepEqual(rows.map((r) => r.key), data.upcoming.slice(0, rows.length).map(keyOf));
  const inView = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.filter((tr) => {
    const box = tr.getBoundingClientRect();
    return box.top >= 0 && box.bottom <= window.innerHeight;
  }).length);
  assert.ok(inView >= 12, `${inView} rows in view at 1366×768`);

  // The window follows the scroll: at the bottom the last row is drawn, in its place in the whole list.
  await page.evaluate(() => window.scrollTo(0, document.documentElement.scrollHeight));
  const last = data.upcoming.length + 1;
  await page.locator(`#upcoming-table tbody tr[aria-rowindex="${last}"]`).waitFor();
  const bottom = await drawn(page, 'upcoming-table');
  assert.equal(bottom[bottom.length - 1].key, keyOf(data.upcoming[data.upcoming.length - 1]));
  assert.ok(bottom.length < 150);
  for (let i = 1; i < bottom.length; i += 1) assert.equal(bottom[i].index, bottom[i - 1].index + 1, 'drawn rows are contiguous');
  // The page is as tall as the whole list, so the scroll bar tells where one is.
  const height = await page.evaluate(() => document.querySelector('#upcoming-table tbody').getBoundingClientRect().height);
  const rowHeight = await page.evaluate(() => document.querySelector('#upcoming-table tbody tr[data-key]').getBoundingClientRect().height);
  assert.ok(Math.abs(height - rowHeight * data.upcoming.length) < 2, `list height ${height} for ${data.upcoming.length} rows`);

  // The results have their own tab and their own window.
  await page.click('#tab-results');
  assert.equal(await page.locator('#upcoming-section').isVisible(), false);
  assert.equal(await page.locator('#results-table').getAttribute('aria-rowcount'), String(data.results.length + 1));
  assert.ok((await drawn(page, 'results-table')).length < 150);
  assert.equal(await page.locator('#list-count').textContent(), `${grouped(data.results.length)}건`);
});

test('the keyboard walks the rows beyond those drawn, and Enter toggles a mark like Space', { timeout: 180_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const box = (index) => page.locator(`#upcoming-table tbody tr[aria-rowindex="${index + 2}"] input[type="checkbox"]`);
  await box(0).focus();
  const steps = 120;
  for (let i = 0; i < steps; i += 1) await page.keyboard.press('ArrowDown');
  const focused = await page.evaluate(() => {
    const tr = document.activeElement.closest('tr');
    const rect = tr.getBoundingClientRect();
    return { key: tr.dataset.key, index: Number(tr.getAttribute('aria-rowindex')), top: rect.top, bottom: rect.bottom, isBox: document.activeElement.type === 'checkbox' };
  });
  assert.deepEqual([focused.key, focused.index, focused.isBox], [keyOf(data.upcoming[steps]), steps + 2, true]);
  const header = await page.evaluate(() => document.querySelector('#upcoming-table thead th').getBoundingClientRect().bottom);
  assert.ok(focused.top >= header - 1 && focused.bottom <= 769, `the focused row (${focused.top}–${focused.bottom}) is in view, below the column heads (${header})`);

  for (const [key, done] of [['Enter', true], ['Enter', false], [' ', true], [' ', false]]) {
    const saved = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
    await page.keyboard.press(key === ' ' ? 'Space' : key);
    assert.equal((await (await saved).json()).done, done, `${key} sets the mark to ${done}`);
    assert.equal(await box(steps).isChecked(), done);
    assert.equal(await page.locator(`#upcoming-table tbody tr[aria-rowindex="${steps + 2}"]`).evaluate((tr) => tr.classList.contains('done')), done);
  }
  assert.equal(await page.evaluate(() => document.activeElement.closest('tr').dataset.key), keyOf(data.upcoming[steps]));
});

test('a row is one Tab stop; the arrows reach its name, where Enter opens it', { timeout: 120_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const at = (index, control) => page.locator(`#upcoming-table tbody tr[aria-rowindex="${index + 2}"] ${control}`);
  const focusedIs = (locator) => locator.evaluate((node) => node === document.activeElement);
  await at(0, 'input[type="checkbox"]').focus();
  for (const index of [1, 2, 3]) {
    await page.keyboard.press('Tab');
    assert.equal(await focusedIs(at(index, 'input[type="checkbox"]')), true, `Tab ${index} reaches row ${index}`);
  }
  await page.keyboard.press('Shift+Tab');
  assert.equal(await focusedIs(at(2, 'input[type="checkbox"]')), true);
  await page.keyboard.press('ArrowRight');
  assert.equal(await focusedIs(at(2, '.linkish')), true);
  await page.keyboard.press('Enter');
  await page.locator('#detail-title', { hasText: data.upcoming[2].name }).waitFor();
  await page.keyboard.press('Escape');
  assert.equal(await focusedIs(at(2, '.linkish')), true);
  await page.keyboard.press('ArrowLeft');
  assert.equal(await focusedIs(at(2, 'input[type="checkbox"]')), true);
  // However many rows are drawn, each holds exactly one stop.
  const stops = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) =>
    [...tr.querySelectorAll('input, button, a, [tabindex]')].filter((node) => node.tabIndex >= 0).length));
  assert.deepEqual([...new Set(stops)], [1]);
});

test('a mark repaints its own row and nothing else', { timeout: 120_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  await page.evaluate(() => {
    window.__changed = new Set();
    window.__observer = new MutationObserver((records) => {
      for (const record of records) window.__changed.add(record.target.closest('tr') || record.target);
    });
    window.__observer.observe(document.querySelector('#upcoming-table tbody'), { subtree: true, childList: true, attributes: true });
  });
  const row = page.locator('#upcoming-table tbody tr[data-key]').nth(3);
  const saved = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  await row.locator('input[type="checkbox"]').click();
  await saved;
  const changed = await page.evaluate(() => {
    window.__observer.disconnect();
    return [...window.__changed].map((node) => node.dataset && node.dataset.key);
  });
  assert.deepEqual(changed, [await row.getAttribute('data-key')]);
  const cleared = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  await row.locator('input[type="checkbox"]').click();
  await cleared;
});

test('the filter works on the whole list and every count uses one format', { timeout: 120_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const word = '교육';
  const matches = (row) => [row.name, row.dminstt, row.ntce_instt, row.bid_no, row.site_rgn, row.winner]
    .filter(Boolean).join(' ').toLowerCase().includes(word);
  const expected = data.upcoming.filter(matches);
  assert.ok(expected.length > 0 && expected.length < data.upcoming.length);
  await page.fill('#filter-text', word);
  await page.waitForFunction((n) => document.querySelector('#upcoming-table').getAttribute('aria-rowcount') === String(n + 1), expected.length);
  assert.equal(await page.locator('#list-count').textContent(), `${grouped(data.upcoming.length)}건 중 ${grouped(expected.length)}건`);
  const rows = await drawn(page, 'upcoming-table');
  assert.deepEqual(rows.map((r) => r.key), expected.slice(0, rows.length).map(keyOf));
  // The cards and the tabs count the whole lists, grouped like the cards always were.
  assert.equal(await page.locator('#card-upcoming').textContent(), grouped(data.upcoming.length));
  assert.equal(await page.locator('#card-results').textContent(), grouped(data.results.length));
  assert.equal((await page.locator('#results-total').textContent()).trim(), grouped(data.results.length));

  // Nothing matches: the list says so instead of showing an empty table.
  await page.fill('#filter-text', '없는공고이름zz');
  await page.locator('#upcoming-table tbody td.empty', { hasText: '조건에 맞는 공고가 없어요.' }).waitFor();
  assert.equal(await page.locator('#list-count').textContent(), `${grouped(data.upcoming.length)}건 중 0건`);
  await page.fill('#filter-text', '');
});

test('columns sort on click, and the order, the filters and the tab survive a reload', { timeout: 180_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const head = (name) => page.locator('#upcoming-table thead th', { has: page.locator('button.sort', { hasText: name }) });
  const byKey = new Map(data.upcoming.map((row) => [keyOf(row), row]));
  const drawnRows = async () => (await drawn(page, 'upcoming-table')).map((r) => byKey.get(r.key));
  const amounts = (rows) => rows.map((row) => row.bssamt);
  const sortedAmounts = data.upcoming.map((row) => row.bssamt).sort((a, b) => a - b);

  // The list comes sorted by opening time, so the first click on 개찰 turns it around.
  const cases = [
    { column: '개찰', sort: 'descending', first: (rows) => assert.equal(rows[0].open_dt, data.upcoming[data.upcoming.length - 1].open_dt) },
    { column: '기초금액', sort: 'ascending', first: (rows) => assert.deepEqual(amounts(rows), sortedAmounts.slice(0, rows.length)) },
    { column: '기초금액', sort: 'descending', first: (rows) => assert.deepEqual(amounts(rows), [...sortedAmounts].reverse().slice(0, rows.length)) },
    { column: '수요기관', sort: 'ascending', first: (rows) => assert.deepEqual(rows.map((r) => r.dminstt), rows.map((r) => r.dminstt).sort()) },
    { column: '입찰 마감', sort: 'ascending', first: (rows) => {
      const deadlines = rows.map((r) => r.deadline).filter(Boolean);
      assert.deepEqual(deadlines, [...deadlines].sort());
    } },
  ];
  for (const { column, sort, first } of cases) {
    await head(column).locator('button.sort').click();
    assert.equal(await head(column).getAttribute('aria-sort'), sort, `${column} ${sort}`);
    assert.equal(await page.locator('#upcoming-table thead th[aria-sort]').count(), 1);
    first(await drawnRows());
  }

  // Sort by amount, filter by a word and a mark state, move to the results, then reload.
  await head('기초금액').locator('button.sort').click();
  await page.selectOption('#filter-mark', 'open');
  await page.selectOption('#filter-company', data.companies[1].key);
  await page.click('#tab-results');
  await page.fill('#filter-text', '시청');
  await page.waitForFunction(() => /중/.test(document.getElementById('list-count').textContent));
  const countBefore = await page.locator('#list-count').textContent();

  await openDashboard(page, session.client.url);
  assert.equal(await page.locator('#tab-results').getAttribute('aria-selected'), 'true');
  assert.equal(await page.locator('#results-section').isVisible(), true);
  assert.equal(await page.inputValue('#filter-text'), '시청');
  assert.equal(await page.inputValue('#filter-mark'), 'open');
  assert.equal(await page.inputValue('#filter-company'), data.companies[1].key);
  assert.equal(await page.locator('#list-count').textContent(), countBefore);
  await page.click('#tab-upcoming');
  assert.equal(await head('기초금액').getAttribute('aria-sort'), 'ascending');
  await page.evaluate(() => localStorage.clear());
});

test('dates that are not calendar dates are shown as they came, never rolled over', { timeout: 120_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const impossible = ['2026-13-45 99:99', '2026-02-30 10:00:00', '2026-12-01 24:00'];
  const answer = structuredClone(data);
  impossible.forEach((text, i) => { answer.upcoming[i].deadline = text; });
  answer.upcoming[3].open_dt = impossible[1];
  await page.route('**/api/data', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: JSON.stringify(answer) }));
  await page.evaluate(() => localStorage.clear());
  await page.goto(session.client.url);
  await page.waitForFunction(() => document.querySelector('#upcoming-table tbody tr[data-key]'));
  for (const [i, text] of impossible.entries()) {
    const row = page.locator(`#upcoming-table tbody tr[data-key="${keyOf(answer.upcoming[i])}"]`);
    assert.equal(await row.locator('td').last().textContent(), text);
  }
  const damaged = page.locator(`#upcoming-table tbody tr[data-key="${keyOf(answer.upcoming[3])}"] td.when`).first();
  assert.equal(await damaged.textContent(), impossible[1]);
  await page.unroute('**/api/data');
});

test('at 1366×768 a cut value ends in "…", is whole in its title and its text, and one column keeps one number of decimals', { timeout: 180_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const places = (value) => ((String(value).split('.')[1]) || '').length;
  const columns = { upcoming: { 5: 'lwlt_rate' }, results: { 5: 'real_rate', 8: 'win_rate' } };
  for (const tab of ['upcoming', 'results']) {
    await page.click(`#tab-${tab}`);
    const seen = await page.evaluate((table) => {
      const cut = [];
      for (const node of document.querySelectorAll(`#${table} tbody tr[data-key] td, #${table} tbody tr[data-key] td *`)) {
        const style = getComputedStyle(node);
        // Text kept for screen readers only is hidden by design, not cut.
        if (style.overflowX === 'visible' || node.scrollWidth <= node.clientWidth + 1 || node.closest('.sr-only')) continue;
        const titled = node.closest('[title]');
        cut.push({ text: node.textContent, ellipsis: style.textOverflow, title: titled ? titled.getAttribute('title') : '' });
      }
      const rows = [...document.querySelectorAll(`#${table} tbody tr[data-key]`)].map((tr) => ({
        key: tr.dataset.key, cells: [...tr.cells].map((td) => td.textContent),
        firm: (() => {
          const firm = tr.querySelector('td.winner .firm');
          return firm ? { badge: !!tr.querySelector('td.winner .chip'), cut: firm.scrollWidth > firm.clientWidth + 1 } : null;
        })(),
      }));
      return { cut, rows };
    }, `${tab}-table`);
    assert.ok(seen.cut.length > 0, `${tab}: something is cut at 1366 px`);
    for (const c of seen.cut) {
      assert.equal(c.ellipsis, 'ellipsis', `${tab}: "${c.text}" is cut without "…"`);
      assert.ok(c.title.includes(c.text) && !c.text.endsWith('…'), `${tab}: "${c.text}" whole in the title "${c.title}" and the text`);
    }
    const byKey = new Map(data[tab].map((row) => [keyOf(row), row]));
    for (const [index, member] of Object.entries(columns[tab])) {
      const most = Math.max(...data[tab].map((row) => places(row[member])));
      for (const row of seen.rows) {
        const value = byKey.get(row.key)[member];
        const text = row.cells[index];
        if (value === null || value === undefined) { assert.equal(text, '—'); continue; }
        assert.match(text, /^\d+\.\d+%$/, `${tab} ${member}: ${text}`);
        assert.equal(places(text.slice(0, -1)), most, `${tab} ${member}: ${text} for ${value}, as many places as the most precise row (${most})`);
        assert.equal(Number(text.slice(0, -1)), Number(value), `${tab} ${member}: ${text} is ${value}`);
      }
    }
    if (tab === 'results') {
      const ours = seen.rows.filter((row) => row.firm && row.firm.badge);
      assert.ok(ours.length > 0, 'a result won by one of our companies is in view');
      for (const row of ours) assert.equal(row.firm.cut, false, `${row.key}: the badge leaves the winner's name whole`);
    }
  }
});

test('마감 임박 applies to the upcoming notices only, and a list the filters empty names them with a button that clears them', { timeout: 180_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const count = () => page.locator('#list-count').textContent();
  await page.click('#filter-due');
  assert.equal(await page.locator('#filter-due').getAttribute('aria-pressed'), 'true');
  await page.click('#tab-results');
  assert.equal(await count(), `${grouped(data.results.length)}건`, 'the results have no deadlines to filter');
  assert.equal(await page.locator('#filter-due').isDisabled(), true);
  await page.click('#tab-upcoming');
  assert.equal(await page.locator('#filter-due').isDisabled(), false);
  assert.match(await count(), / 중 /);

  const cases = [
    { tab: 'upcoming', text: '없는공고zz', mark: 'all', named: ['마감 임박', '검색 ‘없는공고zz’'], empty: '조건에 맞는 공고가 없어요.' },
    { tab: 'results', text: '없는결과zz', mark: 'done', named: ['처리 여부 ‘처리함’', '검색 ‘없는결과zz’'], empty: '조건에 맞는 결과가 없어요.' },
  ];
  for (const c of cases) {
    await page.click(`#tab-${c.tab}`);
    await page.selectOption('#filter-mark', c.mark);
    await page.fill('#filter-text', c.text);
    const message = page.locator(`#${c.tab}-table tbody td.empty`);
    await message.locator('button', { hasText: '조건 지우기' }).waitFor();
    const said = await message.textContent();
    assert.ok(said.startsWith(c.empty), said);
    for (const name of c.named) assert.ok(said.includes(name), `"${said}" names ${name}`);
    await message.locator('button', { hasText: '조건 지우기' }).click();
    assert.equal(await count(), `${grouped(data[c.tab].length)}건`);
    assert.deepEqual([await page.inputValue('#filter-text'), await page.inputValue('#filter-mark'), await page.locator('#filter-due').getAttribute('aria-pressed')], ['', 'all', 'false']);
    assert.equal(await page.evaluate((t) => document.activeElement.closest(`#${t}-table tbody tr[data-key]`) !== null, c.tab), true, 'the focus goes to the list');
  }
  await page.evaluate(() => localStorage.clear());
});

test('right after a scroll, a pointer that moves to a row can mark it at once', { timeout: 120_000 }, async () => {
  const { page } = session;
  await freshPage(page);
  const first = page.locator('#upcoming-table tbody tr[data-key]').first();
  const box = await first.locator('input[type="checkbox"]').boundingBox();
  await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 120);
  // Moved onto a row's box and pressed at once, well inside the pause that keeps hover off while scrolling.
  await page.evaluate(() => { window.__scrolled = new Promise((resolve) => {
    window.addEventListener('scroll', () => requestAnimationFrame(() => {
      const row = [...document.querySelectorAll('#upcoming-table tbody tr[data-key]')]
        .find((tr) => tr.getBoundingClientRect().top > 200);
      const target = row.querySelector('input[type="checkbox"]').getBoundingClientRect();
      resolve({ key: row.dataset.key, x: target.x + target.width / 2, y: target.y + target.height / 2 });
    }), { once: true });
  }); });
  await page.mouse.wheel(0, 300);
  const clicked = await page.evaluate(() => window.__scrolled);
  const saved = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  await page.mouse.move(clicked.x, clicked.y, { steps: 2 });
  await page.mouse.down();
  await page.mouse.up();
  assert.equal((await (await saved).json()).done, true);
  const row = page.locator(`#upcoming-table tbody tr[data-key="${clicked.key}"]`);
  assert.equal(await row.locator('input[type="checkbox"]').isChecked(), true);
  const cleared = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  await row.locator('input[type="checkbox"]').click();
  await cleared;
});
