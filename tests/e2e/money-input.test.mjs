import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard, localInputValue } from './harness.mjs';

const session = useSession();

async function openForm(page) {
  await openDashboard(page, session.client.url);
  await page.click('.nav button[data-view="manual"]');
  await page.click('#manual-reset');
  const industry = await page.locator('#m-industry option').evaluateAll((nodes) => nodes.map((n) => n.value).find(Boolean));
  await page.fill('#m-name', '금액시험 포장 보수공사');
  await page.fill('#m-open', localInputValue(3, 14));
  await page.fill('#m-lwlt', '87.745');
  await page.fill('#m-rng', '3');
  await page.selectOption('#m-industry', industry);
  return industry;
}

test('the preview shows the amount the program stores, in exact won and in Korean units', { timeout: 180_000 }, async () => {
  const { page } = session;
  const industry = await openForm(page);
  // Each text is also stored through the program directly: the page must read it the same way.
  for (const text of ['1억 2천', '5천만', '1.5억', '１억 ２천만원', '2천5백만', '3억 7천 500', '억', '12,345,678']) {
    await page.fill('#m-bss', text);
    const preview = await page.textContent('#m-bss-preview');
    const { body } = await session.api('/api/manual', {
      no: 'PREVIEW', name: 'x', open_dt: localInputValue(3, 14), bss: text, lwlt: '87.745', rng: '3', industry,
    });
    const { body: data } = await session.api('/api/data');
    const stored = data.upcoming.find((row) => row.bid_no === body.bid_no).bssamt;
    const exact = `${new Intl.NumberFormat('ko-KR').format(stored)}원`;
    assert.ok(preview.startsWith(`= ${exact} (`), `${text}: preview ${preview}, stored ${stored}`);
  }
  await session.api('/api/manual/delete', { bid_no: 'MAN-PREVIEW' });
});

test('a 천 after 억 is asked about before saving, and the chosen amount is what is sent', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openForm(page);
  await page.fill('#m-bss', '1억 2천');
  assert.equal(await page.textContent('#m-bss-preview'), '= 100,002,000원 (1억 2,000원)');
  assert.match(await page.textContent('#m-bss-warn'), /1억 2천만원\(120,000,000원\)이라면/);

  const sent = [];
  page.on('request', (request) => { if (request.url().endsWith('/api/manual')) sent.push(request.postDataJSON().bss); });
  for (const [choice, expected] of [['#money-ask-meant', '120,000,000'], ['#money-ask-typed', '100,002,000']]) {
    await openForm(page);
    await page.fill('#m-no', `ASK-${expected}`);
    await page.fill('#m-bss', '1억 2천');
    await page.click('#manual-save');
    await page.locator('#money-ask').waitFor();
    assert.equal(await page.textContent('#money-ask-title'), '1억 2천만원(120,000,000원)을 뜻하셨나요?');
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/manual'));
    await page.click(choice);
    assert.equal((await saved).status(), 200);
  }
  assert.deepEqual(sent, ['120,000,000', '100,002,000']);
  const { body: data } = await session.api('/api/data');
  const amounts = Object.fromEntries(data.upcoming.filter((r) => r.bid_no.startsWith('MAN-ASK-')).map((r) => [r.bid_no, r.bssamt]));
  assert.deepEqual(amounts, { 'MAN-ASK-120000000': 120000000, 'MAN-ASK-100002000': 100002000 });

  // Going back to edit sends nothing; texts that say what they mean are not asked about.
  await openForm(page);
  await page.fill('#m-bss', '3억 5천');
  await page.click('#manual-save');
  await page.locator('#money-ask').waitFor();
  await page.keyboard.press('Escape');
  await page.locator('#money-ask').waitFor({ state: 'hidden' });
  assert.equal(await page.evaluate(() => document.activeElement.id), 'm-bss');
  assert.equal(sent.length, 2);
  for (const text of ['3억 5천만', '3억 5,000만', '5천', '2억 1천만 3천']) {
    await page.fill('#m-bss', text);
    assert.equal(await page.textContent('#m-bss-warn'), '', text);
  }
  // The other reading is written as a person says the amount, not as the typed text with 만 pushed in.
  for (const [text, said, exact] of [
    ['1억 2천5백만', '1억 2천5백만원', '125,000,000원'],
    ['3억 7천 500', '3억 7천만 5백원', '370,000,500원'],
    ['10억 3천 2백만', '10억 3천2백만원', '1,032,000,000원'],
    ['2억 4천 1234', '2억 4천만 1천2백34원', '240,001,234원'],
  ]) {
    await page.fill('#m-bss', text);
    assert.ok((await page.textContent('#m-bss-warn')).includes(`${said}(${exact})이라면`), text);
  }

  // The preference bounds ask the same way and send numbers.
  await page.click('.nav button[data-view="settings"]');
  await page.fill('#p-min', '2억 5천');
  await page.fill('#p-days', '14');
  await page.click('#prefs-save');
  await page.locator('#money-ask').waitFor();
  const prefs = page.waitForRequest((r) => r.url().endsWith('/api/settings') && r.method() === 'POST');
  await page.click('#money-ask-meant');
  assert.equal((await prefs).postDataJSON().prefs.min_bss, 250000000);
});
