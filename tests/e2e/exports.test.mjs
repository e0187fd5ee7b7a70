import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { useSession, openDashboard } from './harness.mjs';

const session = useSession();

const pad = (n) => String(n).padStart(2, '0');
function localMinute(hoursAhead) {
  const d = new Date(Date.now() + hoursAhead * 3600000);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}
const today = () => localMinute(0).slice(0, 10);

// Hand-entered notices carry texts as typed, so they bring hostile and awkward cells through the real program.
const TAG = '내보내기시험';
const LONG = `${TAG} ${'가나다라마바사아자차'.repeat(8)} 끝`;
const NOTICES = [
  { no: 'X1', name: `=HYPERLINK("https://evil.invalid","열기") ${TAG}`, dminstt: '@SUM(1,2)', region: '+82', bss: '1억 2,345만', deadline: localMinute(5), open: localMinute(6) },
  { no: 'X2', name: `${TAG} 배수로 "정비", 1공구\n2공구`, dminstt: '\t탭으로 시작', region: '-3', bss: '300000000', deadline: '', open: localMinute(30) },
  { no: 'X3', name: LONG, dminstt: '\r줄머리 기관', region: '경기도', bss: '5천만', deadline: localMinute(50), open: localMinute(51) },
];

async function saveNotices() {
  const { body: settings } = await session.api('/api/settings');
  const industry = settings.companies[0].industry;
  for (const n of NOTICES) {
    const { status } = await session.api('/api/manual', {
      name: n.name, no: n.no, dminstt: n.dminstt, region: n.region, bss: n.bss, lwlt: '87.745', rng: '3',
      industry, deadline: n.deadline, open_dt: n.open,
    });
    assert.equal(status, 200);
  }
}

async function downloadFrom(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return { name: download.suggestedFilename(), bytes: readFileSync(await download.path()) };
}

// RFC 4180 records: fields split at commas, quoted fields may hold commas, quotes ("") and line breaks.
function parseCsv(text) {
  const records = [];
  let record = [];
  let field = '';
  let i = 0;
  while (i < text.length) {
    if (text[i] === '"') {
      i += 1;
      for (;;) {
        const end = text.indexOf('"', i);
        field += text.slice(i, end);
        i = end + 1;
        if (text[i] === '"') { field += '"'; i += 1; } else break;
      }
    } else if (text[i] === ',') {
      record.push(field); field = ''; i += 1;
    } else if (text.startsWith('\r\n', i)) {
      record.push(field); records.push(record); record = []; field = ''; i += 2;
    } else {
      assert.ok(text[i] !== '\n' && text[i] !== '\r', `bare line break outside quotes at ${i}`);
      field += text[i]; i += 1;
    }
  }
  assert.equal(field, '', 'the last record ends with CRLF');
  return records;
}

