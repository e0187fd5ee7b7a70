// ---- Notice detail ----

const Detail = (() => {
  function fact(label, value, exact) {
    return State.el('div', null, State.el('dt', { text: label }),
      State.el('dd', { title: exact || null, text: value === null || value === undefined || value === '' ? '—' : value }));
  }

  function rangeText(notice) {
    // A hand-entered notice's prearng only says where it came from; its numbers say the range.
    if (Data.isManual(notice) && Format.isNumber(notice.rng_end) && Number(notice.rng_end) > 0) return `±${Format.percent(notice.rng_end)}`;
    if (notice.prearng) return notice.prearng;
    if (Format.isNumber(notice.rng_bgn) && Format.isNumber(notice.rng_end)) return `${Format.percent(notice.rng_bgn)} ~ ${Format.percent(notice.rng_end)}`;
    return '—';
  }

  function openDialog(dialog) {
    if (!dialog.open) {
      State.state.lastFocus = document.activeElement;
      dialog.showModal();
    }
  }

  function closeDetail() {
    const dialog = State.$('detail');
    if (dialog.open) dialog.close();
  }

  // Back from the detail, the focus returns to where it was: in a list, to the notice's row (drawn anew if it
  // scrolled out of the window meanwhile), brought out from under the sticky heads. The browser may have put
  // the focus back in the row already, and the user may have moved on inside it: that focus stays.
  function returnFromDetail(key) {
    const before = State.state.lastFocus;
    const fromList = !before || !before.isConnected || Lists.listOfElement(before);
    const list = Lists.activeList();
    const at = fromList && key && !State.$('view-main').hidden ? list.view.findIndex((row) => Data.rowKey(row) === key) : -1;
    if (at < 0) {
      if (before && before.isConnected) before.focus();
      return;
    }
    const active = document.activeElement;
    const focusedRow = active && active.closest ? active.closest('table.vlist tr[data-key]') : null;
    if (focusedRow && focusedRow.dataset.key === key) ListWindow.scrollRowIntoView(list, at);
    else ListTabs.focusListRow(list, at, before && before.matches('input') ? 'input[type="checkbox"]' : '.linkish');
  }

  async function openDetail(bidNo, bidOrd) {
    State.state.detailKey = `${bidNo}|${bidOrd}`;
    State.state.detail = null;
    State.state.detailRec = {};
    State.$('detail-chips').replaceChildren();
    State.$('detail-title').textContent = '공고를 불러오는 중이에요…';
    State.$('detail-sub').textContent = `${bidNo}-${bidOrd}`;
    State.$('detail-body').replaceChildren(State.el('p', { class: 'muted', role: 'status', text: '잠시만 기다려 주세요.' }));
    State.$('detail-foot').replaceChildren();
    openDialog(State.$('detail'));
    State.$('detail-close').focus();
    const key = State.state.detailKey;
    try {
      const detail = await State.whenSlow(State.api(`/api/notice?no=${encodeURIComponent(bidNo)}&ord=${encodeURIComponent(bidOrd)}`), () => {
        if (!State.$('detail').open || State.state.detail || State.state.detailKey !== key) return;
        State.$('detail-body').replaceChildren(State.el('p', { class: 'waiting', role: 'status' }, State.el('strong', { text: `${State.WAITING_TEXT}.` }), ' ',
          '답이 오면 바로 보여 드려요. 기다리기 어려우면 [닫기]로 닫고 목록에서 다시 열어 주세요.'));
      });
      if (!State.$('detail').open) return;
      State.state.detail = detail;
      renderDetail();
      loadRecommendation(1);
    } catch (error) {
      if (!State.$('detail').open) return;
      // Out of the service's reach, the list still knows the notice's main facts.
      const row = error.status === 503 ? Dashboard.rowsWithKey(`${bidNo}|${bidOrd}`)[0] : null;
      if (row) {
        State.state.detail = { notice: { ...row }, bids: [], prepar: [], agency: {}, unreachable: error };
        renderDetail();
        loadRecommendation(1);
        return;
      }
      State.$('detail-title').textContent = '공고를 열지 못했어요';
      State.$('detail-body').replaceChildren(State.el('p', { class: 'inline-error', role: 'alert' }, ...State.errorNodes(error)));
    }
  }

  // A box that scrolls on its own must be reachable by keyboard (Tab, then the arrows) and say what it holds.
  function scrollBox(label) {
    return { class: 'scroll', tabindex: '0', role: 'region', 'aria-label': label };
  }

  function renderDetail() {
    const { notice, unreachable } = State.state.detail;
    const manual = Data.isManual(notice);
    const opened = Format.isNumber(notice.plnprc) || !!notice.winner;
    renderDetailHead(notice, manual, opened);
    const body = [];
    if (unreachable) body.push(unreachableNote(unreachable));
    body.push(noticeFacts(notice));
    if (opened) body.push(resultBlock(notice));
    if (notice.briefing) {
      body.push(State.el('div', { class: 'block' }, State.el('h3', { text: '요약' }), State.el('p', { text: notice.briefing })));
    }
    body.push(recommendationBlock());
    body.push(...bidBlocks(notice, manual, unreachable));
    if (!unreachable) body.push(agencyBlock(notice, manual));
    State.$('detail-body').replaceChildren(...body);
    drawAgencyChart(null);
    renderDetailFoot();
  }

  // The chips, the title and the line under it.
  function renderDetailHead(notice, manual, opened) {
    const chips = [];
    chips.push(State.el('span', { class: `chip ${manual ? 'manual' : 'service'}` }, manual ? '직접 입력' : (notice.src || '서비스')), ' ');
    if (opened) chips.push(State.el('span', { class: 'chip done' }, '개찰 완료'), ' ');
    if (notice.winner && Data.ourCompanyWon(notice)) chips.push(State.el('span', { class: 'chip won' }, '우리 회사 낙찰'));
    State.$('detail-chips').replaceChildren(...chips);
    State.$('detail-title').textContent = notice.name || '(공고명 없음)';
    const openDate = Time.parseLocal(notice.open_dt);
    State.$('detail-sub').textContent = `${notice.bid_no}-${notice.bid_ord}` +
      (openDate ? ` · 개찰 ${Time.dateText(openDate)} (${Time.shortUntil(openDate)})` : '');
  }

  function unreachableNote(unreachable) {
    return State.el('div', { class: 'banner offline list-note', role: 'status' }, State.el('div', { class: 'grow' },
      State.el('strong', { text: '서비스에 연결할 수 없어 목록에 있는 정보만 보여 드려요.' }),
      State.el('span', { text: '투찰 내역, 복수 예비가격, 기관 통계와 새 추천은 서비스에 다시 연결되면 볼 수 있어요.' }),
      State.errorNodes(unreachable)[1]));
  }

  function noticeFacts(notice) {
    return State.el('dl', { class: 'facts' },
      fact('수요기관', notice.dminstt),
      fact('공고기관', notice.ntce_instt),
      fact('공고일', notice.notice_dt ? Time.timeText(notice.notice_dt) : ''),
      fact('개찰 일시', notice.open_dt ? Time.timeText(notice.open_dt) : ''),
      fact('입찰 마감', notice.deadline ? ListCells.deadlineFact(notice) : ''),
      fact('기초금액', Format.won(notice.bssamt), Format.wonExact(notice.bssamt)),
      fact('추정가격', Format.won(notice.presmpt_prce), Format.wonExact(notice.presmpt_prce)),
      fact('낙찰하한율', Format.percent(notice.lwlt_rate)),
      fact('하한 금액', Format.won(notice.floor), Format.wonExact(notice.floor)),
      fact('예비가격 범위', rangeText(notice)),
      fact('A값', Format.isNumber(notice.a_value) && Number(notice.a_value) !== 0 ? Format.won(notice.a_value) : (notice.a_yn === 'Y' ? '있음' : '없음')),
      fact('지역 제한', notice.regions),
      fact('현장 지역', notice.site_rgn),
      fact('필요 면허', Array.isArray(notice.licenses) && notice.licenses.length ? notice.licenses.join(', ') : ''),
      fact('계약 방법', notice.cntrct_method),
      fact('참가 가능 업체', Data.companyNames(notice.eligible)));
  }

  function resultBlock(notice) {
    return State.el('div', { class: 'block' }, State.el('h3', { text: '개찰 결과' }), State.el('dl', { class: 'facts' },
      fact('예정가격', Format.won(notice.plnprc), Format.wonExact(notice.plnprc)),
      fact('사정률', Format.percent(notice.real_rate)),
      fact('낙찰 업체', notice.winner),
      fact('낙찰 금액', Format.won(notice.win_amount), Format.wonExact(notice.win_amount)),
      fact('낙찰률', Format.percent(notice.win_rate)),
      fact('참가 업체 수', Format.isNumber(notice.n_bidders) ? `${Format.count(notice.n_bidders)}곳` : '')));
  }

  // Filled by loadRecommendation once the service answers.
  function recommendationBlock() {
    return State.el('div', { class: 'block' },
      State.el('h3', null, '투찰 추천 ',
        State.el('span', { class: 'seg', role: 'group', 'aria-label': '추천 금액 개수' },
          State.el('button', { type: 'button', 'data-k': '1', 'aria-pressed': 'true', onclick: () => loadRecommendation(1) }, '1개'),
          State.el('button', { type: 'button', 'data-k': '2', 'aria-pressed': 'false', onclick: () => loadRecommendation(2) }, '2개'))),
      State.el('div', { class: 'rec', id: 'rec-box', 'aria-live': 'polite' }, State.el('p', { class: 'muted', text: '추천을 계산하는 중이에요…' })),
      State.el('div', { id: 'agency-chart' }));
  }

  // The bids and the preliminary prices of an opened notice: pictures first, then their tables.
  function bidBlocks(notice, manual, unreachable) {
    const bids = Array.isArray(State.state.detail.bids) ? State.state.detail.bids : [];
    const prepar = Array.isArray(State.state.detail.prepar) ? State.state.detail.prepar : [];
    if (!bids.length && !prepar.length) {
      return !manual && !unreachable ? [State.el('p', { class: 'muted block', text: '개찰 전이라 투찰 내역과 복수 예비가격은 아직 없어요.' })] : [];
    }
    // The pictures stand above the tables they draw, in the same two columns.
    return [
      State.el('div', { class: 'block two' },
        Charts.node(Charts.bidRates({ bids, lowestRate: notice.lwlt_rate, ownNames: [...Data.companyLookup().names], bidders: notice.n_bidders })) || State.el('div'),
        Charts.node(Charts.preliminaryPrices({ prepar, planned: notice.plnprc, base: notice.bssamt })) || State.el('div')),
      State.el('div', { class: 'block two' },
        State.el('div', null, State.el('h3', { text: `투찰 업체 (${Charts.drawnBids(bids.length, notice.n_bidders).short})` }),
          bids.length ? bidsTable(bids) : State.el('p', { class: 'muted', text: '투찰 내역이 없어요.' })),
        State.el('div', null, State.el('h3', { text: '복수 예비가격' }),
          prepar.length ? preparTable(prepar) : State.el('p', { class: 'muted', text: '개찰 전이라 아직 없어요.' }))),
    ];
  }

  function bidsTable(bids) {
    const places = Format.columnPlaces(bids.map((bid) => bid.rate));
    return State.el('div', scrollBox('투찰 업체 목록'), State.el('table', null,
      State.el('thead', null, State.el('tr', null,
        State.el('th', { scope: 'col', class: 'num' }, '순위'), State.el('th', { scope: 'col' }, '업체'),
        State.el('th', { scope: 'col', class: 'num' }, '투찰 금액'), State.el('th', { scope: 'col', class: 'num' }, '투찰률'))),
      State.el('tbody', null, bids.map((bid) => State.el('tr', null,
        State.el('td', { class: 'num', text: Format.count(bid.rank) }),
        State.el('td', { text: bid.company || '—' }),
        State.el('td', { class: 'num', title: Format.wonExact(bid.amount) || null, text: Format.won(bid.amount) }),
        State.el('td', { class: 'num', text: Format.fixedPercent(bid.rate, places) }))))));
  }

  function preparTable(prepar) {
    return State.el('div', scrollBox('복수 예비가격 목록'), State.el('table', null,
      State.el('thead', null, State.el('tr', null,
        State.el('th', { scope: 'col', class: 'num' }, '번호'), State.el('th', { scope: 'col', class: 'num' }, '금액'),
        State.el('th', { scope: 'col' }, '추첨'))),
      State.el('tbody', null, prepar.map((p) => State.el('tr', null,
        State.el('td', { class: 'num', text: Format.count(p.no) }),
        State.el('td', { class: 'num', title: Format.wonExact(p.amount) || null, text: Format.won(p.amount) }),
        State.el('td', null, p.picked ? State.el('span', { class: 'chip won' }, '추첨됨') : ''))))));
  }

  // The agency's record: its figures and its recent openings (the picture is drawn by drawAgencyChart).
  function agencyBlock(notice, manual) {
    const agency = State.state.detail.agency || {};
    const recent = Array.isArray(agency.recent) ? agency.recent : [];
    const block = State.el('div', { class: 'block' }, State.el('h3', { text: agency.name || notice.dminstt ? `기관 통계: ${agency.name || notice.dminstt}` : '기관 통계' }));
    if (manual) {
      // Its detail is made on this machine; the agency's record is not asked for, so its absence says nothing.
      block.append(State.el('p', { class: 'muted', text: '직접 입력한 공고는 이 기관의 지난 개찰 기록을 서비스에서 받아 오지 않아요. 위 추천의 근거 문장은 서비스가 추천을 계산하며 보낸 그대로예요.' }));
    } else if (Format.isNumber(agency.n) && Number(agency.n) > 0) {
      block.append(State.el('dl', { class: 'facts' },
        fact('최근 개찰', `${Format.count(agency.n)}건`),
        fact('평균 사정률', Format.percent(agency.mean)),
        fact('최저 사정률', Format.percent(agency.min)),
        fact('최고 사정률', Format.percent(agency.max))));
    } else {
      block.append(State.el('p', { class: 'muted', text: '이 기관의 지난 개찰 기록이 없어요.' }));
    }
    if (!recent.length) return block;
    const places = Format.columnPlaces(recent.map((r) => r.real_rate));
    block.append(State.el('div', { ...scrollBox('이 기관의 최근 개찰'), class: 'scroll block' }, State.el('table', null,
      State.el('caption', { class: 'sr-only', text: '이 기관의 최근 개찰' }),
      State.el('thead', null, State.el('tr', null,
        State.el('th', { scope: 'col' }, '개찰일'), State.el('th', { scope: 'col' }, '공고명'), State.el('th', { scope: 'col', class: 'num' }, '사정률'))),
      State.el('tbody', null, recent.map((r) => State.el('tr', null,
        State.el('td', { class: 'when', text: Time.timeText(r.open_dt, false) }),
        State.el('td', { text: r.name || r.bid_no || '—' }),
        State.el('td', { class: 'num', text: Format.fixedPercent(r.real_rate, places) })))))));
    return block;
  }

  // The agency's 사정률 with the notice's own and the shown recommendation's picks on one axis.
  function drawAgencyChart(rec) {
    const slot = State.$('agency-chart');
    if (!slot || !State.state.detail) return;
    const { notice, agency } = State.state.detail;
    const figure = Charts.node(Charts.agencyRates({ agency: agency || {}, own: notice.real_rate, rec, aValue: notice.a_value, unfetched: Data.isManual(notice) }));
    slot.replaceChildren(...(figure ? [figure] : []));
  }

  function renderDetailFoot() {
    if (!State.state.detail) return;
    const { notice } = State.state.detail;
    const manual = Data.isManual(notice);
    const done = !!notice.marked;
    const items = [
      State.el('button', {
        type: 'button', class: done ? 'btn' : 'btn primary', 'aria-pressed': done ? 'true' : 'false',
        onclick: () => setMarkFromDetail(!done),
      }, done ? '처리함 ✓ (풀기)' : '처리함으로 표시'),
    ];
    const url = Time.safeUrl(notice.detail_url);
    if (url) items.push(Time.externalLink(url, '공고 원문 열기 ↗'));
    if (manual) {
      items.push(State.el('button', { type: 'button', class: 'btn', onclick: () => Manual.editManual(notice) }, '수정'));
      items.push(State.el('button', { type: 'button', class: 'btn danger', onclick: () => Manual.deleteManual(notice) }, '지우기'));
    }
    items.push(State.el('span', { class: 'spacer' }));
    items.push(State.el('button', { type: 'button', class: 'btn', onclick: closeDetail }, '닫기'));
    State.$('detail-foot').replaceChildren(...items);
  }

  function setMarkFromDetail(done) {
    const notice = State.state.detail.notice;
    const row = Dashboard.rowsWithKey(Data.rowKey(notice))[0] || notice;
    Dashboard.setMark(row, done);
  }

  async function loadRecommendation(k) {
    if (!State.state.detail) return;
    const { notice } = State.state.detail;
    for (const button of document.querySelectorAll('#detail .seg button')) {
      button.setAttribute('aria-pressed', button.dataset.k === String(k) ? 'true' : 'false');
    }
    const box = State.$('rec-box');
    if (!box) return;
    const key = Data.rowKey(notice);
    if (!State.state.detailRec[k]) {
      box.replaceChildren(State.el('p', { class: 'muted', text: '추천을 계산하는 중이에요…' }));
      drawAgencyChart(null);
      State.state.detailRec[k] = State.whenSlow(State.api(`/api/recommend?no=${encodeURIComponent(notice.bid_no)}&ord=${encodeURIComponent(notice.bid_ord)}&k=${k}`), () => {
        const pressed = document.querySelector('#detail .seg button[aria-pressed="true"]');
        if (!State.state.detail || Data.rowKey(State.state.detail.notice) !== key || !pressed || pressed.dataset.k !== String(k) || !State.$('rec-box')) return;
        State.$('rec-box').replaceChildren(State.el('p', { class: 'waiting' }, State.el('strong', { text: `${State.WAITING_TEXT}.` }), ' ',
          '추천이 오면 여기에 보여 드려요. 그동안 아래 정보는 그대로 볼 수 있어요.'));
      }).then((rec) => ({ rec }), (error) => ({ error }));
    }
    const outcome = await State.state.detailRec[k];
    // The user may have switched notices or k while this was on its way.
    if (!State.state.detail || Data.rowKey(State.state.detail.notice) !== key) return;
    const pressed = document.querySelector('#detail .seg button[aria-pressed="true"]');
    if (!pressed || pressed.dataset.k !== String(k)) return;
    if (outcome.error) {
      box.replaceChildren(State.el('p', { class: 'inline-error' }, ...State.errorNodes(outcome.error)));
      drawAgencyChart(null);
      return;
    }
    Exports.rememberRecommendation(key, outcome.rec);
    renderRecommendation(box, outcome.rec);
    drawAgencyChart(outcome.rec);
  }

  function renderRecommendation(box, rec) {
    const picks = Array.isArray(rec.picks) ? rec.picks : [];
    box.replaceChildren(
      State.el('p', { class: 'expected' }, '예상 사정률 ', State.el('b', { text: Format.percent(rec.expected_rate) }),
        State.el('span', { class: 'muted small' }, ` · 기초금액 ${Format.won(rec.base)} · 하한율 ${Format.percent(rec.lwlt)}`)),
      picks.length ? State.el('table', { class: 'picks' },
        State.el('thead', null, State.el('tr', null,
          State.el('th', { scope: 'col' }, '추천'), State.el('th', { scope: 'col', class: 'num' }, '투찰률'),
          State.el('th', { scope: 'col', class: 'num' }, '투찰 금액'), State.el('th', { scope: 'col', class: 'num' }, '낙찰 가능성'))),
        State.el('tbody', null, picks.map((pick, index) => State.el('tr', null,
          State.el('td', { text: `${index + 1}안` }),
          State.el('td', { class: 'num', text: Format.percent(pick.rate) }),
          State.el('td', { class: 'num amount' }, State.el('span', { text: Format.wonExact(pick.amount) || '—' }),
            State.el('span', { class: 'sub', text: Format.won(pick.amount) })),
          State.el('td', { class: 'num', text: Format.isNumber(pick.chance) ? `${(Number(pick.chance) * 100).toFixed(1)}%` : '—' })))))
        : State.el('p', { class: 'muted', text: '추천 금액이 없어요.' }),
      rec.basis ? State.el('p', { class: 'small basis' }, State.el('span', { class: 'muted', text: '서비스의 추천 근거: ' }), rec.basis) : null,
      rec.generated ? State.el('p', { class: 'muted small', text: `계산 ${Time.timeText(rec.generated)}` }) : null);
  }

  return { openDialog, closeDetail, returnFromDetail, openDetail, renderDetailFoot };
})();
