// ---- Notice detail ----

function fact(label, value, exact) {
  return el('div', null, el('dt', { text: label }),
    el('dd', { title: exact || null, text: value === null || value === undefined || value === '' ? '—' : value }));
}

function rangeText(notice) {
  // A hand-entered notice's prearng only says where it came from; its numbers say the range.
  if (isManual(notice) && isNumber(notice.rng_end) && Number(notice.rng_end) > 0) return `±${percent(notice.rng_end)}`;
  if (notice.prearng) return notice.prearng;
  if (isNumber(notice.rng_bgn) && isNumber(notice.rng_end)) return `${percent(notice.rng_bgn)} ~ ${percent(notice.rng_end)}`;
  return '—';
}

function openDialog(dialog) {
  if (!dialog.open) {
    state.lastFocus = document.activeElement;
    dialog.showModal();
  }
}

function closeDetail() {
  const dialog = $('detail');
  if (dialog.open) dialog.close();
}

// Back from the detail, the focus returns to where it was: in a list, to the notice's row (drawn anew if it
// scrolled out of the window meanwhile), brought out from under the sticky heads. The browser may have put
// the focus back in the row already, and the user may have moved on inside it: that focus stays.
function returnFromDetail(key) {
  const before = state.lastFocus;
  const fromList = !before || !before.isConnected || listOfElement(before);
  const list = activeList();
  const at = fromList && key && !$('view-main').hidden ? list.view.findIndex((row) => rowKey(row) === key) : -1;
  if (at < 0) {
    if (before && before.isConnected) before.focus();
    return;
  }
  const active = document.activeElement;
  const focusedRow = active && active.closest ? active.closest('table.vlist tr[data-key]') : null;
  if (focusedRow && focusedRow.dataset.key === key) scrollRowIntoView(list, at);
  else focusListRow(list, at, before && before.matches('input') ? 'input[type="checkbox"]' : '.linkish');
}

async function openDetail(bidNo, bidOrd) {
  state.detailKey = `${bidNo}|${bidOrd}`;
  state.detail = null;
  state.detailRec = {};
  $('detail-chips').replaceChildren();
  $('detail-title').textContent = '공고를 불러오는 중이에요…';
  $('detail-sub').textContent = `${bidNo}-${bidOrd}`;
  $('detail-body').replaceChildren(el('p', { class: 'muted', role: 'status', text: '잠시만 기다려 주세요.' }));
  $('detail-foot').replaceChildren();
  openDialog($('detail'));
  $('detail-close').focus();
  const key = state.detailKey;
  try {
    const detail = await whenSlow(api(`/api/notice?no=${encodeURIComponent(bidNo)}&ord=${encodeURIComponent(bidOrd)}`), () => {
      if (!$('detail').open || state.detail || state.detailKey !== key) return;
      $('detail-body').replaceChildren(el('p', { class: 'waiting', role: 'status' }, el('strong', { text: `${WAITING_TEXT}.` }), ' ',
        '답이 오면 바로 보여 드려요. 기다리기 어려우면 [닫기]로 닫고 목록에서 다시 열어 주세요.'));
    });
    if (!$('detail').open) return;
    state.detail = detail;
    renderDetail();
    loadRecommendation(1);
  } catch (error) {
    if (!$('detail').open) return;
    // Out of the service's reach, the list still knows the notice's main facts.
    const row = error.status === 503 ? rowsWithKey(`${bidNo}|${bidOrd}`)[0] : null;
    if (row) {
      state.detail = { notice: { ...row }, bids: [], prepar: [], agency: {}, unreachable: error };
      renderDetail();
      loadRecommendation(1);
      return;
    }
    $('detail-title').textContent = '공고를 열지 못했어요';
    $('detail-body').replaceChildren(el('p', { class: 'inline-error', role: 'alert' }, ...errorNodes(error)));
  }
}

// A box that scrolls on its own must be reachable by keyboard (Tab, then the arrows) and say what it holds.
function scrollBox(label) {
  return { class: 'scroll', tabindex: '0', role: 'region', 'aria-label': label };
}