test('CSV export: BOM, CRLF, quoting, whole-won amounts, minute dates, inert formula cells', { timeout: 180_000 }, async () => {
  const { page } = session;
  await saveNotices();
  await openDashboard(page, session.client.url);
  await page.fill('#filter-text', TAG);
  const shownKeys = await page.locator('#upcoming-table tbody tr[data-key]').evaluateAll((trs) => trs.map((tr) => tr.dataset.key));
  assert.equal(shownKeys.length, 3);

  const { name, bytes } = await downloadFrom(page, '#export-csv');
  assert.equal(name, `타브리노-공고-${today()}.csv`);
  assert.deepEqual([...bytes.subarray(0, 3)], [0xef, 0xbb, 0xbf], 'UTF-8 byte-order mark');
  const records = parseCsv(bytes.subarray(3).toString('utf8'));
  const [header, ...rows] = records;
  assert.deepEqual(header.slice(0, 6), ['공고번호', '공고명', '수요기관', '입찰 마감', '개찰 일시', '기초금액(원)']);
  assert.ok(records.every((r) => r.length === header.length), 'every record has every column');
  const col = (title) => header.indexOf(title);

  // Rows in the order shown, numbers as plain whole numbers, times to the minute.
  assert.deepEqual(rows.map((r) => r[col('공고번호')]), shownKeys.map((key) => key.replace('|', '-')));
  const byNo = Object.fromEntries(rows.map((r) => [r[col('공고번호')], r]));
  const [x1, x2, x3] = ['MAN-X1-000', 'MAN-X2-000', 'MAN-X3-000'].map((no) => byNo[no]);
  assert.equal(x1[col('기초금액(원)')], '123450000');
  assert.equal(x3[col('기초금액(원)')], '50000000');
  assert.equal(x1[col('낙찰하한율(%)')], '87.745');
  assert.equal(x1[col('입찰 마감')], NOTICES[0].deadline);
  assert.equal(x1[col('개찰 일시')], NOTICES[0].open);
  assert.equal(x2[col('입찰 마감')], '');

  // Cells that a spreadsheet would run as a formula start with an apostrophe; others are untouched.
  assert.equal(x1[col('공고명')], `'${NOTICES[0].name}`);
  assert.equal(x1[col('수요기관')], "'@SUM(1,2)");
  assert.equal(x1[col('현장 지역')], "'+82");
  assert.equal(x2[col('수요기관')], "'\t탭으로 시작");
  assert.equal(x2[col('현장 지역')], "'-3");
  assert.equal(x3[col('수요기관')], "'\r줄머리 기관");
  assert.equal(x2[col('공고명')], NOTICES[1].name, 'quotes, commas and a line break survive quoting');
  assert.equal(x3[col('공고명')], LONG);
  assert.equal(x3[col('현장 지역')], '경기도');

  // Notices still to open have no result columns; a notice without a recommendation yet says so, as does the
  // note after the export.
  const RESULT_COLUMNS = ['예정가격(원)', '사정률(%)', '낙찰 업체', '낙찰 금액(원)', '낙찰률(%)', '참가 업체 수'];
  assert.deepEqual(RESULT_COLUMNS.filter((title) => header.includes(title)), []);
  assert.ok(rows.every((r) => r[col('추천 투찰 금액(원)')] === '아직 없음 (상세를 열면 계산)'));
  await page.locator('#notes', { hasText: '추천 투찰 금액은 이 화면에서 상세를 연 0건에만 있어요.' }).waitFor();

  // Sorted by amount, the file follows the new order.
  await page.click('#upcoming-table th[data-sort="amount"] button');
  const sorted = await downloadFrom(page, '#export-csv');
  const order = parseCsv(sorted.bytes.subarray(3).toString('utf8')).slice(1).map((r) => r[0]);
  assert.deepEqual(order, ['MAN-X3-000', 'MAN-X1-000', 'MAN-X2-000']);
  await page.click('#upcoming-table th[data-sort="open"] button');
});

test('CSV export of the marked notices only, whatever the filters show', { timeout: 180_000 }, async () => {
  const { page } = session;
  const { body: data } = await session.api('/api/data');
  const service = data.upcoming.filter((row) => row.src !== '직접');
  for (const row of [service[3], service[0]]) {
    assert.equal((await session.api('/api/mark', { bid_no: row.bid_no, bid_ord: row.bid_ord, done: true })).status, 200);
  }
  await openDashboard(page, session.client.url);
  await page.fill('#filter-text', TAG);
  await page.selectOption('#export-scope', 'marked');
  const { bytes } = await downloadFrom(page, '#export-csv');
  const [, ...rows] = parseCsv(bytes.subarray(3).toString('utf8'));
  assert.deepEqual(rows.map((r) => r[0]), [service[0], service[3]].map((row) => `${row.bid_no}-${row.bid_ord}`));
  assert.ok(rows.every((r) => r.includes('처리함')));
  await page.selectOption('#export-scope', 'shown');
});

