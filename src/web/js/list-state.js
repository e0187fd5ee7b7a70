// What the browser remembers of the lists between visits: the tab, each order and the filters.

const ListState = (() => {
  function save() {
    const saved = {
      tab: State.state.tab,
      sort: { upcoming: State.state.lists.upcoming.sort, results: State.state.lists.results.sort },
      company: State.state.wantedCompany !== undefined ? State.state.wantedCompany : State.$('filter-company').value,
      mark: State.$('filter-mark').value,
      text: State.$('filter-text').value,
    };
    State.writeStored(State.STORED.lists, saved);
  }

  function restore() {
    const saved = State.readStored(State.STORED.lists, null);
    if (!saved || typeof saved !== 'object') return;
    for (const list of Object.values(State.state.lists)) {
      const sort = saved.sort && saved.sort[list.name];
      if (sort && ListFilters.SORT_KEYS[sort.key] && (sort.dir === 'asc' || sort.dir === 'desc')) list.sort = { key: sort.key, dir: sort.dir };
    }
    if (['all', 'open', 'done'].includes(saved.mark)) State.$('filter-mark').value = saved.mark;
    if (typeof saved.text === 'string') State.$('filter-text').value = saved.text;
    // The company list arrives with the data; the choice waits for it.
    if (typeof saved.company === 'string' && saved.company) State.state.wantedCompany = saved.company;
    if (saved.tab === 'results') ListTabs.selectTab('results', false);
  }

  return { save, restore };
})();
