import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import { REPO, useSession, openDashboard, exactWon } from './harness.mjs';

const session = useSession();

test('the main screen lists the demo notices in opening order', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { body: data } = await session.api('/api/data');
  assert.ok(data.upcoming.length > 0, 'the demo service offers upcoming notices');

  // Only the rows near the screen are in the document: the first ones, in the client's order, each with its
  // place in the whole list for screen readers.
  const table = page.locator('#upcoming-table');
  assert.equal(await table.getAttribute('aria-rowcount'), String(data.upcoming.length + 1));
  const rows = page.locator('#upcoming-table tbody tr[data-key]');
  const shown = await rows.evaluateAll((trs) => trs.map((tr) => [tr.dataset.key, tr.getAttribute('aria-rowindex')]));
  assert.ok(shown.length >= Math.min(12, data.upcoming.length), `${shown.length} rows drawn`);
  assert.deepEqual(shown, data.upcoming.slice(0, shown.length).map((row, i) => [`${row.bid_no}|${row.bid_ord}`, String(i + 2)]));

  const first = rows.first();
  assert.equal(await first.locator('.linkish').textContent(), data.upcoming[0].name);
  // Each row says how soon it opens and shows the base amount in 억/만 units with the exact figure on hover.
  assert.match(await first.locator('.rel').textContent(), /분 후|시간 후|오늘|내일|모레|일 후|월 .*일|전 개찰|곧 개찰/);
  const amount = first.locator('td.num').first();
  assert.match(await amount.textContent(), /^[\d,]+억|^[\d,]+만|^[\d,]+원$/);
  assert.equal(await amount.getAttribute('title'), exactWon(data.upcoming[0].bssamt));

  // One count in one format: the card, the tab and the line above the list.
  const grouped = new Intl.NumberFormat('ko-KR').format(data.upcoming.length);
  assert.equal(await page.locator('#card-upcoming').textContent(), grouped);
  assert.equal((await page.locator('#upcoming-total').textContent()).trim(), grouped);
  assert.equal(await page.locator('#list-count').textContent(), `${grouped}건`);
  if (data.results.length) {
    await page.click('#tab-results');
    assert.equal(await page.locator('#results-table').getAttribute('aria-rowcount'), String(data.results.length + 1));
    assert.ok(await page.locator('#results-table tbody tr[data-key]').count() > 0);
    await page.click('#tab-upcoming');
  }

  // The company filter keeps only the rows that company may bid on.
  const company = data.companies[0];
  await page.selectOption('#filter-company', company.key);
  const eligible = data.upcoming.filter((row) => row.eligible.includes(company.key)).length;
  assert.equal(await table.getAttribute('aria-rowcount'), String(eligible + 1));
  await page.selectOption('#filter-company', '');

  if (process.env.TAVRINO_SCREENSHOTS === '1') {
    const folder = path.join(REPO, 'docs', 'screenshots');
    mkdirSync(folder, { recursive: true });
    await page.screenshot({ path: path.join(folder, 'main.png') });
  }
});

test('a mark survives a reload and is kept in marks.json', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const row = page.locator('#upcoming-table tbody tr[data-key]').nth(1);
  const key = await row.getAttribute('data-key');
  const box = row.locator('input[type="checkbox"]');
  assert.equal(await box.isChecked(), false);

  const saved = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  await box.check();
  assert.equal((await saved).status(), 200);
  assert.ok(key in session.readDataFile('marks.json'), `marks.json holds ${key}`);

  await openDashboard(page, session.client.url);
  const again = page.locator(`#upcoming-table tbody tr[data-key="${key}"]`);
  assert.equal(await again.locator('input[type="checkbox"]').isChecked(), true);
  assert.match(await again.getAttribute('class'), /\bdone\b/);

  // The 처리함 filter shows exactly the marked row; 처리 안 함 hides it.
  await page.selectOption('#filter-mark', 'done');
  assert.deepEqual(await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key)), [key]);
  await page.selectOption('#filter-mark', 'open');
  assert.equal(await page.locator(`#upcoming-table tbody tr[data-key="${key}"]`).count(), 0);
  await page.selectOption('#filter-mark', 'all');

  const cleared = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  await again.locator('input[type="checkbox"]').uncheck();
  await cleared;
  assert.ok(!(key in session.readDataFile('marks.json')));
  await openDashboard(page, session.client.url);
  assert.equal(await page.locator(`#upcoming-table tbody tr[data-key="${key}"] input[type="checkbox"]`).isChecked(), false);
});

test('a mark that cannot be saved is rolled back with the error message', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.route('**/api/mark', (route) => route.fulfill({
    status: 500, contentType: 'application/json', body: JSON.stringify({ error: 'FileError: 디스크가 가득 찼어요.' }),
  }));
  session.consoleGuard.allowStatus(500);
  const box = page.locator('#upcoming-table tbody tr[data-key] input[type="checkbox"]').first();
  await box.click();
  const banner = page.locator('#alerts .banner', { hasText: '디스크가 가득 찼어요.' });
  await banner.waitFor();
  // The kind of failure is for support: folded away under "자세히", not part of the message.
  assert.equal(await banner.locator('.grow > span').evaluate((node) => node.firstChild.textContent), '디스크가 가득 찼어요.');
  assert.equal(await banner.locator('details.why code').textContent(), '코드 500 · FileError');
  assert.equal(await box.isChecked(), false);
  await page.unroute('**/api/mark');
});

test('the open page calls the program at least every four minutes', { timeout: 120_000 }, async () => {
  const { page } = session;
  await page.clock.install();
  await openDashboard(page, session.client.url);
  // Stop the page's clock, then let exactly four minutes pass on it: every timer due in that window fires.
  // (A second ahead, since the page's time keeps running while this call travels.)
  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  const pinged = page.waitForRequest(
    (request) => ['/api/ping', '/api/summary'].includes(new URL(request.url()).pathname),
    { timeout: 10_000 });
  await page.clock.runFor('04:00');
  const request = await pinged;
  assert.equal((await request.response()).status(), 200);
});
