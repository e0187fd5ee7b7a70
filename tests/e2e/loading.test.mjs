import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard } from './harness.mjs';

const session = useSession();

// This client has never reached the service, so it has no saved screen to fall back on.
test('a failing service shows its message in plain words, and a retry recovers', { timeout: 180_000 }, async () => {
  const { page } = session;
  await session.configureService({ fail: 'error' });
  session.consoleGuard.allowStatus(503);
  const { status, body } = await session.api('/api/data');
  assert.equal(status, 503);
  await page.goto(session.client.url);
  const alert = page.locator('#alerts .banner', { hasText: body.error });
  await alert.waitFor();
  assert.match(await alert.textContent(), /공고 목록을 받아 오지 못했어요/);
  assert.equal(await page.locator('#upcoming-table tbody tr[data-key]').count(), 0);
  assert.match(await page.locator('#upcoming-table tbody').textContent(), /불러오지 못했어요/);

  await session.configureService({ fail: 'none' });
  await page.click('#refresh');
  await openDashboard(page);
  assert.equal(await alert.count(), 0, 'the stale error is taken back');
});

test('a service error on opening shows the last list this browser saw, marked as not current', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const seen = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  const rowCount = Number(await page.locator('#upcoming-table').getAttribute('aria-rowcount'));
  assert.ok(seen.length > 0);
  // The copy is kept once the page is idle; asked for without opening (and so creating) the database.
  await page.waitForFunction(async () => {
    if (!(await indexedDB.databases()).some((database) => database.name === 'tavrino')) return false;
    return new Promise((resolve) => {
      const request = indexedDB.open('tavrino');
      request.onerror = () => resolve(false);
      request.onsuccess = () => {
        const database = request.result;
        const read = database.transaction('saved').objectStore('saved').get('dashboard');
        read.onsuccess = () => { database.close(); resolve(!!read.result); };
        read.onerror = () => { database.close(); resolve(false); };
      };
    });
  });

  await session.configureService({ fail: 'error' });
  session.consoleGuard.allowStatus(503);
  const { body } = await session.api('/api/data');
  await openDashboard(page, session.client.url);
  await page.locator('#alerts .banner', { hasText: body.error }).waitFor();
  assert.match(await page.textContent('#saved-title'), /^지금의 목록이 아니에요: .*\d{2}:\d{2}에 받은 목록을 보여 드려요\.$/);
  assert.equal(await page.locator('#saved-banner').isVisible(), true);
  assert.match(await page.textContent('#offline-badge'), /^지난 목록 · .*\d{2}:\d{2} 받음$/);
  // The same list: how many of its rows the window draws depends on the banners above it, so the rows
  // drawn in both are compared, and the list's length below.
  const shown = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  const both = Math.min(shown.length, seen.length);
  assert.ok(both >= Math.min(10, seen.length), `${shown.length} rows drawn, ${seen.length} before`);
  assert.deepEqual(shown.slice(0, both), seen.slice(0, both));
  assert.equal(await page.locator('#upcoming-table').getAttribute('aria-rowcount'), String(rowCount));

  // The service back, trying again replaces the copy with the current list.
  await session.configureService({ fail: 'none' });
  await page.click('#saved-retry');
  await page.locator('#saved-banner').waitFor({ state: 'hidden' });
  await openDashboard(page);
  assert.equal(await page.locator('#offline-badge').isVisible(), false);
  assert.equal(await page.locator('#alerts .banner', { hasText: body.error }).count(), 0);
});

test('a slow dashboard shows that work goes on and for how many seconds', { timeout: 180_000 }, async () => {
  const { page } = session;
  await session.configureService({ delay: 2.5 });
  await page.goto(session.client.url);
  const progress = page.locator('#progress');
  await progress.waitFor();
  assert.equal(await page.locator('#refresh').isDisabled(), true);
  await page.waitForFunction(() => /^[1-9]\d*초$/.test(document.getElementById('progress-seconds').textContent));
  await openDashboard(page);
  assert.equal(await progress.isVisible(), false);
  assert.equal(await page.locator('#refresh').isDisabled(), false);
  await session.configureService({ delay: 0 });
});

test('a call without an answer for 5 s says that it waits and what the user can do, and the list stays', { timeout: 180_000 }, async () => {
  const { page } = session;
  await session.configureService({ fail: 'none', delay: 0 });
  await openDashboard(page, session.client.url);
  const keys = () => page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  const before = await keys();
  assert.ok(before.length > 0);

  await session.configureService({ fail: 'silent' });
  await page.click('#refresh');
  await page.locator('#progress-text', { hasText: '서비스 응답을 기다리는 중이에요' }).waitFor();
  assert.ok(Number((await page.locator('#progress-seconds').textContent()).replace('초', '')) >= 5, 'said after 5 s, not before');
  const hint = page.locator('#progress-hint');
  assert.equal(await hint.isVisible(), true);
  assert.match(await hint.textContent(), /그동안 지금 보이는 목록을 그대로 쓸 수 있어요\. 1분이 지나도 답이 없으면 다시 시도할 수 있어요\./);
  assert.deepEqual(await keys(), before, 'the last list stays on screen');

  // A notice opened meanwhile waits the same way, and says how to leave.
  await page.locator('#upcoming-table tbody tr[data-key] .linkish').first().click();
  const waiting = page.locator('#detail-body .waiting');
  await waiting.waitFor();
  assert.match(await waiting.textContent(), /^서비스 응답을 기다리는 중이에요\. .*\[닫기\]로 닫고 목록에서 다시 열어 주세요\.$/);
  await page.keyboard.press('Escape');
  assert.deepEqual(await keys(), before);

  await session.configureService({ fail: 'none' });
  await openDashboard(page, session.client.url);
});

// The client waits up to four minutes for the service; the page says much earlier that nothing is coming.
test('a service that never answers is named after a minute, and trying again recovers', { timeout: 180_000 }, async () => {
  const { page } = session;
  await session.configureService({ fail: 'silent' });
  await page.clock.install();
  await page.goto(session.client.url);
  await page.locator('#progress').waitFor();
  assert.equal(await page.locator('#refresh').isDisabled(), true);
  assert.equal(await page.locator('#progress-stalled').isVisible(), false);

  await page.clock.pauseAt(await page.evaluate(() => Date.now()) + 1000);
  await page.clock.runFor('00:50');
  assert.equal(await page.locator('#progress-stalled').isVisible(), false, 'not yet after 50 seconds');
  await page.clock.runFor('00:11');
  await page.locator('#progress-stalled').waitFor();
  assert.match(await page.locator('#progress').textContent(), /서비스가 응답하지 않아요/);
  assert.equal(await page.locator('#refresh').isDisabled(), false);

  await session.configureService({ fail: 'none' });
  await page.clock.resume();
  await page.click('#progress-retry');
  await openDashboard(page);
  assert.equal(await page.locator('#progress').isVisible(), false);
  assert.equal(await page.locator('#progress-stalled').isVisible(), false);
});
