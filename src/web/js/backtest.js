// ---- Backtest and inspection ----

async function loadBacktest() {
  const box = $('backtest-body');
  box.replaceChildren(el('p', { class: 'muted', role: 'status', text: '불러오는 중이에요…' }));
  try {
    const answer = await api('/api/backtest');
    state.backtestLoaded = true;
    const rows = Array.isArray(answer.rows) ? answer.rows : [];
    const parts = [];
    if (rows.length) {
      const totalBids = rows.reduce((sum, r) => sum + (Number(r.bids) || 0), 0);
      const totalWins = rows.reduce((sum, r) => sum + (Number(r.wins) || 0), 0);
      parts.push(el('div', { id: 'backtest-charts' }));
      parts.push(el('div', { class: 'table-wrap' }, el('table', null,
        el('thead', null, el('tr', null,
          el('th', { scope: 'col' }, '월'), el('th', { scope: 'col', class: 'num' }, '투찰'),
          el('th', { scope: 'col', class: 'num' }, '낙찰'), el('th', { scope: 'col', class: 'num' }, '낙찰 비율'),
          el('th', { scope: 'col', class: 'num' }, '사정률 평균 오차'))),
        el('tbody', null, rows.map((r) => el('tr', null,
          el('td', { text: /^\d{4}-\d{2}$/.test(r.month || '') ? `${r.month.slice(0, 4)}년 ${Number(r.month.slice(5))}월` : (r.month || '—') }),
          el('td', { class: 'num', text: `${count(r.bids)}건` }),
          el('td', { class: 'num', text: `${count(r.wins)}건` }),
          el('td', { class: 'num', text: percent(r.hit_rate, 1) }),
          el('td', { class: 'num', text: isNumber(r.mean_gap) ? `${Number(r.mean_gap).toFixed(2)}%p` : '—' })))),
        el('tfoot', null, el('tr', null,
          el('th', { scope: 'row' }, '합계'),
          el('td', { class: 'num', text: `${count(totalBids)}건` }),
          el('td', { class: 'num', text: `${count(totalWins)}건` }),
          el('td', { class: 'num', text: totalBids ? percent(totalWins / totalBids * 100, 1) : '—' }),
          el('td'))))));
    } else {
      parts.push(el('p', { class: 'muted', text: '아직 성과 기록이 없어요.' }));
    }
    if (answer.note) parts.push(el('p', { class: 'muted small', text: answer.note }));
    box.replaceChildren(...parts);
    state.backtestRows = rows;
    drawBacktestCharts();
  } catch (error) {
    box.replaceChildren(el('p', { class: 'inline-error', role: 'alert' }, ...errorNodes(error)));
  }
}

// The pictures take the card's whole width, drawn again when the window's width changes it.
function drawBacktestCharts() {
  const slot = $('backtest-charts');
  if (!slot || !state.backtestRows || $('view-backtest').hidden) return;
  const width = Math.floor(slot.clientWidth);
  if (!width || width === Number(slot.dataset.width)) return;
  slot.dataset.width = String(width);
  const rows = state.backtestRows;
  slot.replaceChildren(...[Charts.node(Charts.backtestMonths(rows, width)), Charts.node(Charts.backtestGaps(rows, width))].filter(Boolean));
}

async function sendInspection(event) {
  event.preventDefault();
  const q = $('inspect-q').value.trim();
  $('inspect-error').textContent = '';
  $('inspect-result').textContent = '';
  if (!q) { $('inspect-error').textContent = '점검할 내용을 적어 주세요.'; $('inspect-q').focus(); return; }
  $('inspect-send').disabled = true;
  try {
    const answer = await api('/api/inspect', { method: 'POST', body: { q } });
    const message = answer.message || '점검 요청을 보냈어요.';
    $('inspect-result').textContent = answer.ticket ? `${message} 접수 번호: ${answer.ticket}` : message;
    $('inspect-q').value = '';
  } catch (error) {
    $('inspect-error').replaceChildren(...errorNodes(error).filter(Boolean));
  } finally {
    $('inspect-send').disabled = false;
  }
}
