// ---- Deadlines ----

const Due = (() => {
  const DAY_MS = 86400000;

  // Deadline within the next 24 hours and not yet marked done.
  function dueSoon(row, now = new Date()) {
    if (!row || row.marked) return false;
    const d = Time.parseLocal(row.deadline);
    return !!d && d >= now && d - now <= DAY_MS;
  }

  function renderDueCount() {
    const rows = State.state.data ? State.state.data.upcoming || [] : [];
    const now = new Date();
    State.$('due-count').textContent = String(rows.filter((row) => dueSoon(row, now)).length);
  }

  // Results have no deadlines: there the button rests, its choice kept for the upcoming notices.
  function renderDueButton() {
    const button = State.$('filter-due');
    const resting = State.state.tab !== 'upcoming';
    button.disabled = resting;
    button.title = resting
      ? '개찰 결과에는 입찰 마감이 없어 이 조건을 쓰지 않아요. 개찰 예정 목록에만 적용돼요.'
      : '24시간 안에 입찰이 마감되고 처리하지 않은 공고만 봐요.';
  }

  function toggleDueFilter() {
    State.state.dueOnly = !State.state.dueOnly;
    State.$('filter-due').setAttribute('aria-pressed', State.state.dueOnly ? 'true' : 'false');
    ListFilters.applyFilters();
  }

  // A mark takes a row out of 마감 임박 or brings it back: the list changes with its count, where the user is.
  function followMarkInDueList() {
    if (!State.state.dueOnly) return;
    const list = State.state.lists.upcoming;
    list.stale = true;
    if (State.state.data && State.state.tab === 'upcoming') Lists.showLists();
  }

  // Time moves rows into and out of the 24 hours; the filtered list follows when its rows change.
  function refreshDueFilter() {
    if (!State.state.dueOnly || !State.state.data || State.state.tab !== 'upcoming') return;
    const now = new Date();
    const shown = ListFilters.visibleRows();
    const expected = (State.state.data.upcoming || []).filter((row) => ListFilters.rowMatches(row, ListFilters.currentFilter('upcoming'))).length;
    if (expected !== shown.length || shown.some((row) => !dueSoon(row, now))) ListFilters.applyFilters();
  }

  return { DAY_MS, dueSoon, renderDueCount, renderDueButton, toggleDueFilter, followMarkInDueList, refreshDueFilter };
})();
