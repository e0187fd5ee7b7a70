import { test } from 'node:test';
import assert from 'node:assert/strict';
import { useSession, openDashboard, launchBrowser } from './harness.mjs';

const session = useSession();

const pad = (n) => String(n).padStart(2, '0');
const minuteOf = (ms) => {
  const d = new Date(ms);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
};
const MINUTE = 60_000;

async function industry() {
  const { body } = await session.api('/api/settings');
  return body.companies[0].industry;
}

// A hand-entered notice with a deadline and an opening at the given times; returns its row key.
async function enter(no, name, deadlineMs, openMs, extra = {}) {
  const { status, body } = await session.api('/api/manual', {
    no, name, bss: '300000000', lwlt: '87.745', rng: '3', industry: await industry(),
    deadline: deadlineMs === null ? '' : minuteOf(deadlineMs), open_dt: minuteOf(openMs), ...extra,
  });
  assert.equal(status, 200, JSON.stringify(body));
  return `${body.bid_no}|000`;
}

async function mark(key, done = true) {
  const [bid_no, bid_ord] = key.split('|');
  assert.equal((await session.api('/api/mark', { bid_no, bid_ord, done })).status, 200);
}

const rowOf = (page, key) => page.locator(`#upcoming-table tbody tr[data-key="${key}"]`);

test('deadlines are coloured by urgency, and 마감 임박 keeps the unmarked ones due within a day', { timeout: 180_000 }, async () => {
  const { page } = session;
  const now = Date.now();
  const H = 60 * MINUTE;
  const keys = {
    urgent: await enter('D-URGENT', '마감시험 두 시간', now + 2 * H, now + 3 * H),
    soon: await enter('D-SOON', '마감시험 열 시간', now + 10 * H, now + 11 * H),
    later: await enter('D-LATER', '마감시험 사흘', now + 72 * H, now + 73 * H),
    passed: await enter('D-PASSED', '마감시험 지남', now - H, now + H),
    done: await enter('D-DONE', '마감시험 처리함', now + 5 * H, now + 6 * H),
  };
  await mark(keys.done);
  await openDashboard(page, session.client.url);

  const deadline = (key) => rowOf(page, key).locator('td.when').last();
  for (const [name, cls, text] of [
    ['urgent', 'urgent', new RegExp(`^2시간 후 · ${minuteOf(now + 2 * H).slice(11)}$`)],
    ['soon', 'soon', /^(10시간 후|9시간 후|오늘 |내일 )/],
    ['later', '', /^3일 후 /],
    ['passed', 'past', /^마감 지남 · 개찰 전$/],
  ]) {
    assert.equal(await deadline(keys[name]).getAttribute('class'), `when ${cls}`, name);
    assert.match(await deadline(keys[name]).locator('.rel').textContent(), text, name);
  }

  // The detail says it as well.
  await rowOf(page, keys.passed).locator('.linkish').click();
  await page.locator('#detail-body .facts dd', { hasText: '· 마감 지남, 개찰 전' }).waitFor();
  await page.keyboard.press('Escape');

  await page.click('#filter-due');
  assert.equal(await page.getAttribute('#filter-due', 'aria-pressed'), 'true');
  const shown = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  assert.ok(shown.includes(keys.urgent) && shown.includes(keys.soon));
  for (const name of ['later', 'passed', 'done']) assert.ok(!shown.includes(keys[name]), name);
  // Every row left is unmarked and due within 24 hours, and the button counts them.
  const { body: data } = await session.api('/api/data');
  const byKey = new Map(data.upcoming.map((row) => [`${row.bid_no}|${row.bid_ord}`, row]));
  for (const key of shown) {
    const row = byKey.get(key);
    const left = new Date(row.deadline.replace(' ', 'T')) - Date.now();
    assert.ok(!row.marked && left > 0 && left <= 24 * H, key);
  }
  assert.equal(await page.textContent('#due-count'), String(shown.length));

  // Marked, a row leaves 마감 임박 as its count drops, and the focus moves to the row that took its place.
  const urgentBox = rowOf(page, keys.urgent).locator('input[type="checkbox"]');
  const next = shown[shown.indexOf(keys.urgent) + 1];
  const saved = page.waitForResponse((response) => response.url().endsWith('/api/mark'));
  await urgentBox.focus();
  await page.keyboard.press('Space');
  await saved;
  assert.equal(await rowOf(page, keys.urgent).count(), 0);
  assert.equal(await page.textContent('#due-count'), String(shown.length - 1));
  assert.equal(await page.locator('#upcoming-table tbody tr[data-key]').count(), shown.length - 1);
  if (next) assert.equal(await page.evaluate(() => document.activeElement.closest('tr').dataset.key), next);
  await mark(keys.urgent, false);
  await page.click('#filter-due');
});