function renderDetail() {
  const { notice } = state.detail;
  const manual = isManual(notice);
  const opened = isNumber(notice.plnprc) || !!notice.winner;
  const chips = [];
  chips.push(el('span', { class: `chip ${manual ? 'manual' : 'service'}` }, manual ? '직접 입력' : (notice.src || '서비스')), ' ');
  if (opened) chips.push(el('span', { class: 'chip done' }, '개찰 완료'), ' ');
  if (notice.winner && ourCompanyWon(notice)) chips.push(el('span', { class: 'chip won' }, '우리 회사 낙찰'));
  $('detail-chips').replaceChildren(...chips);
  $('detail-title').textContent = notice.name || '(공고명 없음)';
  const openDate = parseLocal(notice.open_dt);
  $('detail-sub').textContent = `${notice.bid_no}-${notice.bid_ord}` +
    (openDate ? ` · 개찰 ${dateText(openDate)} (${shortUntil(openDate)})` : '');

  const body = [];
  const unreachable = state.detail.unreachable;
  if (unreachable) {
    body.push(el('div', { class: 'banner offline list-note', role: 'status' }, el('div', { class: 'grow' },
      el('strong', { text: '서비스에 연결할 수 없어 목록에 있는 정보만 보여 드려요.' }),
      el('span', { text: '투찰 내역, 복수 예비가격, 기관 통계와 새 추천은 서비스에 다시 연결되면 볼 수 있어요.' }),
      errorNodes(unreachable)[1])));
  }
  const facts = el('dl', { class: 'facts' },
    fact('수요기관', notice.dminstt),
    fact('공고기관', notice.ntce_instt),
    fact('공고일', notice.notice_dt ? timeText(notice.notice_dt) : ''),
    fact('개찰 일시', notice.open_dt ? timeText(notice.open_dt) : ''),
    fact('입찰 마감', notice.deadline ? deadlineFact(notice) : ''),
    fact('기초금액', won(notice.bssamt), wonExact(notice.bssamt)),
    fact('추정가격', won(notice.presmpt_prce), wonExact(notice.presmpt_prce)),
    fact('낙찰하한율', percent(notice.lwlt_rate)),
    fact('하한 금액', won(notice.floor), wonExact(notice.floor)),
    fact('예비가격 범위', rangeText(notice)),
    fact('A값', isNumber(notice.a_value) && Number(notice.a_value) !== 0 ? won(notice.a_value) : (notice.a_yn === 'Y' ? '있음' : '없음')),
    fact('지역 제한', notice.regions),
    fact('현장 지역', notice.site_rgn),
    fact('필요 면허', Array.isArray(notice.licenses) && notice.licenses.length ? notice.licenses.join(', ') : ''),
    fact('계약 방법', notice.cntrct_method),
    fact('참가 가능 업체', companyNames(notice.eligible)));
  body.push(facts);

  if (opened) {
    body.push(el('div', { class: 'block' }, el('h3', { text: '개찰 결과' }), el('dl', { class: 'facts' },
      fact('예정가격', won(notice.plnprc), wonExact(notice.plnprc)),
      fact('사정률', percent(notice.real_rate)),
      fact('낙찰 업체', notice.winner),
      fact('낙찰 금액', won(notice.win_amount), wonExact(notice.win_amount)),
      fact('낙찰률', percent(notice.win_rate)),
      fact('참가 업체 수', isNumber(notice.n_bidders) ? `${count(notice.n_bidders)}곳` : ''))));
  }

  if (notice.briefing) {
    body.push(el('div', { class: 'block' }, el('h3', { text: '요약' }), el('p', { text: notice.briefing })));
  }

  body.push(el('div', { class: 'block' },
    el('h3', null, '투찰 추천 ',
      el('span', { class: 'seg', role: 'group', 'aria-label': '추천 금액 개수' },
        el('button', { type: 'button', 'data-k': '1', 'aria-pressed': 'true', onclick: () => loadRecommendation(1) }, '1개'),
        el('button', { type: 'button', 'data-k': '2', 'aria-pressed': 'false', onclick: () => loadRecommendation(2) }, '2개'))),
    el('div', { class: 'rec', id: 'rec-box', 'aria-live': 'polite' }, el('p', { class: 'muted', text: '추천을 계산하는 중이에요…' })),
    el('div', { id: 'agency-chart' })));

  const bids = Array.isArray(state.detail.bids) ? state.detail.bids : [];
  const prepar = Array.isArray(state.detail.prepar) ? state.detail.prepar : [];
  const bidPlaces = columnPlaces(bids.map((bid) => bid.rate));
  if (bids.length || prepar.length) {
    // The pictures stand above the tables they draw, in the same two columns.
    body.push(el('div', { class: 'block two' },
      Charts.node(Charts.bidRates({ bids, lowestRate: notice.lwlt_rate, ownNames: [...companyLookup().names], bidders: notice.n_bidders })) || el('div'),
      Charts.node(Charts.preliminaryPrices({ prepar, planned: notice.plnprc, base: notice.bssamt })) || el('div')));
    body.push(el('div', { class: 'block two' },
      el('div', null, el('h3', { text: `투찰 업체 (${Charts.drawnBids(bids.length, notice.n_bidders).short})` }),
        bids.length ? el('div', scrollBox('투찰 업체 목록'), el('table', null,
          el('thead', null, el('tr', null,
            el('th', { scope: 'col', class: 'num' }, '순위'), el('th', { scope: 'col' }, '업체'),
            el('th', { scope: 'col', class: 'num' }, '투찰 금액'), el('th', { scope: 'col', class: 'num' }, '투찰률'))),
          el('tbody', null, bids.map((bid) => el('tr', null,
            el('td', { class: 'num', text: count(bid.rank) }),
            el('td', { text: bid.company || '—' }),
            el('td', { class: 'num', title: wonExact(bid.amount) || null, text: won(bid.amount) }),
            el('td', { class: 'num', text: fixedPercent(bid.rate, bidPlaces) }))))))
          : el('p', { class: 'muted', text: '투찰 내역이 없어요.' })),
      el('div', null, el('h3', { text: '복수 예비가격' }),
        prepar.length ? el('div', scrollBox('복수 예비가격 목록'), el('table', null,
          el('thead', null, el('tr', null,
            el('th', { scope: 'col', class: 'num' }, '번호'), el('th', { scope: 'col', class: 'num' }, '금액'),
            el('th', { scope: 'col' }, '추첨'))),
          el('tbody', null, prepar.map((p) => el('tr', null,
            el('td', { class: 'num', text: count(p.no) }),
            el('td', { class: 'num', title: wonExact(p.amount) || null, text: won(p.amount) }),
            el('td', null, p.picked ? el('span', { class: 'chip won' }, '추첨됨') : ''))))))
          : el('p', { class: 'muted', text: '개찰 전이라 아직 없어요.' }))));
  } else if (!manual && !unreachable) {
    body.push(el('p', { class: 'muted block', text: '개찰 전이라 투찰 내역과 복수 예비가격은 아직 없어요.' }));
  }

  const agency = state.detail.agency || {};
  const recent = Array.isArray(agency.recent) ? agency.recent : [];
  const agencyBlock = el('div', { class: 'block' }, el('h3', { text: agency.name || notice.dminstt ? `기관 통계: ${agency.name || notice.dminstt}` : '기관 통계' }));
  if (manual) {
    // Its detail is made on this machine; the agency's record is not asked for, so its absence says nothing.
    agencyBlock.append(el('p', { class: 'muted', text: '직접 입력한 공고는 이 기관의 지난 개찰 기록을 서비스에서 받아 오지 않아요. 위 추천의 근거 문장은 서비스가 추천을 계산하며 보낸 그대로예요.' }));
  } else if (isNumber(agency.n) && Number(agency.n) > 0) {
    agencyBlock.append(el('dl', { class: 'facts' },
      fact('최근 개찰', `${count(agency.n)}건`),
      fact('평균 사정률', percent(agency.mean)),
      fact('최저 사정률', percent(agency.min)),
      fact('최고 사정률', percent(agency.max))));
  } else {
    agencyBlock.append(el('p', { class: 'muted', text: '이 기관의 지난 개찰 기록이 없어요.' }));
  }
  const recentPlaces = columnPlaces(recent.map((r) => r.real_rate));
  if (recent.length) {
    agencyBlock.append(el('div', { ...scrollBox('이 기관의 최근 개찰'), class: 'scroll block' }, el('table', null,
      el('caption', { class: 'sr-only', text: '이 기관의 최근 개찰' }),
      el('thead', null, el('tr', null,
        el('th', { scope: 'col' }, '개찰일'), el('th', { scope: 'col' }, '공고명'), el('th', { scope: 'col', class: 'num' }, '사정률'))),
      el('tbody', null, recent.map((r) => el('tr', null,
        el('td', { class: 'when', text: timeText(r.open_dt, false) }),
        el('td', { text: r.name || r.bid_no || '—' }),
        el('td', { class: 'num', text: fixedPercent(r.real_rate, recentPlaces) })))))));
  }
  if (!unreachable) body.push(agencyBlock);
  $('detail-body').replaceChildren(...body);
  drawAgencyChart(null);
  renderDetailFoot();
}

