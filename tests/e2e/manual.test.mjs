import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard, localInputValue } from './harness.mjs';

const session = useSession();

const NAME = '직접입력 e2e 배수로 정비공사';
const NUMBER = 'E2E-0001';

async function fillForm(page, fields) {
  for (const [id, value] of Object.entries(fields)) {
    if (id === 'm-industry') await page.selectOption('#m-industry', value);
    else await page.fill(`#${id}`, value);
  }
}

async function firstIndustry(page) {
  const options = await page.locator('#m-industry option').evaluateAll((nodes) => nodes.map((n) => n.value).filter(Boolean));
  assert.ok(options.length > 0, 'the industry list comes from the user\'s companies');
  return options[0];
}

test('a refused save shows the server message next to the form', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.click('.nav button[data-view="manual"]');
  const industry = await firstIndustry(page);
  session.consoleGuard.allowStatus(400);

  const good = {
    'm-name': NAME, 'm-open': localInputValue(2, 14), 'm-bss': '1억 2,345만', 'm-lwlt': '87.745', 'm-rng': '3',
    'm-industry': industry,
  };
  const cases = [
    { change: { 'm-bss': '1억x' }, message: "기초금액 '1억x' 을(를) 숫자로 읽을 수 없어요.", field: '#m-bss' },
    { change: { 'm-name': '' }, message: '공고명을 넣어 주세요.', field: '#m-name' },
    { change: { 'm-open': '' }, message: '개찰 일시를 넣어 주세요.', field: '#m-open' },
    { change: { 'm-lwlt': '' }, message: '낙찰하한율 을(를) 넣어 주세요.', field: '#m-lwlt' },
    { change: { 'm-industry': '' }, message: '업종을 골라 주세요.', field: '#m-industry' },
  ];
  for (const { change, message, field } of cases) {
    await fillForm(page, { ...good, ...change });
    const refused = page.waitForResponse((response) => response.url().endsWith('/api/manual'));
    await page.click('#manual-save');
    assert.equal((await refused).status(), 400);
    await page.locator('#manual-error', { hasText: message }).waitFor();
    assert.equal(await page.locator('#manual-error').textContent(), message);
    assert.equal(await page.locator(field).getAttribute('aria-invalid'), 'true', `${field} is pointed at`);
  }
  // Nothing was stored by the refused saves.
  const { body } = await session.api('/api/find?q=' + encodeURIComponent('직접입력 e2e'));
  assert.equal(body.rows.filter((row) => row.src === '직접').length, 0);
});

test('a hand-entered notice is saved, listed, found, edited and deleted', { timeout: 240_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.click('.nav button[data-view="manual"]');
  const industry = await firstIndustry(page);
  await page.click('#manual-reset');
  await fillForm(page, {
    'm-name': NAME, 'm-open': localInputValue(2, 14), 'm-deadline': localInputValue(2, 10),
    'm-bss': '1억 2,345만', 'm-presmpt': '1억 1천만원', 'm-lwlt': '87.745%', 'm-rng': '2', 'm-a': '5,000,000',
    'm-industry': industry, 'm-dminstt': '경기도 시험시', 'm-region': '경기도 시험시', 'm-no': NUMBER,
    'm-url': 'https://notice.invalid/e2e',
  });
  assert.equal(await page.locator('#m-bss-preview').textContent(), '= 123,450,000원 (1억 2,345만원)');
  await page.click('#manual-save');

  // The saved notice appears in the list, marked as hand-entered, with its amount read the Korean way.
  const key = `MAN-${NUMBER}|000`;
  const row = page.locator(`#upcoming-table tbody tr[data-key="${key}"]`);
  await row.waitFor();
  assert.match(await row.getAttribute('class'), /\bmanual\b/);
  assert.equal(await row.locator('.chip.manual').textContent(), '직접 입력');
  assert.equal(await row.locator('td.num').first().textContent(), '1억 2,345만원');
  assert.equal(await row.locator('.linkish').textContent(), NAME);
  // One count: the card, the tab and the line above the list all include the new notice.
  const listed = (await session.api('/api/data')).body.upcoming.length;
  const grouped = new Intl.NumberFormat('ko-KR').format(listed);
  assert.equal(await page.locator('#card-upcoming').textContent(), grouped);
  assert.equal((await page.locator('#upcoming-total').textContent()).trim(), grouped);
  assert.equal(await page.locator('#list-count').textContent(), `${grouped}건`);
  assert.equal(await page.locator('#upcoming-table').getAttribute('aria-rowcount'), String(listed + 1));

  // The search across everything finds it, hand-entered matches first.
  await page.fill('#filter-text', '직접입력 e2e');
  await page.keyboard.press('Enter');
  const found = page.locator('#find-table tbody tr').first();
  await found.locator('.linkish').waitFor();
  assert.equal(await found.locator('.linkish').textContent(), NAME);
  assert.equal(await found.locator('.chip.manual').first().textContent(), '직접 입력');
  await page.click('#find-close');
  await page.fill('#filter-text', '');

  // Edit from the detail: the number goes back without its prefix, so the same notice is replaced.
  await row.locator('.linkish').click();
  await page.locator('#detail-foot button', { hasText: '수정' }).click();
  assert.equal(await page.inputValue('#m-no'), NUMBER);
  assert.equal(await page.inputValue('#m-industry'), industry);
  assert.equal(await page.inputValue('#m-url'), 'https://notice.invalid/e2e');
  await page.fill('#m-name', `${NAME} (변경)`);
  await page.click('#manual-save');
  await page.locator(`#upcoming-table tbody tr[data-key="${key}"] .linkish`, { hasText: '(변경)' }).waitFor();
  const { body: data } = await session.api('/api/data');
  const manualRows = data.upcoming.filter((r) => r.src === '직접');
  assert.deepEqual(manualRows.map((r) => [r.bid_no, r.name]), [[`MAN-${NUMBER}`, `${NAME} (변경)`]]);
  assert.equal(manualRows[0].bssamt, 123450000);
  assert.equal(manualRows[0].lwlt_rate, 87.745);

  // Delete from the detail, confirmed with Enter.
  await row.locator('.linkish').click();
  await page.locator('#detail-foot button', { hasText: '지우기' }).click();
  await page.locator('#confirm').waitFor();
  await page.keyboard.press('Enter');
  await page.locator('#notes', { hasText: '지웠어요' }).waitFor();
  assert.equal(await row.count(), 0);
  await openDashboard(page, session.client.url);
  assert.equal(await page.locator(`#upcoming-table tbody tr[data-key="${key}"]`).count(), 0);
});

