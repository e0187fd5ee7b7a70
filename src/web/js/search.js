// ---- Search across everything the service knows ----

// "In my list" is what the lists show, not what the service thinks: a hand-entered notice whose opening
// has passed is no longer listed, and the filters may hide a listed one.
function findListed(row) {
  if (!state.data) return { inList: !!row.listed, why: row.why || '' };
  const shown = rowsWithKey(rowKey(row));
  if (!shown.length) {
    const why = row.listed
      ? (isManual(row) ? '개찰 시각이 지났거나 이 업종의 업체가 없어 목록에 없어요.' : '지금 받은 목록에는 없어요.')
      : (row.why || '');
    return { inList: false, why };
  }
  const upcoming = state.data.upcoming || [];
  const hidden = shown.every((listRow) => {
    const filter = currentFilter(upcoming.includes(listRow) ? 'upcoming' : 'results');
    return isFiltering(filter) && !rowMatches(listRow, filter);
  });
  if (hidden) {
    return { inList: true, why: '지금 고른 거르기 조건에 가려져 있어요.' };
  }
  return { inList: true, why: row.why || '' };
}

async function findNotices(query) {
  const section = $('find-section');
  const body = document.querySelector('#find-table tbody');
  section.hidden = false;
  $('find-count').textContent = '찾는 중이에요…';
  body.replaceChildren();
  try {
    const answer = await api(`/api/find?q=${encodeURIComponent(query)}`);
    const rows = Array.isArray(answer.rows) ? answer.rows : [];
    $('find-count').textContent = `“${query}” ${rows.length}건`;
    if (!rows.length) {
      body.replaceChildren(el('tr', null, el('td', { colspan: 5, class: 'empty', text: '찾은 공고가 없어요.' })));
      return;
    }
    body.replaceChildren(...rows.map((row) => {
      const listed = findListed(row);
      return el('tr', { class: isManual(row) ? 'manual' : null },
        nameCell(row),
        el('td', { text: row.dminstt || '—' }),
        whenCell(row.open_dt),
        el('td', null, el('span', { class: `chip ${isManual(row) ? 'manual' : 'service'}` }, isManual(row) ? '직접 입력' : (row.src || '서비스'))),
        el('td', null,
          el('span', { class: `chip ${listed.inList ? 'service' : 'out'}` }, listed.inList ? '목록에 있음' : '목록 밖'),
          listed.why ? el('span', { class: 'sub', text: listed.why }) : null));
    }));
  } catch (error) {
    $('find-count').textContent = '';
    body.replaceChildren(el('tr', null, el('td', { colspan: 5, class: 'empty inline-error' }, ...errorNodes(error))));
    showError('공고를 찾지 못했어요.', error);
  }
}
