// The tabs, the sort heads, and the keyboard and focus inside a list.

const ListTabs = (() => {
  function renderSortHeads(list) {
    for (const th of ListWindow.tableOf(list).tHead.querySelectorAll('th[data-sort]')) {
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
    if (!ListFilters.SORT_KEYS[key]) return;
    list.sort = list.sort.key === key ? { key, dir: list.sort.dir === 'asc' ? 'desc' : 'asc' } : { key, dir: 'asc' };
    list.sorted = null;
    list.stale = true;
    ListState.save();
    Lists.showLists();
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
      if (State.state.data) Lists.showLists();
      window.scrollTo(0, Math.min(State.state.lists[name].scrollY, window.scrollY));
      ListState.save();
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
    const list = Lists.activeList();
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

  function focusListRow(list, index, selector) {
    if (index < 0 || index >= list.view.length) return;
    const tr = ListWindow.scrollRowIntoView(list, index);
    const control = tr && tr.querySelector(selector);
    if (control) control.focus({ preventScroll: true });
  }

  function revealRow(key) {
    const list = State.state.lists.upcoming.view.some((row) => Data.rowKey(row) === key) ? State.state.lists.upcoming : null;
    if (!list) return;
    if (State.state.tab !== list.name) selectTab(list.name, false);
    ListWindow.scrollRowIntoView(list, list.view.findIndex((row) => Data.rowKey(row) === key), 'center');
  }

  function onListKeydown(event) {
    const target = event.target;
    const list = Lists.listOfElement(target);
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

  return { renderSortHeads, sortBy, selectTab, onTabKeydown, focusedListControl, restoreListFocus, focusListRow, revealRow, onListKeydown };
})();
