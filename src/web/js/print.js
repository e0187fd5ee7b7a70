// ---- Printed day list ----

// The list is built only while printing: a long day would otherwise keep thousands of hidden nodes.
const Print = (() => {
  const PRINT_MEDIA = window.matchMedia('print');
  const printing = () => PRINT_MEDIA.matches;

  function followPrintMedia() {
    if (printing()) renderPrintDay();
    else State.$('print-day').replaceChildren();
  }

  function renderPrintDay(now = new Date()) {
    const box = State.$('print-day');
    const tomorrowEnd = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 2);
    const todayStart = new Date(now.getFullYear(), now.getMonth(), now.getDate());
    const inDays = (text) => { const d = Time.parseLocal(text); return !!d && d >= todayStart && d < tomorrowEnd; };
    // In the order of the first column, the deadline; notices without one follow, by opening.
    const rows = ListFilters.sortRows(ListFilters.sortRows((State.state.data ? State.state.data.upcoming || [] : [])
      .filter((row) => inDays(row.open_dt) || inDays(row.deadline)), { key: 'open', dir: 'asc' }), { key: 'deadline', dir: 'asc' });
    const tomorrow = new Date(todayStart.getFullYear(), todayStart.getMonth(), todayStart.getDate() + 1);
    const when = (text) => { const d = Time.parseLocal(text); return d ? `${Time.calendarDays(now, d) === 0 ? '오늘' : Time.calendarDays(now, d) === 1 ? '내일' : Time.dateText(d, false)} ${Time.hhmm(d)}` : '—'; };
    box.replaceChildren(
      State.el('h1', { text: `오늘·내일 입찰 마감과 개찰 · ${Time.dateText(todayStart, false)} ~ ${Time.dateText(tomorrow, false)}` }),
      State.el('p', { class: 'muted small', text: `${Time.dateText(now)} 기준 · ${rows.length}건` +
        (State.state.data && State.state.data.offline ? ` · 오프라인 저장본(${State.state.data.offline})` : '') +
        (State.state.savedCopy ? ` · 지난 목록(${Saved.receivedText(State.state.savedCopy.received)} 받음)` : '') +
        (rows.length ? ` · ${Exports.recommendationCoverage(rows)}` : '') }),
      rows.length ? State.el('table', null,
        State.el('thead', null, State.el('tr', null,
          State.el('th', { scope: 'col' }, '입찰 마감'), State.el('th', { scope: 'col' }, '개찰'), State.el('th', { scope: 'col' }, '공고명'),
          State.el('th', { scope: 'col' }, '수요기관'), State.el('th', { scope: 'col', class: 'num' }, '기초금액'),
          State.el('th', { scope: 'col', class: 'num' }, '추천 투찰 금액'))),
        State.el('tbody', null, rows.map((row) => State.el('tr', { class: row.marked ? 'done' : null },
          State.el('td', { class: 'when', text: when(row.deadline) }),
          State.el('td', { class: 'when', text: when(row.open_dt) }),
          State.el('td', { class: 'name' }, row.name || '(공고명 없음)',
            State.el('span', { class: 'sub', text: `${row.bid_no || ''}-${row.bid_ord || ''}${row.marked ? ' · 처리함' : ''}` })),
          State.el('td', { text: row.dminstt || '—' }),
          State.el('td', { class: 'num' }, Format.wonExact(row.bssamt) || '—', State.el('span', { class: 'sub', text: Format.won(row.bssamt) })),
          State.el('td', { class: Exports.recommendedAmounts(row).length ? 'num' : 'muted small', text: Exports.recommendationText(row, Format.wonExact) })))))
        : State.el('p', { text: '오늘과 내일 입찰 마감이나 개찰인 공고가 없어요.' }));
  }

  return { PRINT_MEDIA, printing, followPrintMedia, renderPrintDay };
})();
