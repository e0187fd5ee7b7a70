// ---- Dashboard ----

const rowKey = (row) => `${row.bid_no}|${row.bid_ord}`;
const isManual = (row) => row && (row.src === '직접' || String(row.bid_no || '').startsWith('MAN-') || row.manual === true);

function companies() {
  if (state.data && Array.isArray(state.data.companies) && state.data.companies.length) return state.data.companies;
  if (state.settings && Array.isArray(state.settings.companies)) return state.settings.companies;
  return [];
}

// Looked up for every drawn row, so made once per company list.
function companyLookup() {
  const list = companies();
  if (state.companyLookup && state.companyLookup.list === list) return state.companyLookup;
  state.companyLookup = {
    list,
    byKey: new Map(list.map((c) => [c.key, c.name])),
    names: new Set(list.map((c) => c.name).filter(Boolean)),
  };
  return state.companyLookup;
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
  if (!state.data) return [];
  return [...(state.data.upcoming || []), ...(state.data.results || [])];
}
