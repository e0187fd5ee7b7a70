function renderSummary(summary, stale) {
  const s = summary || {};
  $('card-upcoming').textContent = isNumber(s.upcoming) ? count(s.upcoming) : '–';
  $('card-soon').textContent = isNumber(s.soon) ? count(s.soon) : '–';
  $('card-results').textContent = isNumber(s.results) ? count(s.results) : '–';
  $('card-won').textContent = isNumber(s.won) ? count(s.won) : '–';
  $('cards').title = stale ? '지난번에 받아 둔 숫자예요.' : '';
}

function renderCompanyFilter() {
  const select = $('filter-company');
  const current = state.wantedCompany !== undefined ? state.wantedCompany : select.value;
  const options = [el('option', { value: '' }, '모든 업체')];
  for (const company of companies()) options.push(el('option', { value: company.key }, company.name || company.key));
  select.replaceChildren(...options);
  select.value = companies().some((c) => c.key === current) ? current : '';
  if (companies().length) state.wantedCompany = undefined;
}

function renderHeaderStatus() {
  const data = state.data;
  const badge = $('offline-badge');
  const banner = $('offline-banner');
  const copy = state.savedCopy;
  if (data && data.offline) {
    badge.hidden = false;
    badge.textContent = `오프라인 · ${data.offline} 저장본`;
    banner.hidden = false;
    $('offline-title').textContent = `오프라인: 서비스에 연결할 수 없어 ${data.offline}에 저장해 둔 화면을 보여 드려요.`;
  } else if (copy) {
    badge.hidden = false;
    badge.textContent = `지난 목록 · ${receivedText(copy.received)} 받음`;
    banner.hidden = true;
  } else {
    badge.hidden = true;
    banner.hidden = true;
  }
  $('saved-banner').hidden = !copy;
  if (copy) {
    $('saved-title').textContent = `지금의 목록이 아니에요: 공고 목록을 받아 오지 못해 이 브라우저가 ${receivedText(copy.received)}에 받은 목록을 보여 드려요.`;
  }
  $('generated-line').textContent = data && data.generated ? `기준 ${timeText(data.generated)}` : '';
}

function renderDashboard() {
  const data = state.data;
  if (!data) return;
  renderHeaderStatus();
  renderCompanyFilter();
  renderLists();
  state.flashKey = null;
}

// A dashboard call may take minutes on a slow line, but one with no answer at all after this long is
// most likely lost: say so and let the user start again instead of waiting out the client's time-out.
const NO_ANSWER_SECONDS = 60;

function startProgress() {
  clearInterval(state.progressTimer);
  state.loadStarted = Date.now();
  $('progress').hidden = false;
  $('progress').classList.remove('stalled');
  $('progress-text').textContent = '서비스에서 공고를 받아 오는 중이에요';
  $('progress-hint').hidden = true;
  $('progress-stalled').hidden = true;
  $('progress-seconds').textContent = '0초';
  $('refresh').disabled = true;
  $('offline-retry').disabled = true;
  const tick = () => {
    const seconds = Math.floor((Date.now() - state.loadStarted) / 1000);
    $('progress-seconds').textContent = `${seconds}초`;
    if (seconds >= NO_ANSWER_SECONDS) showStalled();
    else if (seconds * 1000 >= SLOW_ANSWER_MS && $('progress-hint').hidden) showWaiting();
  };
  state.progressTimer = setInterval(tick, 1000);
}

// The list on screen stays as it is while the new one is on its way.
function showWaiting() {
  $('progress-text').textContent = WAITING_TEXT;
  $('progress-hint').textContent = '공고가 많으면 몇 분 걸릴 수 있어요. '
    + (state.data ? '그동안 지금 보이는 목록을 그대로 쓸 수 있어요. ' : '창을 닫지 말고 기다려 주세요. ')
    + '1분이 지나도 답이 없으면 다시 시도할 수 있어요.';
  $('progress-hint').hidden = false;
}

function showStalled() {
  if (!$('progress-stalled').hidden) return;
  $('progress').classList.add('stalled');
  $('progress-text').textContent = '서비스가 응답하지 않아요.';
  $('progress-hint').hidden = true;
  $('progress-stalled').hidden = false;
  $('refresh').disabled = false;
  $('offline-retry').disabled = false;
}