// Records every notification the page shows; permission and the answer to a request are set per test. Like a
// browser's, the answer is kept across reloads.
function stubNotifications({ permission, answer }) {
  window.__notes = [];
  class FakeNotification {
    static permission = sessionStorage.getItem('fake-permission') || permission;
    static async requestPermission() {
      sessionStorage.setItem('fake-permission', answer);
      FakeNotification.permission = answer;
      return answer;
    }
    constructor(title, options) {
      this.title = title;
      this.body = options.body;
      this.tag = options.tag;
      window.__notes.push(this);
    }
    close() {}
  }
  window.Notification = FakeNotification;
}

const notesFor = (page, key) => page.evaluate((k) => window.__notes.filter((n) => n.tag.startsWith(`${k}|`))
  .map((n) => ({ title: n.title, body: n.body, kind: n.tag.slice(k.length + 1) })), key);

// A browser of its own: the fake clock and the stub belong to the whole browser context.
async function ownPage(t) {
  const browser = await launchBrowser();
  t.after(() => browser.close());
  return browser.context.pages()[0] || browser.context.newPage();
}

test('alerts fire once before the deadline and the opening, survive a reload, and open the notice', { timeout: 240_000 }, async (t) => {
  const page = await ownPage(t);
  await page.addInitScript(stubNotifications, { permission: 'default', answer: 'granted' });
  await page.clock.install();
  await page.goto(session.client.url);
  // Well ahead: on a busy machine the call may take a while, and the clock cannot be paused in its past.
  const start = await page.evaluate(() => Date.now()) + 30_000;
  await page.clock.pauseAt(start);

  const key = await enter('ALERT-1', '알림시험 하수관로 정비', start + 90 * MINUTE, start + 150 * MINUTE);
  const doneKey = await enter('ALERT-2', '알림시험 처리한 공고', start + 20 * MINUTE, start + 40 * MINUTE);
  await mark(doneKey);
  await openDashboard(page);
  await page.evaluate(() => document.getElementById('refresh').click());
  await rowOf(page, key).waitFor();

  // The 마감 임박 list holds the notice now and lets it go once its deadline passes (checked below).
  await page.click('#filter-due');
  await rowOf(page, key).waitFor();

  // Off by default; switching it on asks the browser once.
  await page.click('.nav button[data-view="settings"]');
  assert.equal(await page.isChecked('#alerts-on'), false);
  assert.equal(await page.inputValue('#alerts-deadline-lead'), '60');
  await page.check('#alerts-on');
  await page.locator('#alerts-status', { hasText: '켜져 있어요' }).waitFor();
  assert.deepEqual(await notesFor(page, key), []);

  // 60 minutes before the deadline (at +30) one alert names the notice and the time.
  await page.clock.runFor(31 * MINUTE);
  let notes = await notesFor(page, key);
  assert.equal(notes.length, 1);
  assert.equal(notes[0].kind, 'deadline');
  assert.match(notes[0].title, new RegExp(`^입찰 마감 .* 전: ${minuteOf(start + 90 * MINUTE).slice(11)}$`));
  assert.match(notes[0].body, /^알림시험 하수관로 정비\n/);

  // 30 minutes before the opening (at +120) the second; the first does not repeat.
  await page.clock.runFor(94 * MINUTE);
  notes = await notesFor(page, key);
  assert.deepEqual(notes.map((n) => n.kind), ['deadline', 'open']);
  assert.match(notes[1].title, /^개찰 .* 전: /);
  assert.deepEqual(await notesFor(page, doneKey), [], 'a notice marked done never alerts');
  await page.click('.nav button[data-view="main"]');
  assert.equal(await rowOf(page, key).count(), 0, 'past its deadline it left the 마감 임박 list');

  // Clicking the alert opens the notice.
  await page.evaluate((k) => window.__notes.find((n) => n.tag === `${k}|open`).onclick(), key);
  await page.locator('#detail-title', { hasText: '알림시험 하수관로 정비' }).waitFor();
  await page.keyboard.press('Escape');

  // After a reload inside the same windows nothing fires again: the page remembers what it showed.
  await page.reload();
  await openDashboard(page);
  await page.clock.pauseAt(start + 126 * MINUTE);
  await page.clock.runFor(MINUTE);
  assert.deepEqual(await notesFor(page, key), []);
  await page.evaluate(() => localStorage.removeItem('tavrino.alerts.fired'));
  await page.clock.runFor(MINUTE);
  assert.deepEqual((await notesFor(page, key)).map((n) => n.kind), ['open'], 'without the memory it would');
});

