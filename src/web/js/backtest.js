// ---- Backtest and inspection ----

const Backtest = (() => {
  async function loadBacktest() {
    const box = State.$('backtest-body');
    box.replaceChildren(State.el('p', { class: 'muted', role: 'status', text: '불러오는 중이에요…' }));
    try {
      const answer = await State.api('/api/backtest');
      State.state.backtestLoaded = true;
      const rows = Array.isArray(answer.rows) ? answer.rows : [];
      const parts = [];
      if (rows.length) {
        const totalBids = rows.reduce((sum, r) => sum + (Number(r.bids) || 0), 0);
        const totalWins = rows.reduce((sum, r) => sum + (Number(r.wins) || 0), 0);
        parts.push(State.el('div', { id: 'backtest-charts' }));
        parts.push(State.el('div', { class: 'table-wrap' }, State.el('table', null,
          State.el('thead', null, State.el('tr', null,
            State.el('th', { scope: 'col' }, '월'), State.el('th', { scope: 'col', class: 'num' }, '투찰'),
            State.el('th', { scope: 'col', class: 'num' }, '낙찰'), State.el('th', { scope: 'col', class: 'num' }, '낙찰 비율'),
            State.el('th', { scope: 'col', class: 'num' }, '사정률 평균 오차'))),
          State.el('tbody', null, rows.map((r) => State.el('tr', null,
            State.el('td', { text: /^\d{4}-\d{2}$/.test(r.month || '') ? `${r.month.slice(0, 4)}년 ${Number(r.month.slice(5))}월` : (r.month || '—') }),
            State.el('td', { class: 'num', text: `${Format.count(r.bids)}건` }),
            State.el('td', { class: 'num', text: `${Format.count(r.wins)}건` }),
            State.el('td', { class: 'num', text: Format.percent(r.hit_rate, 1) }),
            State.el('td', { class: 'num', text: Format.isNumber(r.mean_gap) ? `${Number(r.mean_gap).toFixed(2)}%p` : '—' })))),
          State.el('tfoot', null, State.el('tr', null,
            State.el('th', { scope: 'row' }, '합계'),
            State.el('td', { class: 'num', text: `${Format.count(totalBids)}건` }),
            State.el('td', { class: 'num', text: `${Format.count(totalWins)}건` }),
            State.el('td', { class: 'num', text: totalBids ? Format.percent(totalWins / totalBids * 100, 1) : '—' }),
            State.el('td'))))));
      } else {
        parts.push(State.el('p', { class: 'muted', text: '아직 성과 기록이 없어요.' }));
      }
      if (answer.note) parts.push(State.el('p', { class: 'muted small', text: answer.note }));
      box.replaceChildren(...parts);
      State.state.backtestRows = rows;
      drawBacktestCharts();
    } catch (error) {
      box.replaceChildren(State.el('p', { class: 'inline-error', role: 'alert' }, ...State.errorNodes(error)));
    }
  }

  // The pictures take the card's whole width, drawn again when the window's width changes it.
  function drawBacktestCharts() {
    const slot = State.$('backtest-charts');
    if (!slot || !State.state.backtestRows || State.$('view-backtest').hidden) return;
    const width = Math.floor(slot.clientWidth);
    if (!width || width === Number(slot.dataset.width)) return;
    slot.dataset.width = String(width);
    const rows = State.state.backtestRows;
    slot.replaceChildren(...[Charts.node(Charts.backtestMonths(rows, width)), Charts.node(Charts.backtestGaps(rows, width))].filter(Boolean));
  }

  async function sendInspection(event) {
    event.preventDefault();
    const q = State.$('inspect-q').value.trim();
    State.$('inspect-error').textContent = '';
    State.$('inspect-result').textContent = '';
    if (!q) { State.$('inspect-error').textContent = '점검할 내용을 적어 주세요.'; State.$('inspect-q').focus(); return; }
    State.$('inspect-send').disabled = true;
    try {
      const answer = await State.api('/api/inspect', { method: 'POST', body: { q } });
      const message = answer.message || '점검 요청을 보냈어요.';
      State.$('inspect-result').textContent = answer.ticket ? `${message} 접수 번호: ${answer.ticket}` : message;
      State.$('inspect-q').value = '';
    } catch (error) {
      State.$('inspect-error').replaceChildren(...State.errorNodes(error).filter(Boolean));
    } finally {
      State.$('inspect-send').disabled = false;
    }
  }

  return { loadBacktest, drawBacktestCharts, sendInspection };
})();