function stopProgress() {
  clearInterval(state.progressTimer);
  $('progress').hidden = true;
  $('refresh').disabled = false;
  $('offline-retry').disabled = false;
}

// `restart` drops a load still under way (its answer is ignored) and starts a new one.
function loadDashboard({ restart = false } = {}) {
  if (state.loading && !restart) return state.loading;
  if (state.loadAbort) state.loadAbort.abort();
  const controller = new AbortController();
  const generation = (state.loadGeneration || 0) + 1;
  state.loadGeneration = generation;
  state.loadAbort = controller;
  const current = () => state.loadGeneration === generation;
  startProgress();
  state.loading = apiAnswer('/api/data', { signal: controller.signal })
    .then(({ payload: data, text }) => {
      if (!current()) return null;
      state.data = data;
      state.savedCopy = null;
      // Only a list the service has just given is worth keeping; the program's saved screen is its own.
      if (!data.offline) saveListCopy(text, Date.now());
      renderDashboard();
      checkAlerts();
      clearErrors('dashboard');
      if (!data.offline) clearErrors('connection');
      // Settings that failed with the service at start-up can be had now.
      if (!state.settings && !data.offline) loadSettings();
      return data;
    })
    .catch(async (error) => {
      if (!current()) return null;
      showError('공고 목록을 받아 오지 못했어요.', error, 'dashboard');
      if (state.data && !state.savedCopy) return null;
      // Nothing shown yet: the last list this browser saw, marked as such, is better than an empty one.
      const copy = await readListCopy();
      if (!current()) return null;
      if (copy) {
        state.data = copy.data;
        state.savedCopy = { received: copy.received };
        renderDashboard();
        return null;
      }
      const text = '공고를 불러오지 못했어요. [새로 고침]으로 다시 시도해 주세요.';
      showListMessage(state.lists.upcoming, text);
      showListMessage(state.lists.results, text);
      return null;
    })
    .finally(() => {
      if (!current()) return;
      stopProgress();
      state.loading = null;
      state.loadAbort = null;
    });
  return state.loading;
}

async function loadCachedSummary() {
  try {
    const summary = await api('/api/summary');
    if (!state.data && summary && Object.keys(summary).length) renderSummary(summary, true);
  } catch (error) {
    // The full dashboard call reports problems; the cached counts are only a head start.
  }
}

// The rows of both lists by notice key, made when first needed (a mark, a search) after new data, or when
// the page is idle after drawing them.
function rowsWithKey(key) {
  if (!state.rowsByKey) {
    state.rowsByKey = new Map();
    for (const row of allRows()) {
      const rowsOfKey = state.rowsByKey.get(rowKey(row));
      if (rowsOfKey) rowsOfKey.push(row);
      else state.rowsByKey.set(rowKey(row), [row]);
    }
  }
  return state.rowsByKey.get(key) || [];
}

// A mark repaints only the rows that show that notice.
function syncMark(key, done) {
  for (const row of rowsWithKey(key)) row.marked = done;
  for (const tr of document.querySelectorAll(`table.vlist tr[data-key="${CSS.escape(key)}"]`)) {
    tr.classList.toggle('done', done);
    const box = tr.querySelector('input[type="checkbox"]');
    if (box) box.checked = done;
  }
  if (state.detail && rowKey(state.detail.notice) === key) {
    state.detail.notice.marked = done;
    renderDetailFoot();
  }
  renderDueCount();
  followMarkInDueList();
}

async function setMark(row, done) {
  const key = rowKey(row);
  const before = !!row.marked;
  syncMark(key, done);
  try {
    const answer = await api('/api/mark', { method: 'POST', body: { bid_no: row.bid_no, bid_ord: row.bid_ord, done } });
    syncMark(key, !!answer.done);
  } catch (error) {
    syncMark(key, before);
    showError(done ? '처리함 표시를 저장하지 못했어요.' : '처리함 표시를 풀지 못했어요.', error);
  }
}