test('refused permission leaves alerts off and says how to allow them', { timeout: 120_000 }, async (t) => {
  const page = await ownPage(t);
  await page.addInitScript(stubNotifications, { permission: 'default', answer: 'denied' });
  await page.goto(`${session.client.url}/#settings`);
  await page.click('#alerts-on');
  await page.locator('#alerts-status', { hasText: '알림을 막고 있어요' }).waitFor();
  assert.match(await page.textContent('#alerts-status'), /‘알림’을 ‘허용’으로 바꾼 뒤/);
  assert.equal(await page.isChecked('#alerts-on'), false);
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('tavrino.alerts')).on), false);
});

test('keyboard: / searches, j and k move, Space or Enter marks, o or Enter opens, Escape closes, ? lists; not while typing', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  const keys = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  // The current row is the one whose check box has the focus.
  const current = () => page.evaluate(() => {
    const tr = document.activeElement.closest('#upcoming-table tr[data-key]');
    return tr && document.activeElement.matches('input[type="checkbox"]') ? [tr.dataset.key] : [];
  });

  for (const [key, expected] of [['j', keys[0]], ['j', keys[1]], ['j', keys[2]], ['k', keys[1]], ['k', keys[0]], ['k', keys[0]]]) {
    await page.keyboard.press(key);
    assert.deepEqual(await current(), [expected], `after ${key}`);
  }

  const row = rowOf(page, keys[0]);
  const before = await row.locator('input[type="checkbox"]').isChecked();
  for (const [key, expected] of [[' ', !before], ['Enter', before]]) {
    const saved = page.waitForResponse((r) => r.url().endsWith('/api/mark'));
    await page.keyboard.press(key);
    await saved;
    assert.equal(await row.locator('input[type="checkbox"]').isChecked(), expected);
    assert.equal(keys[0] in session.readDataFile('marks.json'), expected);
  }

  const name = await row.locator('.linkish').textContent();
  // "o" opens the current row from its check box; Enter opens it from its name.
  for (const [key, focus] of [['o', 'input[type="checkbox"]'], ['Enter', '.linkish']]) {
    await row.locator(focus).focus();
    await page.keyboard.press(key);
    await page.locator('#detail-title', { hasText: name }).waitFor();
    await page.keyboard.press('Escape');
    // Closing gives the focus back to the row; wait for that before moving it on.
    await page.waitForFunction(() => !document.querySelector('dialog[open]') && document.activeElement.closest('tr[data-key]'));
  }
  await row.locator('input[type="checkbox"]').focus();

  // In the search field the same keys are just letters.
  await page.keyboard.press('/');
  assert.equal(await page.evaluate(() => document.activeElement.id), 'filter-text');
  await page.keyboard.type('jo?');
  assert.equal(await page.inputValue('#filter-text'), 'jo?');
  assert.equal(await page.locator('dialog[open]').count(), 0);
  await page.fill('#filter-text', '');
  await page.locator('#list-count', { hasNotText: '중' }).waitFor();
  await page.evaluate(() => document.activeElement.blur());
  await page.keyboard.press('j');
  assert.deepEqual(await current(), [keys[1]], 'j goes on from the last row it went to');

  await page.keyboard.press('?');
  await page.locator('#shortcuts').waitFor();
  assert.match(await page.textContent('#shortcuts'), /검색 칸으로 가기/);
  await page.keyboard.press('Escape');
  await page.locator('#shortcuts').waitFor({ state: 'hidden' });
});

