const Dashboard = (() => {
  function renderSummary(summary, stale) {
    const s = summary || {};
    State.$('card-upcoming').textContent = Format.isNumber(s.upcoming) ? Format.count(s.upcoming) : '–';
    State.$('card-soon').textContent = Format.isNumber(s.soon) ? Format.count(s.soon) : '–';
    State.$('card-results').textContent = Format.isNumber(s.results) ? Format.count(s.results) : '–';
    State.$('card-won').textContent = Format.isNumber(s.won) ? Format.count(s.won) : '–';
    State.$('cards').title = stale ? '지난번에 받아 둔 숫자예요.' : '';
  }

  function renderCompanyFilter() {
    const select = State.$('filter-company');
    const current = State.state.wantedCompany !== undefined ? State.state.wantedCompany : select.value;
    const options = [State.el('option', { value: '' }, '모든 업체')];
    for (const company of Data.companies()) options.push(State.el('option', { value: company.key }, company.name || company.key));
    select.replaceChildren(...options);
    select.value = Data.companies().some((c) => c.key === current) ? current : '';
    if (Data.companies().length) State.state.wantedCompany = undefined;
  }

  function renderHeaderStatus() {
    const data = State.state.data;
    const badge = State.$('offline-badge');
    const banner = State.$('offline-banner');
    const copy = State.state.savedCopy;
    if (data && data.offline) {
      badge.hidden = false;
      badge.textContent = `오프라인 · ${data.offline} 저장본`;
      banner.hidden = false;
      State.$('offline-title').textContent = `오프라인: 서비스에 연결할 수 없어 ${data.offline}에 저장해 둔 화면을 보여 드려요.`;
    } else if (copy) {
      badge.hidden = false;
      badge.textContent = `지난 목록 · ${Saved.receivedText(copy.received)} 받음`;
      banner.hidden = true;
    } else {
      badge.hidden = true;
      banner.hidden = true;
    }
    State.$('saved-banner').hidden = !copy;
    if (copy) {
      State.$('saved-title').textContent = `지금의 목록이 아니에요: 공고 목록을 받아 오지 못해 이 브라우저가 ${Saved.receivedText(copy.received)}에 받은 목록을 보여 드려요.`;
    }
    State.$('generated-line').textContent = data && data.generated ? `기준 ${Time.timeText(data.generated)}` : '';
  }

  function renderDashboard() {
    const data = State.state.data;
    if (!data) return;
    renderHeaderStatus();
    renderCompanyFilter();
    Lists.renderLists();
    State.state.flashKey = null;
  }

  // A dashboard call may take minutes on a slow line, but one with no answer at all after this long is
  // most likely lost: say so and let the user start again instead of waiting out the client's time-out.
  const NO_ANSWER_SECONDS = 60;

  function startProgress() {
    clearInterval(State.state.progressTimer);
    State.state.loadStarted = Date.now();
    State.$('progress').hidden = false;
    State.$('progress').classList.remove('stalled');
    State.$('progress-text').textContent = '서비스에서 공고를 받아 오는 중이에요';
    State.$('progress-hint').hidden = true;
    State.$('progress-stalled').hidden = true;
    State.$('progress-seconds').textContent = '0초';
    State.$('refresh').disabled = true;
    State.$('offline-retry').disabled = true;
    const tick = () => {
      const seconds = Math.floor((Date.now() - State.state.loadStarted) / 1000);
      State.$('progress-seconds').textContent = `${seconds}초`;
      if (seconds >= NO_ANSWER_SECONDS) showStalled();
      else if (seconds * 1000 >= State.SLOW_ANSWER_MS && State.$('progress-hint').hidden) showWaiting();
    };
    State.state.progressTimer = setInterval(tick, 1000);
  }

  // The list on screen stays as it is while the new one is on its way.
  function showWaiting() {
    State.$('progress-text').textContent = State.WAITING_TEXT;
    State.$('progress-hint').textContent = '공고가 많으면 몇 분 걸릴 수 있어요. '
      + (State.state.data ? '그동안 지금 보이는 목록을 그대로 쓸 수 있어요. ' : '창을 닫지 말고 기다려 주세요. ')
      + '1분이 지나도 답이 없으면 다시 시도할 수 있어요.';
    State.$('progress-hint').hidden = false;
  }

  function showStalled() {
    if (!State.$('progress-stalled').hidden) return;
    State.$('progress').classList.add('stalled');
    State.$('progress-text').textContent = '서비스가 응답하지 않아요.';
    State.$('progress-hint').hidden = true;
    State.$('progress-stalled').hidden = false;
    State.$('refresh').disabled = false;
    State.$('offline-retry').disabled = false;
  }

  function stopProgress() {
    clearInterval(State.state.progressTimer);
    State.$('progress').hidden = true;
    State.$('refresh').disabled = false;
    State.$('offline-retry').disabled = false;
  }

  // `restart` drops a load still under way (its answer is ignored) and starts a new one.
  function loadDashboard({ restart = false } = {}) {
    if (State.state.loading && !restart) return State.state.loading;
    if (State.state.loadAbort) State.state.loadAbort.abort();
    const controller = new AbortController();
    const generation = (State.state.loadGeneration || 0) + 1;
    State.state.loadGeneration = generation;
    State.state.loadAbort = controller;
    const current = () => State.state.loadGeneration === generation;
    startProgress();
    State.state.loading = State.apiAnswer('/api/data', { signal: controller.signal })
      .then(({ payload: data, text }) => {
        if (!current()) return null;
        State.state.data = data;
        State.state.savedCopy = null;
        // Only a list the service has just given is worth keeping; the program's saved screen is its own.
        if (!data.offline) Saved.saveListCopy(text, Date.now());
        renderDashboard();
        Alerts.checkAlerts();
        State.clearErrors('dashboard');
        if (!data.offline) State.clearErrors('connection');
        // Settings that failed with the service at start-up can be had now.
        if (!State.state.settings && !data.offline) Settings.loadSettings();
        return data;
      })
      .catch(async (error) => {
        if (!current()) return null;
        State.showError('공고 목록을 받아 오지 못했어요.', error, 'dashboard');
        if (State.state.data && !State.state.savedCopy) return null;
        // Nothing shown yet: the last list this browser saw, marked as such, is better than an empty one.
        const copy = await Saved.readListCopy();
        if (!current()) return null;
        if (copy) {
          State.state.data = copy.data;
          State.state.savedCopy = { received: copy.received };
          renderDashboard();
          return null;
        }
        const text = '공고를 불러오지 못했어요. [새로 고침]으로 다시 시도해 주세요.';
        ListWindow.showListMessage(State.state.lists.upcoming, text);
        ListWindow.showListMessage(State.state.lists.results, text);
        return null;
      })
      .finally(() => {
        if (!current()) return;
        stopProgress();
        State.state.loading = null;
        State.state.loadAbort = null;
      });
    return State.state.loading;
  }

  async function loadCachedSummary() {
    try {
      const summary = await State.api('/api/summary');
      if (!State.state.data && summary && Object.keys(summary).length) renderSummary(summary, true);
    } catch (error) {
      // The full dashboard call reports problems; the cached counts are only a head start.
    }
  }

  // The rows of both lists by notice key, made when first needed (a mark, a search) after new data, or when
  // the page is idle after drawing them.
  function rowsWithKey(key) {
    if (!State.state.rowsByKey) {
      State.state.rowsByKey = new Map();
      for (const row of Data.allRows()) {
        const rowsOfKey = State.state.rowsByKey.get(Data.rowKey(row));
        if (rowsOfKey) rowsOfKey.push(row);
        else State.state.rowsByKey.set(Data.rowKey(row), [row]);
      }
    }
    return State.state.rowsByKey.get(key) || [];
  }

  // A mark repaints only the rows that show that notice.
  function syncMark(key, done) {
    for (const row of rowsWithKey(key)) row.marked = done;
    for (const tr of document.querySelectorAll(`table.vlist tr[data-key="${CSS.escape(key)}"]`)) {
      tr.classList.toggle('done', done);
      const box = tr.querySelector('input[type="checkbox"]');
      if (box) box.checked = done;
    }
    if (State.state.detail && Data.rowKey(State.state.detail.notice) === key) {
      State.state.detail.notice.marked = done;
      Detail.renderDetailFoot();
    }
    Due.renderDueCount();
    Due.followMarkInDueList();
  }

  async function setMark(row, done) {
    const key = Data.rowKey(row);
    const before = !!row.marked;
    syncMark(key, done);
    try {
      const answer = await State.api('/api/mark', { method: 'POST', body: { bid_no: row.bid_no, bid_ord: row.bid_ord, done } });
      syncMark(key, !!answer.done);
    } catch (error) {
      syncMark(key, before);
      State.showError(done ? '처리함 표시를 저장하지 못했어요.' : '처리함 표시를 풀지 못했어요.', error);
    }
  }

  // renderDashboard is timed in place by bench/page_bench.mjs.
  return { renderSummary, renderDashboard, loadDashboard, loadCachedSummary, rowsWithKey, setMark };
})();
