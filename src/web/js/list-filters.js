// Sorting and filtering: which rows a list shows, and in what order.

const ListFilters = (() => {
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
    const list = Lists.activeList();
    if (list.view.length) ListTabs.focusListRow(list, 0, 'input[type="checkbox"]');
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

  // Filters apply to the data: the first keystroke after a pause at once, then once typing pauses.
  const FILTER_PAUSE_MS = 150;

  function applyFilters() {
    for (const list of Object.values(State.state.lists)) list.stale = true;
    if (State.state.data) {
      const list = Lists.activeList();
      const rect = ListWindow.tableOf(list).getBoundingClientRect();
      // A new set of rows starts at its first row.
      if (rect.top < document.querySelector('.topbar').offsetHeight) scrollListToTop();
      Lists.showLists();
    }
    ListState.save();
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

  return { SORT_KEYS, sortRows, currentFilter, filterWords, clearFilters, isFiltering, rowMatches, visibleRows, refreshView, applyFilters, onFilterInput };
})();
