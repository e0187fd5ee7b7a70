// ---- Dashboard ----

const Data = (() => {
  const rowKey = (row) => `${row.bid_no}|${row.bid_ord}`;
  const isManual = (row) => row && (row.src === '직접' || String(row.bid_no || '').startsWith('MAN-') || row.manual === true);

  function companies() {
    if (State.state.data && Array.isArray(State.state.data.companies) && State.state.data.companies.length) return State.state.data.companies;
    if (State.state.settings && Array.isArray(State.state.settings.companies)) return State.state.settings.companies;
    return [];
  }

  // Looked up for every drawn row, so made once per company list.
  function companyLookup() {
    const list = companies();
    if (State.state.companyLookup && State.state.companyLookup.list === list) return State.state.companyLookup;
    State.state.companyLookup = {
      list,
      byKey: new Map(list.map((c) => [c.key, c.name])),
      names: new Set(list.map((c) => c.name).filter(Boolean)),
    };
    return State.state.companyLookup;
  }

  function companyNames(keys) {
    if (!Array.isArray(keys) || !keys.length) return '—';
    const { byKey } = companyLookup();
    return keys.map((key) => byKey.get(key) || key).join(', ');
  }

  function ourCompanyWon(row) {
    return !!row.winner && companyLookup().names.has(row.winner);
  }

  function allRows() {
    if (!State.state.data) return [];
    return [...(State.state.data.upcoming || []), ...(State.state.data.results || [])];
  }

  return { rowKey, isManual, companies, companyLookup, companyNames, ourCompanyWon, allRows };
})();