test('a past opening is asked about before saving; the search then says "목록 밖" for it, and when it opened', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.click('.nav button[data-view="manual"]');
  const industry = await firstIndustry(page);
  await page.click('#manual-reset');
  const name = '지난 개찰 e2e 보도 정비';
  await fillForm(page, {
    'm-name': name, 'm-open': localInputValue(-40, 10), 'm-bss': '3억', 'm-lwlt': '87.745', 'm-rng': '3',
    'm-industry': industry, 'm-no': 'E2E-PAST',
  });
  // A past opening is asked about first; 취소 leaves the form as it was, with the date to mend in focus.
  await page.click('#manual-save');
  await page.locator('#confirm[open]').waitFor();
  assert.equal(await page.locator('#confirm-title').textContent(), '이미 지난 날짜예요. 그대로 저장할까요?');
  await page.click('#confirm-cancel');
  await page.waitForFunction(() => document.activeElement.id === 'm-open');
  assert.equal(await page.inputValue('#m-name'), name);
  assert.equal((await session.api('/api/notice?no=MAN-E2E-PAST&ord=000')).status, 404, 'nothing saved');
  await page.click('#manual-save');
  await page.locator('#confirm[open]').waitFor();
  await page.click('#confirm-ok');
  await page.locator('#notes', { hasText: '목록에는 보이지 않아요' }).waitFor();
  assert.equal(await page.locator('#upcoming-table tbody tr[data-key="MAN-E2E-PAST|000"]').count(), 0);

  await page.fill('#filter-text', '지난 개찰 e2e');
  await page.keyboard.press('Enter');
  const found = page.locator('#find-table tbody tr', { has: page.locator('.linkish', { hasText: name }) });
  await found.waitFor();
  assert.equal(await found.locator('.chip.out').textContent(), '목록 밖');
  assert.equal(await found.locator('.chip', { hasText: '목록에 있음' }).count(), 0);
  // An opening long past is told by its date, not as "40일 전".
  const opened = new Date(localInputValue(-40, 10));
  const year = opened.getFullYear() === new Date().getFullYear() ? '' : `${opened.getFullYear()}년 `;
  const weekday = '일월화수목금토'[opened.getDay()];
  assert.equal(await found.locator('td.when .rel').textContent(), `${year}${opened.getMonth() + 1}월 ${opened.getDate()}일 (${weekday}) 개찰`);
  await page.click('#find-close');
  await page.fill('#filter-text', '');
  await session.api('/api/manual/delete', { bid_no: 'MAN-E2E-PAST' });
});

test('at 1366×768 a long hand-entered name is drawn beside its chip and opens on a click', { timeout: 180_000 }, async () => {
  const { page } = session;
  const name = '직접입력 긴 이름 한국농어촌공사 경기지역본부 배수로 정비공사 2공구 외 3건';
  const { body: settings } = await session.api('/api/settings');
  const { status, body } = await session.api('/api/manual', {
    no: 'E2E-LONG', name, bss: '3억', lwlt: '87.745', rng: '3', industry: settings.companies[0].industry,
    open_dt: localInputValue(2, 9),
  });
  assert.equal(status, 200);
  await page.setViewportSize({ width: 1366, height: 768 });
  try {
    await openDashboard(page, session.client.url);
    await page.fill('#filter-text', '직접입력 긴 이름');
    const row = page.locator(`#upcoming-table tbody tr[data-key="${body.bid_no}|000"]`);
    await row.waitFor();
    const cell = await row.locator('td.name').evaluate((td) => {
      const box = (node) => node.getBoundingClientRect();
      return {
        chip: box(td.querySelector('.chip')), name: box(td.querySelector('.linkish')), td: box(td),
        overflows: td.scrollWidth > td.clientWidth,
      };
    });
    assert.ok(cell.name.width >= 120, `the name is ${cell.name.width} px wide`);
    assert.ok(cell.name.left >= cell.chip.right && cell.name.right <= cell.td.right, 'the name sits between the chip and the cell end');
    assert.equal(cell.overflows, false, 'the cell itself cuts nothing, so it draws no "…" of its own');
    // No cut name in the list leaves the cell a "…" of its own either.
    await page.fill('#filter-text', '');
    await page.locator('#upcoming-table tbody tr[data-key]').nth(1).waitFor();
    assert.deepEqual(await page.locator('#upcoming-table tbody td.name').evaluateAll((tds) => tds
      .filter((td) => td.scrollWidth > td.clientWidth).map((td) => td.title)), []);
    await page.fill('#filter-text', '직접입력 긴 이름');
    await row.locator('.linkish').click();
    await page.locator('#detail-title', { hasText: name }).waitFor();
    await page.keyboard.press('Escape');
  } finally {
    await page.fill('#filter-text', '');
    await page.setViewportSize({ width: 1360, height: 900 });
    await session.api('/api/manual/delete', { bid_no: body.bid_no });
  }
});
