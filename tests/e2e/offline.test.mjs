import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard } from './harness.mjs';

const session = useSession();

test('with the service gone the reloaded page shows the saved screen marked offline', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  assert.equal(await page.locator('#offline-banner').isVisible(), false);
  const onlineKeys = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));

  await session.service.stop();
  await openDashboard(page, session.client.url);
  const { body: data } = await session.api('/api/data');
  assert.match(data.offline, /^\d{2}:\d{2}$/);

  const badge = page.locator('#offline-badge');
  await badge.waitFor();
  assert.equal(await badge.textContent(), `오프라인 · ${data.offline} 저장본`);
  assert.match(await page.locator('#offline-banner').textContent(), new RegExp(`${data.offline}에 저장해 둔 화면`));
  const offlineKeys = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  assert.deepEqual(offlineKeys, onlineKeys);

  // A detail the client cannot fetch now says so in plain words instead of failing silently.
  session.consoleGuard.allowStatus(503);
  await page.locator('#upcoming-table tbody tr[data-key] .linkish').first().click();
  await page.locator('#detail-body .inline-error').waitFor();
  assert.ok((await page.locator('#detail-body .inline-error').textContent()).length > 0);
  await page.keyboard.press('Escape');
});
