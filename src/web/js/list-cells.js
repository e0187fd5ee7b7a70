// The cells of a list row, and the row each list makes of a notice.

const ListCells = (() => {
  function markCell(row) {
    const box = State.el('input', { type: 'checkbox', 'aria-label': `처리함 표시: ${row.name || row.bid_no}` });
    box.checked = !!row.marked;
    return State.el('td', { class: 'check' }, box);
  }

  // One line: the chip, the name as the button that opens the detail, then the number. The row's one Tab
  // stop is its check box; the name is reached from there with the arrow keys.
  function listNameCell(row) {
    const number = `${row.bid_no || ''}${row.bid_ord ? '-' + row.bid_ord : ''}`;
    return State.el('td', { class: 'name', title: `${row.name || '(공고명 없음)'}\n${number}` },
      State.el('div', { class: 'name-line' },
        Data.isManual(row) ? State.el('span', { class: 'chip manual' }, '직접 입력') : null,
        State.el('button', { type: 'button', class: 'linkish', tabindex: '-1' }, row.name || '(공고명 없음)'),
        State.el('span', { class: 'sub', text: number })));
  }

  // Used by the search table, whose rows are few and may take two lines.
  function nameCell(row) {
    const chips = [];
    if (Data.isManual(row)) chips.push(State.el('span', { class: 'chip manual', title: '직접 입력한 공고' }, '직접 입력'), ' ');
    return State.el('td', { class: 'name' },
      chips,
      State.el('button', { type: 'button', class: 'linkish', onclick: () => Detail.openDetail(row.bid_no, row.bid_ord) }, row.name || '(공고명 없음)'),
      State.el('span', { class: 'sub', text: `${row.bid_no || ''}${row.bid_ord ? '-' + row.bid_ord : ''}` }));
  }

  function textCell(text, className) {
    const value = text || '—';
    return State.el('td', { class: className || null, title: value.length > 8 ? value : null, text: value });
  }

  function amountCell(value) {
    return State.el('td', { class: 'num', title: Format.wonExact(value) || null, text: Format.won(value) });
  }

  function rowClass(row) {
    return [Data.isManual(row) ? 'manual' : '', row.marked ? 'done' : '', Data.rowKey(row) === State.state.flashKey ? 'flash' : '']
      .filter(Boolean).join(' ') || null;
  }

  function upcomingRow(row) {
    return State.el('tr', { class: rowClass(row), 'data-key': Data.rowKey(row) },
      markCell(row),
      Time.whenCell(row.open_dt),
      listNameCell(row),
      textCell(row.dminstt, 'agency'),
      amountCell(row.bssamt),
      rateCell(row.lwlt_rate, State.state.lists.upcoming.places.lwlt_rate),
      textCell(Data.companyNames(row.eligible)),
      deadlineCell(row.deadline, row.open_dt));
  }

  function deadlineCell(text, openText) {
    const d = Time.parseLocal(text);
    if (!d) return State.el('td', { class: 'when', text: text || '—' });
    const rel = State.el('span', { class: 'rel', 'data-deadline': text, 'data-open-after': openText || null });
    const cell = State.el('td', { class: 'when', title: Time.dateText(d) }, rel);
    showDeadline(rel, new Date());
    return cell;
  }

  // The detail's deadline, with a word when it has passed while the opening is still to come.
  function deadlineFact(notice) {
    const deadline = Time.parseLocal(notice.deadline);
    const opening = Time.parseLocal(notice.open_dt);
    const now = new Date();
    const passed = deadline && deadline < now;
    return `${Time.timeText(notice.deadline)}${passed ? (opening && opening > now ? ' · 마감 지남, 개찰 전' : ' · 마감 지남') : ''}`;
  }

  // Like the opening time: how soon, coloured by urgency; a passed deadline says whether the opening is still to come.
  function showDeadline(rel, now) {
    const d = Time.parseLocal(rel.dataset.deadline);
    if (!d) return;
    const level = Time.urgency(d, now);
    if (level === 'past') {
      const opening = Time.parseLocal(rel.dataset.openAfter || '');
      rel.textContent = opening && opening > now ? '마감 지남 · 개찰 전' : '마감 지남';
    } else {
      // The column says it is the deadline; only "곧 개찰" names the other event.
      const until = Time.untilText(d, now);
      rel.textContent = until === '곧 개찰' ? '곧 마감' : until;
    }
    rel.parentElement.className = `when ${level}`;
  }

  const rateCell = (value, places) => State.el('td', { class: 'num', text: Format.fixedPercent(value, places) });

  // The winner's name first, whole as far as the cell allows; our badge after it is short and never shrinks it
  // first: what the cell cuts is in its title, and a screen reader hears all of it.
  function winnerCell(row) {
    if (!row.winner) return State.el('td', { text: '—' });
    const won = Data.ourCompanyWon(row);
    return State.el('td', { class: 'winner', title: won ? `${row.winner} (우리 회사 낙찰)` : row.winner },
      State.el('div', { class: 'name-line' }, State.el('span', { class: 'firm', text: row.winner }),
        won ? State.el('span', { class: 'chip won' }, '우리', State.el('span', { class: 'sr-only', text: ' 회사 낙찰' })) : null));
  }

  function resultRow(row) {
    const { places } = State.state.lists.results;
    return State.el('tr', { class: rowClass(row), 'data-key': Data.rowKey(row) },
      markCell(row),
      State.el('td', { class: 'when', text: Time.timeText(row.open_dt) }),
      listNameCell(row),
      textCell(row.dminstt, 'agency'),
      amountCell(row.bssamt),
      rateCell(row.real_rate, places.real_rate),
      winnerCell(row),
      amountCell(row.win_amount),
      rateCell(row.win_rate, places.win_rate),
      State.el('td', { class: 'num', text: Format.isNumber(row.n_bidders) ? `${Format.count(row.n_bidders)}곳` : '—' }));
  }

  return { nameCell, upcomingRow, deadlineFact, showDeadline, resultRow };
})();
