import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard } from './harness.mjs';

const session = useSession();

test('the settings show the account and program, and the display preferences round-trip', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { body: before } = await session.api('/api/settings');
  await page.click('.nav button[data-view="settings"]');
  await page.locator('#companies-table tbody tr').first().waitFor();
  assert.equal(await page.locator('#companies-table tbody tr').count(), before.companies.length);
  assert.match(await page.locator('#companies-table').textContent(), new RegExp(before.companies[0].bizno));
  const program = await page.locator('#program-kv').textContent();
  assert.ok(program.includes(before.version), 'the version is shown');
  assert.ok(program.includes(before.data_dir), 'the data folder is shown');

  await page.fill('#p-min', '5천만');
  assert.equal(await page.locator('#p-min-preview').textContent(), '= 50,000,000원 (5,000만원)');
  await page.fill('#p-max', '30억');
  await page.fill('#p-days', '21');
  await page.uncheck('#p-results');
  const saved = page.waitForResponse((r) => r.url().endsWith('/api/settings') && r.request().method() === 'POST');
  await page.click('#prefs-save');
  assert.equal((await saved).status(), 200);
  await page.locator('#notes', { hasText: '설정을 저장했어요' }).waitFor();

  const { body: after } = await session.api('/api/settings');
  assert.equal(after.prefs.min_bss, 50_000_000);
  assert.equal(after.prefs.max_bss, 3_000_000_000);
  assert.equal(after.prefs.days, 21);
  assert.equal(after.prefs.show_results, false);
  // Members the page does not edit are sent back untouched.
  for (const [name, value] of Object.entries(before.prefs)) {
    if (!['min_bss', 'max_bss', 'days', 'show_results'].includes(name)) assert.deepEqual(after.prefs[name], value, name);
  }

  // After a reload the form shows what was stored, and the results are no longer listed.
  await openDashboard(page, `${session.client.url}/#settings`);
  await page.locator('#companies-table tbody tr').first().waitFor();
  assert.equal(await page.inputValue('#p-min'), '5,000만원');
  assert.equal(await page.inputValue('#p-max'), '30억원');
  assert.equal(await page.inputValue('#p-days'), '21');
  assert.equal(await page.isChecked('#p-results'), false);
  await page.click('.nav button[data-view="main"]');
  assert.equal(await page.locator('#tab-results').isVisible(), false);
  assert.equal(await page.locator('#results-section').isVisible(), false);
});

test('a bound that is not an amount is refused before anything is sent', { timeout: 60_000 }, async () => {
  const { page } = session;
  await page.click('.nav button[data-view="settings"]');
  let posted = false;
  const onRequest = (request) => { if (request.url().endsWith('/api/settings') && request.method() === 'POST') posted = true; };
  page.on('request', onRequest);
  await page.fill('#p-min', '오천만x');
  await page.click('#prefs-save');
  await page.locator('#prefs-error', { hasText: "기초금액 하한 '오천만x'" }).waitFor();
  page.off('request', onRequest);
  assert.equal(posted, false);
});

test('the update notice appears when the service offers a newer client', { timeout: 120_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const { body: current } = await session.api('/api/update/check');
  assert.equal(current.newer, false, 'the demo service starts without a newer version');
  assert.equal(await page.locator('#update-banner').isVisible(), false);

  await session.configureService({ latest: '2027.1.1-c1' });
  await openDashboard(page, session.client.url);
  const banner = page.locator('#update-banner');
  await banner.waitFor();
  assert.match(await banner.textContent(), /2027\.1\.1-c1/);
  const link = page.locator('#update-download');
  assert.match(await link.getAttribute('href'), /^https?:\/\//);

  // Closed, it stays closed for that version across reloads; the button asks again and shows it.
  await page.click('#update-close');
  await openDashboard(page, session.client.url);
  await page.locator('#update-title', { hasText: '2027.1.1-c1' }).waitFor({ state: 'attached' });
  assert.equal(await banner.isVisible(), false);
  await page.click('.nav button[data-view="settings"]');
  await page.click('#update-check');
  await banner.waitFor();
  await page.click('#update-close');
  // A newer version than the one closed is offered again.
  await session.configureService({ latest: '2027.2.1-c1' });
  await openDashboard(page, session.client.url);
  await page.locator('#update-banner', { hasText: '2027.2.1-c1' }).waitFor();
});

test('the backtest is listed and an inspection request gets its ticket', { timeout: 120_000 }, async () => {
  const { page } = session;
  const { body: backtest } = await session.api('/api/backtest');
  await page.click('.nav button[data-view="backtest"]');
  await page.locator('#backtest-body table').waitFor();
  assert.equal(await page.locator('#backtest-body tbody tr').count(), backtest.rows.length);
  if (backtest.note) assert.match(await page.locator('#backtest-body').textContent(), new RegExp(backtest.note.slice(0, 10)));

  // An empty request is not sent.
  await page.click('#inspect-send');
  assert.equal(await page.locator('#inspect-error').textContent(), '점검할 내용을 적어 주세요.');
  await page.fill('#inspect-q', '기초금액이 공고문과 달라요.');
  const sent = page.waitForResponse((r) => r.url().endsWith('/api/inspect'));
  await page.click('#inspect-send');
  const answer = await (await sent).json();
  await page.locator('#inspect-result', { hasText: answer.ticket }).waitFor();
  assert.match(await page.locator('#inspect-result').textContent(), new RegExp(answer.message));
});