test('the printed list holds today\'s and tomorrow\'s notices by deadline, whole words, a fetched recommendation, and no controls', { timeout: 180_000 }, async () => {
  const { page } = session;
  // A long name squeezes the other columns, and the agency holds a long word.
  const agency = '한국농어촌공사경기지역본부 화성수원지사';
  const agencyKey = await enter('P-AGENCY', `인쇄시험 ${'배수로정비공사 '.repeat(10)}끝`, Date.now() + 3 * 60 * MINUTE,
    Date.now() + 4 * 60 * MINUTE, { dminstt: agency });
  await openDashboard(page, session.client.url);
  const { body: data } = await session.api('/api/data');
  const now = new Date();
  const from = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const to = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 2);
  const within = (text) => { const d = text && new Date(text.replace(' ', 'T')); return !!d && d >= from && d < to; };
  // The first column is the deadline, and the rows follow it; those without one come last, by opening.
  const byText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const expected = data.upcoming.filter((r) => within(r.open_dt) || within(r.deadline))
    .sort((a, b) => byText(a.open_dt, b.open_dt))
    .sort((a, b) => (!a.deadline || !b.deadline ? !a.deadline - !b.deadline : byText(a.deadline, b.deadline)))
    .map((r) => `${r.bid_no}-${r.bid_ord}`);
  assert.ok(expected.length > 1);

  // A recommendation seen in the detail goes onto the printout.
  const first = data.upcoming.find((r) => within(r.open_dt) && r.src !== '직접');
  await rowOf(page, `${first.bid_no}|${first.bid_ord}`).locator('.linkish').click();
  await page.locator('#rec-box .picks').waitFor();
  const pick = await page.locator('#rec-box .picks td.amount > span').first().textContent();
  await page.keyboard.press('Escape');

  // Laid out as on paper: A4 less its margins is 718 px wide.
  await page.emulateMedia({ media: 'print' });
  await page.setViewportSize({ width: 718, height: 1000 });
  try {
    const printed = page.locator('#print-day tbody tr');
    await printed.first().waitFor({ state: 'attached' });
    const rows = await printed.evaluateAll((trs) => trs.map((tr) => tr.querySelector('td.name .sub').textContent.split(' · ')[0]));
    assert.deepEqual(rows, expected);
    const line = printed.nth(expected.indexOf(`${first.bid_no}-${first.bid_ord}`));
    assert.equal(await line.locator('td').last().textContent(), pick);
    // The others say they have no recommendation yet, and the heading says how many have one.
    const other = printed.nth(expected.findIndex((no) => no !== `${first.bid_no}-${first.bid_ord}`));
    assert.equal(await other.locator('td').last().textContent(), '아직 없음 (상세를 열면 계산)');
    assert.match(await page.textContent('#print-day p'), /추천 투찰 금액은 이 화면에서 상세를 연 1건에만 있어요/);
    // Every word of a long agency name sits on one line.
    const agencyCell = printed.nth(expected.indexOf(agencyKey.replace('|', '-'))).locator('td').nth(3);
    assert.equal(await agencyCell.textContent(), agency);
    const splitWords = await agencyCell.evaluate((td) => {
      const text = td.firstChild;
      const broken = [];
      let at = 0;
      for (const word of text.textContent.split(' ')) {
        const range = document.createRange();
        range.setStart(text, at);
        range.setEnd(text, at + word.length);
        const tops = new Set([...range.getClientRects()].map((rect) => Math.round(rect.top)));
        if (tops.size > 1) broken.push(word);
        at += word.length + 1;
      }
      return broken;
    });
    assert.deepEqual(splitWords, []);
    assert.equal(await page.locator('header.topbar').isVisible(), false);
    assert.equal(await page.locator('button:visible, select:visible, input:visible').count(), 0);
    assert.equal(await printed.first().evaluate((tr) => getComputedStyle(tr).breakInside), 'avoid');
    const pdf = await page.pdf({ format: 'A4' });
    assert.ok(pdf.subarray(0, 5).toString() === '%PDF-');
  } finally {
    await page.emulateMedia({ media: 'screen' });
    await page.setViewportSize({ width: 1360, height: 900 });
  }
  // Back on screen the printed list is let go again.
  await page.waitForFunction(() => document.getElementById('print-day').childElementCount === 0);
});
