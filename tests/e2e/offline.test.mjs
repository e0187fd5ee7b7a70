import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard, exactWon } from './harness.mjs';

const session = useSession();

test('with the service gone the reloaded page shows the saved screen marked offline', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  assert.equal(await page.locator('#offline-banner').isVisible(), false);
  const onlineKeys = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  const onlineCount = await page.locator('#upcoming-table').getAttribute('aria-rowcount');

  await session.service.stop();
  await openDashboard(page, session.client.url);
  const { body: data } = await session.api('/api/data');
  assert.match(data.offline, /^\d{2}:\d{2}$/);

  const badge = page.locator('#offline-badge');
  await badge.waitFor();
  assert.equal(await badge.textContent(), `오프라인 · ${data.offline} 저장본`);
  assert.match(await page.locator('#offline-banner').textContent(), new RegExp(`${data.offline}에 저장해 둔 화면`));
  const offlineKeys = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  // The same list: the offline banner above it may leave room for fewer of its rows to be drawn.
  const both = Math.min(offlineKeys.length, onlineKeys.length);
  assert.ok(both >= Math.min(10, onlineKeys.length), `${offlineKeys.length} rows drawn, ${onlineKeys.length} online`);
  assert.deepEqual(offlineKeys.slice(0, both), onlineKeys.slice(0, both));
  assert.equal(await page.locator('#upcoming-table').getAttribute('aria-rowcount'), onlineCount);

  // A detail the service cannot give now shows what the saved list knows, says the rest needs the service,
  // and keeps the technical failure name out of the message, under "자세히".
  session.consoleGuard.allowStatus(503);
  const row = data.upcoming[0];
  await page.locator('#upcoming-table tbody tr[data-key] .linkish').first().click();
  const note = page.locator('#detail-body .banner.offline');
  await note.waitFor();
  assert.equal(await page.locator('#detail-title').textContent(), row.name);
  assert.match(await page.locator('#detail-body .facts').first().textContent(), new RegExp(`수요기관${row.dminstt}`));
  assert.equal(await page.locator('#detail-body .facts dd[title]').first().getAttribute('title'), exactWon(row.bssamt));
  assert.match(await note.locator('strong').textContent(), /목록에 있는 정보만/);
  const why = note.locator('details.why');
  assert.equal(await why.locator('code').isVisible(), false, 'the detail is folded away');
  await why.locator('summary').click();
  assert.match(await why.locator('code').textContent(), /^코드 503 · [A-Za-z]+$/);
  // The recommendation's failure reads as plain Korean too.
  const rec = page.locator('#rec-box .inline-error');
  await rec.waitFor();
  const visible = await rec.evaluate((node) => node.firstChild.textContent);
  assert.doesNotMatch(visible, /\([A-Za-z]+\)|[A-Za-z]{4,}/);
  await page.keyboard.press('Escape');
  await page.locator('#detail').waitFor({ state: 'hidden' });
});
