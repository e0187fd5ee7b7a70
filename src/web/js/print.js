// ---- Printed day list ----

// The list is built only while printing: a long day would otherwise keep thousands of hidden nodes.
const PRINT_MEDIA = window.matchMedia('print');
const printing = () => PRINT_MEDIA.matches;

function followPrintMedia() {
  if (printing()) renderPrintDay();
  else $('print-day').replaceChildren();
}

function renderPrintDay(now = new Date()) {
  const box = $('print-day');
  const tomorrowEnd = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 2);
  const todayStart = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const inDays = (text) => { const d = parseLocal(text); return !!d && d >= todayStart && d < tomorrowEnd; };
  // In the order of the first column, the deadline; notices without one follow, by opening.
  const rows = sortRows(sortRows((state.data ? state.data.upcoming || [] : [])
    .filter((row) => inDays(row.open_dt) || inDays(row.deadline)), { key: 'open', dir: 'asc' }), { key: 'deadline', dir: 'asc' });
  const tomorrow = new Date(todayStart.getFullYear(), todayStart.getMonth(), todayStart.getDate() + 1);
  const when = (text) => { const d = parseLocal(text); return d ? `${calendarDays(now, d) === 0 ? '오늘' : calendarDays(now, d) === 1 ? '내일' : dateText(d, false)} ${hhmm(d)}` : '—'; };
  box.replaceChildren(
    el('h1', { text: `오늘·내일 입찰 마감과 개찰 · ${dateText(todayStart, false)} ~ ${dateText(tomorrow, false)}` }),
    el('p', { class: 'muted small', text: `${dateText(now)} 기준 · ${rows.length}건` +
      (state.data && state.data.offline ? ` · 오프라인 저장본(${state.data.offline})` : '') +
      (state.savedCopy ? ` · 지난 목록(${receivedText(state.savedCopy.received)} 받음)` : '') +
      (rows.length ? ` · ${recommendationCoverage(rows)}` : '') }),
    rows.length ? el('table', null,
      el('thead', null, el('tr', null,
        el('th', { scope: 'col' }, '입찰 마감'), el('th', { scope: 'col' }, '개찰'), el('th', { scope: 'col' }, '공고명'),
        el('th', { scope: 'col' }, '수요기관'), el('th', { scope: 'col', class: 'num' }, '기초금액'),
        el('th', { scope: 'col', class: 'num' }, '추천 투찰 금액'))),
      el('tbody', null, rows.map((row) => el('tr', { class: row.marked ? 'done' : null },
        el('td', { class: 'when', text: when(row.deadline) }),
        el('td', { class: 'when', text: when(row.open_dt) }),
        el('td', { class: 'name' }, row.name || '(공고명 없음)',
          el('span', { class: 'sub', text: `${row.bid_no || ''}-${row.bid_ord || ''}${row.marked ? ' · 처리함' : ''}` })),
        el('td', { text: row.dminstt || '—' }),
        el('td', { class: 'num' }, wonExact(row.bssamt) || '—', el('span', { class: 'sub', text: won(row.bssamt) })),
        el('td', { class: recommendedAmounts(row).length ? 'num' : 'muted small', text: recommendationText(row, wonExact) })))))
      : el('p', { text: '오늘과 내일 입찰 마감이나 개찰인 공고가 없어요.' }));
}
