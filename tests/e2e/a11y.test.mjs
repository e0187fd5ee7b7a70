// axe-core on the main screens: serious and critical findings stay at zero, and so do the `region` rule
// (everything on the page sits in a landmark, the update notice included) and `landmark-unique` (no two
// landmarks of one kind share a name).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { useSession, openDashboard } from './harness.mjs';

const AXE = createRequire(import.meta.url).resolve('axe-core/axe.min.js');
const session = useSession({ demoArgs: ['--rows', '400', '--latest', '2027.1.1-c1'] });

async function findings(page) {
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.addScriptTag({ path: AXE });
  return page.evaluate(async () => {
    const { violations } = await window.axe.run(document, { resultTypes: ['violations'] });
    return violations
      .filter((v) => v.impact === 'serious' || v.impact === 'critical' || v.id === 'region' || v.id === 'landmark-unique')
      .map((v) => `${v.id} (${v.impact}): ${v.nodes.slice(0, 4).map((n) => n.target.join(' ')).join(' | ')}`);
  });
}

const screens = [
  { name: 'the upcoming list with the update notice', open: async (page) => {
    await page.locator('#update-banner').waitFor();
  } },
  { name: 'the results tab', open: (page) => page.click('#tab-results') },
  { name: 'an opened notice with bids and preliminary prices', open: async (page) => {
    await page.click('#tab-results');
    await page.locator('#results-table tbody tr[data-key] .linkish').first().click();
    await page.locator('#detail-body h3', { hasText: '투찰 업체' }).waitFor();
    await page.locator('#rec-box table.picks').waitFor();
  } },
  { name: 'the hand-entered notice form', open: (page) => page.click('.nav button[data-view="manual"]') },
  { name: 'the backtest and inspection request', open: async (page) => {
    await page.click('.nav button[data-view="backtest"]');
    await page.locator('#backtest-body table').waitFor();
  } },
  { name: 'the settings', open: async (page) => {
    await page.click('.nav button[data-view="settings"]');
    await page.locator('#companies-table tbody tr').first().waitFor();
  } },
  { name: 'the question about a 천 after 억', open: async (page) => {
    await page.click('.nav button[data-view="settings"]');
    await page.fill('#p-min', '1억 2천');
    await page.click('#prefs-save');
    await page.locator('#money-ask').waitFor();
  } },
  { name: 'the list of shortcuts', open: async (page) => {
    await page.keyboard.press('?');
    await page.locator('#shortcuts').waitFor();
  } },
];

test('axe finds nothing serious on the main screens', { timeout: 240_000 }, async () => {
  const { page } = session;
  const report = [];
  for (const screen of screens) {
    await page.evaluate(() => localStorage.clear()).catch(() => {});
    await openDashboard(page, session.client.url);
    await screen.open(page);
    for (const finding of await findings(page)) report.push(`${screen.name}: ${finding}`);
  }
  assert.deepEqual(report, []);
});

test('the boxes that scroll inside an opened notice are reached with Tab and scrolled with the arrows', { timeout: 120_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.click('#tab-results');
  await page.locator('#results-table tbody tr[data-key] .linkish').first().click();
  const bids = page.locator('#detail-body [role="region"][aria-label="투찰 업체 목록"]');
  await bids.waitFor();
  const reached = [];
  for (let i = 0; i < 40 && reached.length < 2; i += 1) {
    await page.keyboard.press('Tab');
    const label = await page.evaluate(() => document.activeElement.classList.contains('scroll') && document.activeElement.getAttribute('aria-label'));
    if (label && !reached.includes(label)) reached.push(label);
  }
  assert.deepEqual(reached, ['투찰 업체 목록', '복수 예비가격 목록']);
  await bids.focus();
  const scrollable = await bids.evaluate((box) => box.scrollHeight > box.clientHeight);
  if (scrollable) {
    await page.keyboard.press('PageDown');
    await page.waitForFunction(() => document.querySelector('#detail-body [aria-label="투찰 업체 목록"]').scrollTop > 0);
  }
  await page.keyboard.press('Escape');
});