// The agency's 사정률 with the notice's own and the shown recommendation's picks on one axis.
function drawAgencyChart(rec) {
  const slot = $('agency-chart');
  if (!slot || !state.detail) return;
  const { notice, agency } = state.detail;
  const figure = Charts.node(Charts.agencyRates({ agency: agency || {}, own: notice.real_rate, rec, aValue: notice.a_value, unfetched: isManual(notice) }));
  slot.replaceChildren(...(figure ? [figure] : []));
}

function renderDetailFoot() {
  if (!state.detail) return;
  const { notice } = state.detail;
  const manual = isManual(notice);
  const done = !!notice.marked;
  const items = [
    el('button', {
      type: 'button', class: done ? 'btn' : 'btn primary', 'aria-pressed': done ? 'true' : 'false',
      onclick: () => setMarkFromDetail(!done),
    }, done ? '처리함 ✓ (풀기)' : '처리함으로 표시'),
  ];
  const url = safeUrl(notice.detail_url);
  if (url) items.push(externalLink(url, '공고 원문 열기 ↗'));
  if (manual) {
    items.push(el('button', { type: 'button', class: 'btn', onclick: () => editManual(notice) }, '수정'));
    items.push(el('button', { type: 'button', class: 'btn danger', onclick: () => deleteManual(notice) }, '지우기'));
  }
  items.push(el('span', { class: 'spacer' }));
  items.push(el('button', { type: 'button', class: 'btn', onclick: closeDetail }, '닫기'));
  $('detail-foot').replaceChildren(...items);
}

