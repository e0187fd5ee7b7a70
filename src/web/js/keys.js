// ---- Keyboard ----

const Keys = (() => {
  // Fields where a letter is text, not a command; a check box or a button is not one.
  function typingIn(target) {
    if (!target || !target.closest) return false;
    const field = target.closest('input, textarea, select, [contenteditable=""], [contenteditable="true"]');
    return !!field && !(field.matches('input') && ['checkbox', 'radio', 'button', 'submit', 'reset'].includes(field.type));
  }

  // The current row is the one holding the focus, or the last one j/k went to.
  function currentRow() {
    const active = document.activeElement;
    const tr = active && active.closest ? active.closest('table.vlist tr[data-key]') : null;
    if (tr) State.state.currentKey = tr.dataset.key;
    return State.state.currentKey ? Dashboard.rowsWithKey(State.state.currentKey)[0] || null : null;
  }

  // j and k move the focus to the next or previous row's check box, where Space or Enter toggles the mark.
  function moveCurrent(step) {
    const list = Lists.activeList();
    ListFilters.refreshView(list);
    if (!list.view.length) return;
    const row = currentRow();
    const at = row ? list.view.findIndex((r) => Data.rowKey(r) === Data.rowKey(row)) : -1;
    const next = at < 0 ? (step > 0 ? 0 : list.view.length - 1) : Math.min(list.view.length - 1, Math.max(0, at + step));
    State.state.currentKey = Data.rowKey(list.view[next]);
    ListTabs.focusListRow(list, next, 'input[type="checkbox"]');
  }

  function openShortcuts() {
    Detail.openDialog(State.$('shortcuts'));
  }

  function onShortcut(event) {
    if (event.ctrlKey || event.metaKey || event.altKey || event.defaultPrevented) return;
    if (typingIn(event.target)) return;
    if (document.querySelector('dialog[open]')) return;
    const key = event.key;
    if (key === '?') { event.preventDefault(); openShortcuts(); return; }
    if (State.state.view !== 'main') return;
    if (key === '/') { event.preventDefault(); State.$('filter-text').focus(); State.$('filter-text').select(); return; }
    if (key === 'j' || key === 'k') { event.preventDefault(); moveCurrent(key === 'j' ? 1 : -1); return; }
    // Space and Enter on the row's check box toggle the mark and Enter on its name opens it: the list does that.
    if (key !== 'o') return;
    const row = currentRow();
    if (!row) return;
    event.preventDefault();
    Detail.openDetail(row.bid_no, row.bid_ord);
  }

  return { openShortcuts, onShortcut };
})();
