// ---- Notice lists ----

// Each list keeps the rows it was given (`all`), the same rows in the chosen order (`sorted`) and those the
// filters let through (`view`). Only the rows of `view` near the screen are in the document: [start, end).
const Lists = (() => {
  Object.assign(State.state.lists, {
    upcoming: {
      name: 'upcoming', columns: 8, makeRow: upcomingRow, defaultSort: { key: 'open', dir: 'asc' },
      emptyAll: '개찰 예정인 공고가 없어요.', emptyFiltered: '조건에 맞는 공고가 없어요.',
    },
    results: {
      name: 'results', columns: 10, makeRow: resultRow, defaultSort: { key: 'open', dir: 'desc' },
      emptyAll: '개찰 결과가 없어요.', emptyFiltered: '조건에 맞는 결과가 없어요.',
    },
  });
  for (const list of Object.values(State.state.lists)) {
    Object.assign(list, {
      all: [], sorted: null, view: [], stale: true, start: 0, end: 0, rendered: new Map(), scrollY: 0, places: {},
      sort: { ...list.defaultSort }, topSpacer: null, bottomSpacer: null,
    });
  }

  const activeList = () => State.state.lists[State.state.tab];
  const listOfElement = (node) => {
    const table = node.closest('table.vlist');
    return table ? State.state.lists[table.id.replace(/-table$/, '')] : null;
  };
  const rowOfElement = (node) => {
    const list = listOfElement(node);
    const tr = node.closest('tr[data-index]');
    return list && tr ? list.view[Number(tr.dataset.index)] : null;
  };

  // Sort keys: a missing value sorts last in either direction.
  const compareText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);
  const textOrNull = (value) => (typeof value === 'string' && value.trim() ? value : null);
  const SORT_KEYS = {
    open: { value: (row) => textOrNull(row.open_dt), compare: compareText },
    deadline: { value: (row) => textOrNull(row.deadline), compare: compareText },
    // Hangul syllables are in dictionary order by code point, so a plain comparison sorts agencies as people expect.
    agency: { value: (row) => textOrNull(row.dminstt), compare: compareText },
    amount: { value: (row) => (Format.isNumber(row.bssamt) ? Number(row.bssamt) : null), compare: (a, b) => a - b },
  };

  function sortRows(rows, sort) {
    const key = SORT_KEYS[sort.key] || SORT_KEYS.open;
    const present = [];
    const missing = [];
    for (const row of rows) {
      const value = key.value(row);
      if (value === null) missing.push(row);
      else present.push({ value, row });
    }
    const sign = sort.dir === 'desc' ? -1 : 1;
    present.sort((a, b) => sign * key.compare(a.value, b.value));
    return present.map((entry) => entry.row).concat(missing);
  }

  // The filters as they apply to one list: 마감 임박 means something only where notices still have deadlines.
  function currentFilter(name = State.state.tab) {
    const text = State.$('filter-text').value.trim().toLowerCase();
    return {
      company: State.$('filter-company').value, mark: State.$('filter-mark').value, words: text ? text.split(/\s+/) : [],
      due: State.state.dueOnly && name === 'upcoming',
    };
  }

  // The filters in words, for a list they have emptied: "업체 ‘(주)한빛건설’, 검색 ‘도로’".
  function filterWords(filter) {
    const words = [];
    if (filter.company) words.push(`업체 ‘${Data.companyNames([filter.company])}’`);
    if (filter.mark !== 'all') words.push(`처리 여부 ‘${filter.mark === 'done' ? '처리함' : '처리 안 함'}’`);
    if (filter.due) words.push('마감 임박');
    if (filter.words.length) words.push(`검색 ‘${State.$('filter-text').value.trim()}’`);
    return words.join(', ');
  }

  function clearFilters() {
    State.state.wantedCompany = undefined;
    State.$('filter-company').value = '';
    State.$('filter-mark').value = 'all';
    State.$('filter-text').value = '';
    if (State.state.dueOnly) {
      State.state.dueOnly = false;
      State.$('filter-due').setAttribute('aria-pressed', 'false');
    }
    applyFilters();
    const list = activeList();
    if (list.view.length) focusListRow(list, 0, 'input[type="checkbox"]');
    else State.$('filter-text').focus();
  }

  const isFiltering = (filter) => !!(filter.company || filter.mark !== 'all' || filter.words.length || filter.due);

  // The lower-cased text a row is searched in, made once per row.
  function haystack(row) {
    const haystacks = State.state.haystacks;
    let hay = haystacks.get(row);
    if (hay === undefined) {
      hay = [row.name, row.dminstt, row.ntce_instt, row.bid_no, row.site_rgn, row.winner].filter(Boolean).join(' ').toLowerCase();
      haystacks.set(row, hay);
    }
    return hay;
  }

  function rowMatches(row, filter = currentFilter()) {
    if (filter.company && !(Array.isArray(row.eligible) && row.eligible.includes(filter.company))) return false;
    if (filter.mark === 'open' && row.marked) return false;
    if (filter.mark === 'done' && !row.marked) return false;
    if (filter.due && !Due.dueSoon(row)) return false;
    if (filter.words.length) {
      const hay = haystack(row);
      if (!filter.words.every((word) => hay.includes(word))) return false;
    }
    return true;
  }

  // The rows a list shows now, in order: what an export or a count should use.
  function visibleRows(name = State.state.tab) {
    const list = State.state.lists[name];
    refreshView(list);
    return list.view;
  }

  function refreshView(list) {
    if (!list.stale) return false;
    if (!list.sorted) list.sorted = sortRows(list.all, list.sort);
    const filter = currentFilter(list.name);
    list.view = isFiltering(filter) ? list.sorted.filter((row) => rowMatches(row, filter)) : list.sorted;
    list.stale = false;
    return true;
  }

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

  // A whole list in one message row (loading, failure, nothing to show).
  function showListMessage(list, text) {
    list.rendered = new Map();
    list.start = 0;
    list.end = 0;
    tableOf(list).setAttribute('aria-rowcount', '1');
    tableOf(list).tBodies[0].replaceChildren(State.el('tr', null, State.el('td', { colspan: list.columns, class: 'empty', text })));
  }

  // A list the filters have emptied names them and offers to clear them.
  function showFilteredEmpty(list) {
    showListMessage(list, '');
    const cell = tableOf(list).tBodies[0].querySelector('td.empty');
    const named = filterWords(currentFilter(list.name));
    cell.append(State.el('p', { class: 'filtered-empty', role: 'status' }, list.emptyFiltered,
      named ? ` 거른 조건: ${named}.` : '', ' ',
      State.el('button', { type: 'button', class: 'btn', onclick: clearFilters }, '조건 지우기')));
  }

  const tableOf = (list) => State.$(`${list.name}-table`);

  function spacerRow(list) {
    const row = State.el('tr', { class: 'spacer', 'aria-hidden': 'true' }, State.el('td', { colspan: list.columns }));
    row.hidden = true;
    return row;
  }

  function setSpacer(spacer, height) {
    spacer.hidden = height <= 0;
    spacer.firstChild.style.height = `${height}px`;
  }

  function buildRow(list, index) {
    const tr = list.makeRow(list.view[index]);
    tr.dataset.index = String(index);
    tr.setAttribute('aria-rowindex', String(index + 2));
    list.rendered.set(index, tr);
    return tr;
  }

  // The height the sticky header bar and the list's column heads cover at the top of the window.
  function coveredTop(list) {
    const table = tableOf(list);
    return document.querySelector('.topbar').offsetHeight + table.tHead.offsetHeight;
  }

  // Puts the rows near the screen into the document and takes out those far from it. With `reset`, the
  // list's rows changed (data, filters, order) and every row is built anew.
  function renderWindow(list, reset) {
    const table = tableOf(list);
    const body = table.tBodies[0];
    const total = list.view.length;
    table.setAttribute('aria-rowcount', String(total + 1));
    if (!total) {
      if (list.all.length) showFilteredEmpty(list);
      else showListMessage(list, list.emptyAll);
      table.setAttribute('aria-rowcount', '1');
      return;
    }
    if (reset || !list.topSpacer || list.topSpacer.parentNode !== body) {
      list.topSpacer = spacerRow(list);
      list.bottomSpacer = spacerRow(list);
      body.replaceChildren(list.topSpacer, list.bottomSpacer);
      list.rendered = new Map();
      list.start = 0;
      list.end = 0;
    }
    const height = State.state.rowHeight;
    if (State.$('view-main').hidden || State.$(`${list.name}-section`).hidden) {
      // Not on screen: the first rows stand ready; the window follows once the list is shown.
      if (!list.rendered.size) applyWindow(list, 0, Math.min(total, 2 * Math.ceil(window.innerHeight / height)));
      return;
    }
    const top = body.getBoundingClientRect().top;
    const covered = coveredTop(list);
    const screen = Math.max(10, Math.ceil(window.innerHeight / height));
    const first = Math.min(total, Math.max(0, Math.floor((covered - top) / height)));
    const last = Math.min(total, Math.max(first, Math.ceil((window.innerHeight - top) / height)));
    // Rendered rows reach half a screen past what is seen and are topped up once fewer than a quarter screen
    // remain, so most scroll frames change nothing. Every row in the document is laid out and painted again
    // whenever rows come or go, so the fewer there are, the cheaper each such frame.
    const overscan = Math.ceil(screen / 2);
    const margin = Math.floor(screen / 4);
    const enough = list.end > list.start && first >= list.start && last <= list.end &&
      (list.start === 0 || first - list.start >= margin) && (list.end === total || list.end - last >= margin);
    if (enough) return;
    const wantStart = Math.max(0, first - overscan);
    const wantEnd = Math.min(total, Math.max(last, first + 1) + overscan);
    let start = wantStart;
    let end = wantEnd;
    // While what is seen is drawn, the overscan grows a few rows a frame: new rows cost their layout, and
    // spread over frames they keep each frame short. A jump (the scroll bar, Home, a new list) draws at once.
    if (list.end > list.start && first >= list.start && last <= list.end) {
      if (wantStart < list.start) start = Math.max(wantStart, list.start - ROWS_PER_FRAME);
      if (wantEnd > list.end) end = Math.min(wantEnd, list.end + ROWS_PER_FRAME);
    }
    applyWindow(list, start, end);
    if (start !== wantStart || end !== wantEnd) scheduleWindow();
    measureRowHeight(list);
  }

  const ROWS_PER_FRAME = 8;

  function applyWindow(list, start, end) {
    let hadFocus = false;
    for (const [index, tr] of list.rendered) {
      if (index < start || index >= end) {
        hadFocus = hadFocus || tr.contains(document.activeElement);
        tr.remove();
        list.rendered.delete(index);
      }
    }
    // A focused row scrolled far away leaves the focus on its list rather than at the top of the page.
    if (hadFocus) tableOf(list).focus({ preventScroll: true });
    const keptStart = Math.max(start, list.start);
    const keptEnd = Math.min(end, list.end);
    const fragment = (from, to) => {
      const part = document.createDocumentFragment();
      for (let index = from; index < to; index += 1) part.append(buildRow(list, index));
      return part;
    };
    if (keptStart < keptEnd && list.rendered.size) {
      const above = fragment(start, keptStart);
      list.rendered.get(keptStart).before(above);
      list.bottomSpacer.before(fragment(keptEnd, end));
    } else {
      list.bottomSpacer.before(fragment(start, end));
    }
    list.start = start;
    list.end = end;
    setSpacer(list.topSpacer, start * State.state.rowHeight);
    setSpacer(list.bottomSpacer, (list.view.length - end) * State.state.rowHeight);
  }

  // Rows are meant to be exactly --row-height tall; fonts differ, so the first rows drawn have the last word.
  function measureRowHeight(list) {
    if (State.state.rowHeightMeasured) return;
    const tr = list.rendered.get(list.start);
    if (!tr) return;
    const measured = tr.getBoundingClientRect().height;
    if (!measured) return;
    State.state.rowHeightMeasured = true;
    if (Math.abs(measured - State.state.rowHeight) > 0.25) {
      State.state.rowHeight = measured;
      renderWindow(list, true);
    }
  }

  // While the list scrolls under a still pointer, every frame would move the hover to another row: its style
  // and a hit test for nothing the user asked for. The rows take no pointer until scrolling has paused.
  // A pointer that really moves (to click a row, say) gets them back at once.
  const HOVER_PAUSE_MS = 150;
  function releaseHover() {
    clearTimeout(State.state.hoverTimer);
    State.state.hoverTimer = 0;
    for (const list of Object.values(State.state.lists)) tableOf(list).classList.remove('scrolling');
  }

  function holdHover() {
    const table = tableOf(activeList());
    if (!table.classList.contains('scrolling')) table.classList.add('scrolling');
    clearTimeout(State.state.hoverTimer);
    State.state.hoverTimer = setTimeout(releaseHover, HOVER_PAUSE_MS);
  }

  function scheduleWindow() {
    if (State.state.windowFrame) return;
    State.state.windowFrame = requestAnimationFrame(() => {
      State.state.windowFrame = 0;
      if (State.state.data) renderWindow(activeList(), false);
    });
  }

  // Counts in one format everywhere: the tabs, the line above the list and the cards.
  function renderCounts() {
    State.$('upcoming-total').textContent = ` ${Format.count(State.state.lists.upcoming.all.length)}`;
    State.$('results-total').textContent = ` ${Format.count(State.state.lists.results.all.length)}`;
    const list = activeList();
    const shown = list.view.length;
    const total = list.all.length;
    State.$('list-count').textContent = shown === total ? `${Format.count(total)}건` : `${Format.count(total)}건 중 ${Format.count(shown)}건`;
  }

  // Opening times are local time texts that sort as they read, so "within 24 hours" is a comparison of texts.
  function localText(d) {
    return `${d.getFullYear()}-${Time.pad(d.getMonth() + 1)}-${Time.pad(d.getDate())} ${Time.hhmm(d)}:${Time.pad(d.getSeconds())}`;
  }

  function renderCards() {
    const now = new Date();
    const from = localText(now);
    const until = localText(new Date(now.getTime() + 86400000));
    let soon = 0;
    for (const row of State.state.lists.upcoming.all) {
      const open = row.open_dt;
      if (typeof open === 'string' && open >= from && open <= until && Time.parseLocal(open)) soon += 1;
    }
    const won = State.state.lists.results.all.filter(Data.ourCompanyWon).length;
    Dashboard.renderSummary({ upcoming: State.state.lists.upcoming.all.length, soon, results: State.state.lists.results.all.length, won }, false);
  }

  // After new data, other filters or another order: every row of the active list is laid out anew.
  function showLists() {
    const list = activeList();
    refreshView(list);
    renderCounts();
    renderSortHeads(list);
    const focus = focusedListControl();
    renderWindow(list, true);
    if (State.state.flashKey) revealRow(State.state.flashKey);
    else if (focus) restoreListFocus(focus);
  }

  function renderLists() {
    const data = State.state.data;
    if (!data) return;
    const showResults = !(data.prefs && data.prefs.show_results === false);
    State.state.lists.upcoming.all = Array.isArray(data.upcoming) ? data.upcoming : [];
    State.state.lists.results.all = showResults && Array.isArray(data.results) ? data.results : [];
    // One number of decimals per column over the whole list, so that filtering never shifts them.
    const placesOver = (rows, name) => Format.columnPlaces(rows.map((row) => row[name]));
    State.state.lists.upcoming.places = { lwlt_rate: placesOver(State.state.lists.upcoming.all, 'lwlt_rate') };
    State.state.lists.results.places = { real_rate: placesOver(State.state.lists.results.all, 'real_rate'), win_rate: placesOver(State.state.lists.results.all, 'win_rate') };
    State.state.rowsByKey = null;
    for (const list of Object.values(State.state.lists)) {
      list.sorted = null;
      list.stale = true;
    }
    State.$('tab-results').hidden = !showResults;
    if (!showResults && State.state.tab === 'results') selectTab('upcoming', false);
    renderCards();
    showLists();
    Due.renderDueCount();
    if (Print.printing()) Print.renderPrintDay();
    if (window.requestIdleCallback) requestIdleCallback(() => Dashboard.rowsWithKey(''));
  }

  // Filters apply to the data: the first keystroke after a pause at once, then once typing pauses.
  const FILTER_PAUSE_MS = 150;
  function applyFilters() {
    for (const list of Object.values(State.state.lists)) list.stale = true;
    if (State.state.data) {
      const list = activeList();
      const rect = tableOf(list).getBoundingClientRect();
      // A new set of rows starts at its first row.
      if (rect.top < document.querySelector('.topbar').offsetHeight) scrollListToTop();
      showLists();
    }
    saveListState();
  }

  function onFilterInput() {
    const now = performance.now();
    clearTimeout(State.state.filterTimer);
    if (now - (State.state.lastFilterAt || 0) > FILTER_PAUSE_MS) {
      State.state.lastFilterAt = now;
      applyFilters();
      return;
    }
    State.state.lastFilterAt = now;
    State.state.filterTimer = setTimeout(applyFilters, FILTER_PAUSE_MS);
  }

  // Scrolls back so that the tabs sit right under the header bar.
  function scrollListToTop() {
    const head = document.querySelector('.list-section');
    const y = head.getBoundingClientRect().top + window.scrollY - document.querySelector('.topbar').offsetHeight;
    if (window.scrollY > y) window.scrollTo(0, Math.max(0, y));
  }

  // ---- Sorting, tabs and what the browser remembers ----

  function renderSortHeads(list) {
    for (const th of tableOf(list).tHead.querySelectorAll('th[data-sort]')) {
      let button = th.querySelector('button.sort');
      if (!button) {
        const label = th.textContent;
        button = State.el('button', { type: 'button', class: 'sort', 'data-sort': th.dataset.sort },
          label, State.el('span', { class: 'arrow', 'aria-hidden': 'true' }));
        th.replaceChildren(button);
      }
      const active = list.sort.key === th.dataset.sort;
      if (active) th.setAttribute('aria-sort', list.sort.dir === 'desc' ? 'descending' : 'ascending');
      else th.removeAttribute('aria-sort');
      button.lastChild.textContent = active ? (list.sort.dir === 'desc' ? '▼' : '▲') : '';
    }
  }

  function sortBy(list, key) {
    if (!SORT_KEYS[key]) return;
    list.sort = list.sort.key === key ? { key, dir: list.sort.dir === 'asc' ? 'desc' : 'asc' } : { key, dir: 'asc' };
    list.sorted = null;
    list.stale = true;
    saveListState();
    showLists();
  }

  function selectTab(name, focus) {
    if (!State.state.lists[name]) name = 'upcoming';
    if (name === 'results' && State.$('tab-results').hidden) name = 'upcoming';
    const before = State.state.tab;
    if (before !== name) State.state.lists[before].scrollY = window.scrollY;
    State.state.tab = name;
    for (const tab of document.querySelectorAll('.tabs [role="tab"]')) {
      const selected = tab.dataset.tab === name;
      tab.setAttribute('aria-selected', selected ? 'true' : 'false');
      tab.tabIndex = selected ? 0 : -1;
      if (selected && focus) tab.focus();
    }
    for (const other of Object.keys(State.state.lists)) State.$(`${other}-section`).hidden = other !== name;
    Due.renderDueButton();
    if (before !== name) {
      if (State.state.data) showLists();
      window.scrollTo(0, Math.min(State.state.lists[name].scrollY, window.scrollY));
      saveListState();
    }
  }

  function onTabKeydown(event) {
    const tabs = [...document.querySelectorAll('.tabs [role="tab"]')].filter((tab) => !tab.hidden);
    const at = tabs.indexOf(event.target);
    if (at < 0) return;
    let next = null;
    if (event.key === 'ArrowRight') next = tabs[(at + 1) % tabs.length];
    else if (event.key === 'ArrowLeft') next = tabs[(at - 1 + tabs.length) % tabs.length];
    else if (event.key === 'Home') next = tabs[0];
    else if (event.key === 'End') next = tabs[tabs.length - 1];
    if (!next) return;
    event.preventDefault();
    selectTab(next.dataset.tab, true);
  }

  function saveListState() {
    const saved = {
      tab: State.state.tab,
      sort: { upcoming: State.state.lists.upcoming.sort, results: State.state.lists.results.sort },
      company: State.state.wantedCompany !== undefined ? State.state.wantedCompany : State.$('filter-company').value,
      mark: State.$('filter-mark').value,
      text: State.$('filter-text').value,
    };
    State.writeStored(State.STORED.lists, saved);
  }

  function restoreListState() {
    const saved = State.readStored(State.STORED.lists, null);
    if (!saved || typeof saved !== 'object') return;
    for (const list of Object.values(State.state.lists)) {
      const sort = saved.sort && saved.sort[list.name];
      if (sort && SORT_KEYS[sort.key] && (sort.dir === 'asc' || sort.dir === 'desc')) list.sort = { key: sort.key, dir: sort.dir };
    }
    if (['all', 'open', 'done'].includes(saved.mark)) State.$('filter-mark').value = saved.mark;
    if (typeof saved.text === 'string') State.$('filter-text').value = saved.text;
    // The company list arrives with the data; the choice waits for it.
    if (typeof saved.company === 'string' && saved.company) State.state.wantedCompany = saved.company;
    if (saved.tab === 'results') selectTab('results', false);
  }

  // ---- Keyboard and focus in the lists ----

  function focusedListControl() {
    const active = document.activeElement;
    if (!active || !active.closest) return null;
    const tr = active.closest('table.vlist tr[data-key]');
    if (!tr) return null;
    return {
      key: tr.dataset.key, index: Number(tr.dataset.index),
      selector: active.matches('input') ? 'input[type="checkbox"]' : '.linkish',
    };
  }

  // The focus stays on its row; when the row has left the list, on the row that took its place.
  function restoreListFocus(focus) {
    const list = activeList();
    for (const tr of list.rendered.values()) {
      if (tr.dataset.key === focus.key) {
        const control = tr.querySelector(focus.selector);
        if (control) control.focus({ preventScroll: true });
        return;
      }
    }
    if (!list.view.length) return;
    const at = list.view.findIndex((row) => Data.rowKey(row) === focus.key);
    focusListRow(list, at >= 0 ? at : Math.min(focus.index, list.view.length - 1), focus.selector);
  }

  // Brings row `index` of the list into view (under the sticky heads) and returns its element.
  function scrollRowIntoView(list, index, block = 'nearest') {
    const body = tableOf(list).tBodies[0];
    const covered = coveredTop(list);
    const rowTop = body.getBoundingClientRect().top + index * State.state.rowHeight;
    const rowBottom = rowTop + State.state.rowHeight;
    if (block === 'center') window.scrollBy(0, rowTop - (covered + window.innerHeight) / 2);
    else if (rowTop < covered) window.scrollBy(0, rowTop - covered);
    else if (rowBottom > window.innerHeight) window.scrollBy(0, rowBottom - window.innerHeight);
    renderWindow(list, false);
    return list.rendered.get(index) || null;
  }

  function focusListRow(list, index, selector) {
    if (index < 0 || index >= list.view.length) return;
    const tr = scrollRowIntoView(list, index);
    const control = tr && tr.querySelector(selector);
    if (control) control.focus({ preventScroll: true });
  }

  function revealRow(key) {
    const list = State.state.lists.upcoming.view.some((row) => Data.rowKey(row) === key) ? State.state.lists.upcoming : null;
    if (!list) return;
    if (State.state.tab !== list.name) selectTab(list.name, false);
    scrollRowIntoView(list, list.view.findIndex((row) => Data.rowKey(row) === key), 'center');
  }

  function onListKeydown(event) {
    const target = event.target;
    const list = listOfElement(target);
    const tr = target.closest('tr[data-index]');
    if (!list || !tr) return;
    const isBox = target.matches('input[type="checkbox"]');
    // Enter toggles a mark as Space does.
    if (event.key === 'Enter' && isBox) {
      event.preventDefault();
      target.click();
      return;
    }
    if (!isBox && !target.matches('.linkish')) return;
    // Inside a row the arrows move between its check box and its name.
    if (event.key === 'ArrowRight' || event.key === 'ArrowLeft') {
      const other = tr.querySelector(event.key === 'ArrowRight' ? '.linkish' : 'input[type="checkbox"]');
      if (other && other !== target) {
        event.preventDefault();
        other.focus();
      }
      return;
    }
    if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
    event.preventDefault();
    const index = Number(tr.dataset.index) + (event.key === 'ArrowDown' ? 1 : -1);
    focusListRow(list, index, isBox ? 'input[type="checkbox"]' : '.linkish');
  }

  function wireLists() {
    for (const list of Object.values(State.state.lists)) {
      const table = tableOf(list);
      table.tBodies[0].addEventListener('change', (event) => {
        if (!event.target.matches('input[type="checkbox"]')) return;
        const row = rowOfElement(event.target);
        if (row) Dashboard.setMark(row, event.target.checked);
      });
      table.tBodies[0].addEventListener('click', (event) => {
        const button = event.target.closest('.linkish');
        const row = button && rowOfElement(button);
        if (row) Detail.openDetail(row.bid_no, row.bid_ord);
      });
      table.tBodies[0].addEventListener('keydown', onListKeydown);
      table.tHead.addEventListener('click', (event) => {
        const button = event.target.closest('button.sort');
        if (button) sortBy(list, button.dataset.sort);
      });
      renderSortHeads(list);
    }
    for (const tab of document.querySelectorAll('.tabs [role="tab"]')) {
      tab.addEventListener('click', () => selectTab(tab.dataset.tab, false));
      tab.addEventListener('keydown', onTabKeydown);
    }
    window.addEventListener('scroll', () => { scheduleWindow(); holdHover(); }, { passive: true });
    window.addEventListener('pointermove', (event) => {
      if ((event.movementX || event.movementY) && State.state.hoverTimer) releaseHover();
    }, { passive: true });
    window.addEventListener('resize', () => {
      document.documentElement.style.setProperty('--topbar-height', `${document.querySelector('.topbar').offsetHeight}px`);
      scheduleWindow();
    });
    document.documentElement.style.setProperty('--topbar-height', `${document.querySelector('.topbar').offsetHeight}px`);
  }

  return { activeList, listOfElement, sortRows, currentFilter, isFiltering, rowMatches, visibleRows, refreshView, nameCell, deadlineFact, showDeadline, showListMessage, scheduleWindow, showLists, renderLists, applyFilters, onFilterInput, restoreListState, scrollRowIntoView, focusListRow, wireLists };
})();
