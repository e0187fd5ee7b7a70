// ---- Notice lists: what each list holds, and showing them ----

// Each list keeps the rows it was given (`all`), the same rows in the chosen order (`sorted`) and those the
// filters let through (`view`). Only the rows of `view` near the screen are in the document: [start, end).
const Lists = (() => {
  Object.assign(State.state.lists, {
    upcoming: {
      name: 'upcoming', columns: 8, makeRow: ListCells.upcomingRow, defaultSort: { key: 'open', dir: 'asc' },
      emptyAll: '개찰 예정인 공고가 없어요.', emptyFiltered: '조건에 맞는 공고가 없어요.',
    },
    results: {
      name: 'results', columns: 10, makeRow: ListCells.resultRow, defaultSort: { key: 'open', dir: 'desc' },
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
    ListFilters.refreshView(list);
    renderCounts();
    ListTabs.renderSortHeads(list);
    const focus = ListTabs.focusedListControl();
    ListWindow.renderWindow(list, true);
    if (State.state.flashKey) ListTabs.revealRow(State.state.flashKey);
    else if (focus) ListTabs.restoreListFocus(focus);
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
    if (!showResults && State.state.tab === 'results') ListTabs.selectTab('upcoming', false);
    renderCards();
    showLists();
    Due.renderDueCount();
    if (Print.printing()) Print.renderPrintDay();
    if (window.requestIdleCallback) requestIdleCallback(() => Dashboard.rowsWithKey(''));
  }

  function wireLists() {
    for (const list of Object.values(State.state.lists)) {
      const table = ListWindow.tableOf(list);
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
      table.tBodies[0].addEventListener('keydown', ListTabs.onListKeydown);
      table.tHead.addEventListener('click', (event) => {
        const button = event.target.closest('button.sort');
        if (button) ListTabs.sortBy(list, button.dataset.sort);
      });
      ListTabs.renderSortHeads(list);
    }
    for (const tab of document.querySelectorAll('.tabs [role="tab"]')) {
      tab.addEventListener('click', () => ListTabs.selectTab(tab.dataset.tab, false));
      tab.addEventListener('keydown', ListTabs.onTabKeydown);
    }
    window.addEventListener('scroll', () => { ListWindow.scheduleWindow(); ListWindow.holdHover(); }, { passive: true });
    window.addEventListener('pointermove', (event) => {
      if ((event.movementX || event.movementY) && State.state.hoverTimer) ListWindow.releaseHover();
    }, { passive: true });
    window.addEventListener('resize', () => {
      document.documentElement.style.setProperty('--topbar-height', `${document.querySelector('.topbar').offsetHeight}px`);
      ListWindow.scheduleWindow();
    });
    document.documentElement.style.setProperty('--topbar-height', `${document.querySelector('.topbar').offsetHeight}px`);
  }

  return { activeList, listOfElement, showLists, renderLists, wireLists };
})();
