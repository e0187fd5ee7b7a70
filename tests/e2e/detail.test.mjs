import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard, exactWon } from './harness.mjs';

const session = useSession();

async function openFromList(page, tableId, index) {
  const row = page.locator(`#${tableId} tbody tr[data-key]`).nth(index);
  const [bidNo, bidOrd] = (await row.getAttribute('data-key')).split('|');
  const name = row.locator('.linkish');
  await name.click();
  await page.locator('#detail .facts').first().waitFor();
  return { bidNo, bidOrd, name };
}

test('an upcoming notice shows its members and the recommendation for k = 1 and 2', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { bidNo, bidOrd, name } = await openFromList(page, 'upcoming-table', 0);
  const { body: detail } = await session.api(`/api/notice?no=${encodeURIComponent(bidNo)}&ord=${bidOrd}`);

  assert.equal(await page.locator('#detail-title').textContent(), detail.notice.name);
  const facts = page.locator('#detail .facts').first();
  assert.equal(await facts.locator('dt', { hasText: /^기초금액$/ }).locator('xpath=following-sibling::dd').getAttribute('title'),
    exactWon(detail.notice.bssamt));
  assert.match(await facts.textContent(), new RegExp(detail.notice.dminstt.replace(/[()]/g, '\\$&')));

  for (const k of [1, 2]) {
    const { status, body: rec } = await session.api(`/api/recommend?no=${encodeURIComponent(bidNo)}&ord=${bidOrd}&k=${k}`);
    assert.equal(status, 200);
    await page.locator(`#detail .seg button[data-k="${k}"]`).click();
    const picks = page.locator('#rec-box table.picks tbody tr');
    await picks.first().waitFor();
    assert.equal(await picks.count(), rec.picks.length);
    for (let i = 0; i < rec.picks.length; i += 1) {
      assert.match(await picks.nth(i).textContent(), new RegExp(exactWon(rec.picks[i].amount)));
    }
    assert.match(await page.locator('#rec-box').textContent(), new RegExp(`${rec.expected_rate}`.slice(0, 4)));
  }

  // Escape closes the dialog and gives focus back to the notice's name.
  await page.keyboard.press('Escape');
  assert.equal(await page.locator('#detail').isVisible(), false);
  assert.equal(await name.evaluate((node) => node === document.activeElement), true);
});

test('an opened notice shows the bids, the preliminary prices and the agency figures; Enter closes it', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.click('#tab-results');
  const results = page.locator('#results-table tbody tr[data-key]');
  assert.ok(await results.count() > 0, 'the demo service offers results');
  const { bidNo, bidOrd } = await openFromList(page, 'results-table', 0);
  const { body: detail } = await session.api(`/api/notice?no=${encodeURIComponent(bidNo)}&ord=${bidOrd}`);

  const body = page.locator('#detail-body');
  await body.locator('h3', { hasText: '투찰 업체' }).waitFor();
  const bidRows = body.locator('h3:has-text("투찰 업체") + .scroll tbody tr');
  assert.equal(await bidRows.count(), detail.bids.length);
  assert.match(await bidRows.first().textContent(), new RegExp(detail.bids[0].company.replace(/[()]/g, '\\$&')));
  const preparRows = body.locator('h3:has-text("복수 예비가격") + .scroll tbody tr');
  assert.equal(await preparRows.count(), detail.prepar.length);
  assert.equal(await body.locator('.chip', { hasText: '추첨됨' }).count(), detail.prepar.filter((p) => p.picked).length);
  if (detail.agency.n > 0) {
    assert.match(await body.textContent(), new RegExp(`최근 개찰${detail.agency.n}건`));
  }

  // Enter on the dialog itself (not on a button) closes it too.
  await page.locator('#detail-title').click();
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#detail').isVisible(), false);
});

test('at 1366×768 only the body of an opened notice scrolls; its title and 닫기 stay in place', { timeout: 120_000 }, async () => {
  const { page } = session;
  await page.setViewportSize({ width: 1366, height: 768 });
  try {
    await openDashboard(page, session.client.url);
    await page.click('#tab-results');
    await openFromList(page, 'results-table', 0);
    const body = page.locator('#detail-body');
    await body.locator('h3', { hasText: '투찰 업체' }).waitFor();
    await page.locator('#rec-box table.picks, #rec-box .inline-error, #rec-box p:not(.muted)').first().waitFor();
    const sizes = () => page.evaluate(() => {
      const dialog = document.getElementById('detail');
      const inner = document.getElementById('detail-body');
      const close = document.getElementById('detail-close').getBoundingClientRect();
      return {
        dialog: [dialog.scrollHeight, dialog.clientHeight, dialog.scrollTop],
        body: [inner.scrollHeight, inner.clientHeight, inner.scrollTop],
        close: [close.top, close.bottom],
      };
    });
    const before = await sizes();
    assert.ok(before.dialog[0] <= before.dialog[1] + 1, `the dialog itself does not scroll: ${before.dialog}`);
    assert.ok(before.body[0] > before.body[1], `the body holds more than it shows: ${before.body}`);
    assert.ok(before.close[0] >= 0 && before.close[1] <= 768, '닫기 is on screen');

    // The wheel over the body scrolls the body to its end, and nothing else moves.
    const box = await body.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let i = 0; i < 20; i += 1) await page.mouse.wheel(0, 400);
    await page.waitForFunction(() => {
      const inner = document.getElementById('detail-body');
      return inner.scrollTop + inner.clientHeight >= inner.scrollHeight - 1;
    });
    const after = await sizes();
    assert.deepEqual(after.close, before.close);
    assert.equal(after.dialog[2], 0);
    // The last thing in the body ends at the body's end: no blank space below it.
    const gap = await page.evaluate(() => {
      const inner = document.getElementById('detail-body');
      return inner.getBoundingClientRect().bottom - inner.lastElementChild.getBoundingClientRect().bottom;
    });
    assert.ok(gap < 40, `${gap} px of blank space under the last block`);
    await page.keyboard.press('Escape');
  } finally {
    await page.setViewportSize({ width: 1360, height: 900 });
  }
});