test('CSV export of results carries the result columns, and a recommendation seen in the detail', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.fill('#filter-text', '');
  await page.click('#tab-results');
  const first = page.locator('#results-table tbody tr[data-key]').first();
  const key = await first.getAttribute('data-key');
  await first.locator('.linkish').click();
  const picks = page.locator('#rec-box .picks td.amount > span:first-child');
  await picks.first().waitFor();
  const amounts = (await picks.allTextContents()).map((text) => text.replace(/[^0-9]/g, '')).join(' / ');
  await page.keyboard.press('Escape');

  const { bytes } = await downloadFrom(page, '#export-csv');
  const [header, ...rows] = parseCsv(bytes.subarray(3).toString('utf8'));
  const { body: data } = await session.api('/api/data');
  const col = (title) => header.indexOf(title);
  const opened = rows.find((r) => r[col('공고번호')] === key.replace('|', '-'));
  const result = data.results.find((r) => `${r.bid_no}|${r.bid_ord}` === key);
  assert.equal(opened[col('낙찰 업체')], result.winner);
  assert.equal(opened[col('사정률(%)')], String(result.real_rate));
  assert.equal(opened[col('추천 투찰 금액(원)')], amounts);
  await page.click('#tab-upcoming');
});

function unfold(text) {
  return text.replace(/\r\n /g, '');
}

test('calendar export: RFC 5545 lines, folding by octets, Seoul times, stable UIDs, escaped text', { timeout: 180_000 }, async () => {
  const { page } = session;
  await openDashboard(page, session.client.url);
  await page.fill('#filter-text', TAG);
  const { name, bytes } = await downloadFrom(page, '#export-ics');
  assert.equal(name, `타브리노-공고-${today()}.ics`);

  const text = bytes.toString('utf8');
  assert.ok(text.endsWith('\r\n'));
  assert.doesNotMatch(text, /[^\r]\n/, 'every line ends with CRLF');
  const physical = text.slice(0, -2).split('\r\n');
  const strict = new TextDecoder('utf-8', { fatal: true });
  let folded = 0;
  for (const line of physical) {
    const octets = Buffer.from(line, 'utf8');
    assert.ok(octets.length <= 75, `line of ${octets.length} octets: ${line}`);
    strict.decode(octets); // throws when a fold split a character
    if (line.startsWith(' ')) folded += 1;
  }
  assert.ok(folded > 0, 'the long Korean name was folded');

  const lines = unfold(text).slice(0, -2).split('\r\n');
  assert.equal(lines[0], 'BEGIN:VCALENDAR');
  assert.equal(lines.at(-1), 'END:VCALENDAR');
  assert.ok(lines.includes('VERSION:2.0'));
  assert.ok(lines.includes('TZID:Asia/Seoul') && lines.includes('TZOFFSETTO:+0900'), 'a VTIMEZONE for Seoul');
  // One event per deadline and per opening: X2 has no deadline.
  assert.equal(lines.filter((l) => l === 'BEGIN:VEVENT').length, 5);
  const uids = lines.filter((l) => l.startsWith('UID:'));
  assert.deepEqual(uids.sort(), ['MAN-X1-000-deadline', 'MAN-X1-000-open', 'MAN-X2-000-open', 'MAN-X3-000-deadline', 'MAN-X3-000-open']
    .map((u) => `UID:${u}@tavrino`).sort());
  const compact = (minute) => `${minute.slice(0, 4)}${minute.slice(5, 7)}${minute.slice(8, 10)}T${minute.slice(11, 13)}${minute.slice(14, 16)}00`;
  assert.ok(lines.includes(`DTSTART;TZID=Asia/Seoul:${compact(NOTICES[0].deadline)}`));
  assert.ok(lines.includes(`DTSTART;TZID=Asia/Seoul:${compact(NOTICES[2].open)}`));

  // Text values escape backslash, semicolon, comma and line breaks; the description names agency and amount.
  const summary = lines.find((l) => l.startsWith('SUMMARY:[개찰]') && l.includes('배수로'));
  assert.equal(summary, `SUMMARY:[개찰] ${TAG} 배수로 "정비"\\, 1공구\\n2공구`);
  const description = lines.find((l) => l.startsWith('DESCRIPTION:=HYPERLINK'));
  assert.match(description, /\\n수요기관: @SUM\(1\\,2\)\\n기초금액: 123\\,450\\,000원 \(1억 2\\,345만원\)\\n/);

  // The same selection exported again gives the same UIDs.
  const again = await downloadFrom(page, '#export-ics');
  assert.deepEqual(unfold(again.bytes.toString('utf8')).split('\r\n').filter((l) => l.startsWith('UID:')).sort(), uids);
});
