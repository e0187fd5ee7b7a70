// ---- Search across everything the service knows ----

const Search = (() => {
  // "In my list" is what the lists show, not what the service thinks: a hand-entered notice whose opening
  // has passed is no longer listed, and the filters may hide a listed one.
  function findListed(row) {
    if (!State.state.data) return { inList: !!row.listed, why: row.why || '' };
    const shown = Dashboard.rowsWithKey(Data.rowKey(row));
    if (!shown.length) {
      const why = row.listed
        ? (Data.isManual(row) ? '개찰 시각이 지났거나 이 업종의 업체가 없어 목록에 없어요.' : '지금 받은 목록에는 없어요.')
        : (row.why || '');
      return { inList: false, why };
    }
    const upcoming = State.state.data.upcoming || [];
    const hidden = shown.every((listRow) => {
      const filter = ListFilters.currentFilter(upcoming.includes(listRow) ? 'upcoming' : 'results');
      return ListFilters.isFiltering(filter) && !ListFilters.rowMatches(listRow, filter);
    });
    if (hidden) {
      return { inList: true, why: '지금 고른 거르기 조건에 가려져 있어요.' };
    }
    return { inList: true, why: row.why || '' };
  }

  async function findNotices(query) {
    const section = State.$('find-section');
    const body = document.querySelector('#find-table tbody');
    section.hidden = false;
    State.$('find-count').textContent = '찾는 중이에요…';
    body.replaceChildren();
    try {
      const answer = await State.api(`/api/find?q=${encodeURIComponent(query)}`);
      const rows = Array.isArray(answer.rows) ? answer.rows : [];
      State.$('find-count').textContent = `“${query}” ${rows.length}건`;
      if (!rows.length) {
        body.replaceChildren(State.el('tr', null, State.el('td', { colspan: 5, class: 'empty', text: '찾은 공고가 없어요.' })));
        return;
      }
      body.replaceChildren(...rows.map((row) => {
        const listed = findListed(row);
        return State.el('tr', { class: Data.isManual(row) ? 'manual' : null },
          ListCells.nameCell(row),
          State.el('td', { text: row.dminstt || '—' }),
          Time.whenCell(row.open_dt),
          State.el('td', null, State.el('span', { class: `chip ${Data.isManual(row) ? 'manual' : 'service'}` }, Data.isManual(row) ? '직접 입력' : (row.src || '서비스'))),
          State.el('td', null,
            State.el('span', { class: `chip ${listed.inList ? 'service' : 'out'}` }, listed.inList ? '목록에 있음' : '목록 밖'),
            listed.why ? State.el('span', { class: 'sub', text: listed.why }) : null));
      }));
    } catch (error) {
      State.$('find-count').textContent = '';
      body.replaceChildren(State.el('tr', null, State.el('td', { colspan: 5, class: 'empty inline-error' }, ...State.errorNodes(error))));
      State.showError('공고를 찾지 못했어요.', error);
    }
  }

  return { findNotices };
})();