// A listed notice the service no longer knows: the row's call is sent for an unknown number.
test('an unknown notice number shows the server message in the dialog', { timeout: 120_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.click('#tab-upcoming');
  session.consoleGuard.allowStatus(404);
  await page.route('**/api/notice?*', (route) => route.continue({ url: `${session.client.url}/api/notice?no=R00NOSUCH0000&ord=000` }));
  await page.locator('#upcoming-table tbody tr[data-key] .linkish').first().click();
  await page.locator('#detail-body .inline-error', { hasText: '공고를 찾지 못했어요.' }).waitFor();
  await page.keyboard.press('Escape');
  await page.unroute('**/api/notice?*');
});

test('texts from the service stay text and only web addresses become links', { timeout: 120_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.click('#tab-upcoming');
  const { body: real } = await session.api('/api/data');
  const base = real.upcoming[0];
  const hostile = '<img src=x onerror="window.__injected=1">공사';
  const cases = [
    { url: 'javascript:window.__injected=1', link: null },
    { url: 'data:text/html,<b>x</b>', link: null },
    { url: 'https://notice.invalid/a?b=<c>', link: 'https://notice.invalid/a?b=%3Cc%3E' },
    { url: 'http://notice.invalid/plain', link: 'http://notice.invalid/plain' },
  ];
  for (const { url, link } of cases) {
    await page.route('**/api/notice?*', (route) => route.fulfill({
      status: 200,
      contentType: 'application/json',
      body: JSON.stringify({
        notice: { ...base, name: hostile, dminstt: '<b>기관</b>', detail_url: url, manual: false, briefing: '<script>x</script>' },
        bids: [], prepar: [], agency: { name: '<i>기관</i>', n: 0, mean: null, min: null, max: null, recent: [] },
      }),
    }));
    await page.locator(`#upcoming-table tbody tr[data-key="${base.bid_no}|${base.bid_ord}"] .linkish`).click();
    await page.locator('#detail .facts').first().waitFor();
    assert.equal(await page.locator('#detail-title').textContent(), hostile);
    assert.equal(await page.locator('#detail img, #detail script, #detail i, #detail [onerror]').count(), 0);
    assert.equal(await page.locator('#detail .facts dd').first().textContent(), '<b>기관</b>');
    const anchors = await page.locator('#detail-foot a').evaluateAll((as) => as.map((a) => a.href));
    assert.deepEqual(anchors, link ? [link] : [], url);
    await page.keyboard.press('Escape');
    await page.unroute('**/api/notice?*');
  }
  assert.equal(await page.evaluate(() => window.__injected), undefined);
});

test('the list stays still behind an opened notice, and its row comes back into view on closing', { timeout: 120_000 }, async () => {
  const { page } = session;
  await page.setViewportSize({ width: 1366, height: 600 });
  try {
    await openDashboard(page, session.client.url);
    await page.click('#tab-results');
    // A row a little under the sticky heads, opened by a click on the part of its name still in sight.
    const key = await page.locator('#results-table tbody tr[data-key]').nth(12).getAttribute('data-key');
    const row = page.locator(`#results-table tbody tr[data-key="${key}"]`);
    const headBottom = () => page.evaluate(() => document.querySelector('#results-table thead').getBoundingClientRect().bottom);
    await page.evaluate((by) => window.scrollBy(0, by), (await row.boundingBox()).y - await headBottom() + 8);
    const name = await row.locator('.linkish').boundingBox();
    const visibleTop = Math.max(name.y, await headBottom());
    await page.mouse.click(name.x + 20, (visibleTop + name.y + name.height) / 2);
    await page.locator('#detail-body h3', { hasText: '투찰 업체' }).waitFor();
    const listAt = await page.evaluate(() => window.scrollY);

    // Wheel the detail's body past its end, then back a little: once the body has moved back, every turn
    // before it has been dealt with.
    const body = page.locator('#detail .dlg-body');
    await body.evaluate((node) => {
      window.__bodyScrolls = 0;
      node.addEventListener('scrollend', () => { window.__bodyScrolls += 1; });
    });
    const box = await body.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, 20_000);
    await page.waitForFunction(() => window.__bodyScrolls === 1);
    assert.ok(await body.evaluate((node) => node.scrollTop + node.clientHeight >= node.scrollHeight - 1), 'the body reached its end');
    for (let turn = 0; turn < 3; turn += 1) await page.mouse.wheel(0, 2_000);
    await page.mouse.wheel(0, -100);
    await page.waitForFunction(() => window.__bodyScrolls === 2);
    assert.equal(await page.evaluate(() => window.scrollY), listAt, 'the list behind did not move');

    await page.keyboard.press('Escape');
    const rowBox = await row.boundingBox();
    assert.ok(rowBox.y >= await headBottom() - 1 && rowBox.y + rowBox.height <= 600, `the row (${rowBox.y}) is below the heads`);
    assert.equal(await row.locator('.linkish').evaluate((node) => node === document.activeElement), true);
  } finally {
    await page.setViewportSize({ width: 1360, height: 900 });
  }
});