function setMarkFromDetail(done) {
  const notice = state.detail.notice;
  const row = rowsWithKey(rowKey(notice))[0] || notice;
  setMark(row, done);
}

async function loadRecommendation(k) {
  if (!state.detail) return;
  const { notice } = state.detail;
  for (const button of document.querySelectorAll('#detail .seg button')) {
    button.setAttribute('aria-pressed', button.dataset.k === String(k) ? 'true' : 'false');
  }
  const box = $('rec-box');
  if (!box) return;
  const key = rowKey(notice);
  if (!state.detailRec[k]) {
    box.replaceChildren(el('p', { class: 'muted', text: '추천을 계산하는 중이에요…' }));
    drawAgencyChart(null);
    state.detailRec[k] = whenSlow(api(`/api/recommend?no=${encodeURIComponent(notice.bid_no)}&ord=${encodeURIComponent(notice.bid_ord)}&k=${k}`), () => {
      const pressed = document.querySelector('#detail .seg button[aria-pressed="true"]');
      if (!state.detail || rowKey(state.detail.notice) !== key || !pressed || pressed.dataset.k !== String(k) || !$('rec-box')) return;
      $('rec-box').replaceChildren(el('p', { class: 'waiting' }, el('strong', { text: `${WAITING_TEXT}.` }), ' ',
        '추천이 오면 여기에 보여 드려요. 그동안 아래 정보는 그대로 볼 수 있어요.'));
    }).then((rec) => ({ rec }), (error) => ({ error }));
  }
  const outcome = await state.detailRec[k];
  // The user may have switched notices or k while this was on its way.
  if (!state.detail || rowKey(state.detail.notice) !== key) return;
  const pressed = document.querySelector('#detail .seg button[aria-pressed="true"]');
  if (!pressed || pressed.dataset.k !== String(k)) return;
  if (outcome.error) {
    box.replaceChildren(el('p', { class: 'inline-error' }, ...errorNodes(outcome.error)));
    drawAgencyChart(null);
    return;
  }
  rememberRecommendation(key, outcome.rec);
  renderRecommendation(box, outcome.rec);
  drawAgencyChart(outcome.rec);
}

function renderRecommendation(box, rec) {
  const picks = Array.isArray(rec.picks) ? rec.picks : [];
  box.replaceChildren(
    el('p', { class: 'expected' }, '예상 사정률 ', el('b', { text: percent(rec.expected_rate) }),
      el('span', { class: 'muted small' }, ` · 기초금액 ${won(rec.base)} · 하한율 ${percent(rec.lwlt)}`)),
    picks.length ? el('table', { class: 'picks' },
      el('thead', null, el('tr', null,
        el('th', { scope: 'col' }, '추천'), el('th', { scope: 'col', class: 'num' }, '투찰률'),
        el('th', { scope: 'col', class: 'num' }, '투찰 금액'), el('th', { scope: 'col', class: 'num' }, '낙찰 가능성'))),
      el('tbody', null, picks.map((pick, index) => el('tr', null,
        el('td', { text: `${index + 1}안` }),
        el('td', { class: 'num', text: percent(pick.rate) }),
        el('td', { class: 'num amount' }, el('span', { text: wonExact(pick.amount) || '—' }),
          el('span', { class: 'sub', text: won(pick.amount) })),
        el('td', { class: 'num', text: isNumber(pick.chance) ? `${(Number(pick.chance) * 100).toFixed(1)}%` : '—' })))))
      : el('p', { class: 'muted', text: '추천 금액이 없어요.' }),
    rec.basis ? el('p', { class: 'small basis' }, el('span', { class: 'muted', text: '서비스의 추천 근거: ' }), rec.basis) : null,
    rec.generated ? el('p', { class: 'muted small', text: `계산 ${timeText(rec.generated)}` }) : null);
}
