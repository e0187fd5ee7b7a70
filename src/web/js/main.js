// ---- Views ----

const VIEWS = ['main', 'manual', 'backtest', 'settings'];

function showView(view) {
  if (!VIEWS.includes(view)) view = 'main';
  state.view = view;
  for (const name of VIEWS) $(`view-${name}`).hidden = name !== view;
  for (const button of document.querySelectorAll('.nav button')) {
    if (button.dataset.view === view) button.setAttribute('aria-current', 'page');
    else button.removeAttribute('aria-current');
  }
  if (location.hash !== `#${view}` && !(view === 'main' && !location.hash)) history.replaceState(null, '', `#${view}`);
  if (view === 'backtest' && !state.backtestLoaded) loadBacktest();
  if (view === 'settings' && !state.settings) loadSettings();
  if (view === 'manual') renderIndustryOptions();
  if (view === 'main') scheduleWindow();
  if (view === 'backtest') drawBacktestCharts();
}

function wireEvents() {
  for (const button of document.querySelectorAll('.nav button')) {
    button.addEventListener('click', () => {
      showView(button.dataset.view);
      window.scrollTo(0, 0);
      $('main').focus({ preventScroll: true });
    });
  }
  // While a load hangs, trying again starts a fresh one.
  const retry = () => { clearErrors('dashboard'); loadDashboard({ restart: true }); };
  $('refresh').addEventListener('click', retry);
  $('offline-retry').addEventListener('click', retry);
  $('saved-retry').addEventListener('click', retry);
  $('progress-retry').addEventListener('click', retry);
  $('update-close').addEventListener('click', closeUpdate);
  $('filter-company').addEventListener('change', () => { state.wantedCompany = undefined; applyFilters(); });
  $('filter-mark').addEventListener('change', applyFilters);
  $('filter-text').addEventListener('input', onFilterInput);
  $('filters').addEventListener('submit', (event) => {
    event.preventDefault();
    const q = $('filter-text').value.trim();
    if (q) findNotices(q);
  });
  $('find-close').addEventListener('click', () => { $('find-section').hidden = true; $('filter-text').focus(); });

  const detail = $('detail');
  $('detail-close').addEventListener('click', closeDetail);
  detail.addEventListener('close', () => {
    state.detail = null;
    returnFromDetail(state.detailKey);
  });
  // Enter on the dialog itself (not on one of its controls) closes it, like Escape.
  detail.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter') return;
    if (event.target.closest('button, a, input, select, textarea')) return;
    event.preventDefault();
    closeDetail();
  });
  detail.addEventListener('click', (event) => { if (event.target === detail) closeDetail(); });

  $('manual-form').addEventListener('submit', saveManual);
  $('manual-reset').addEventListener('click', () => { resetManualForm(); manualInput('name').focus(); });
  $('manual-delete').addEventListener('click', () => { if (state.editing) deleteManual(state.editing); });
  for (const id of MONEY_FIELDS) $(id).addEventListener('input', () => showMoneyReading(id));

  $('prefs-form').addEventListener('submit', savePrefs);
  $('filter-due').addEventListener('click', toggleDueFilter);
  $('export-csv').addEventListener('click', () => exportList('csv'));
  $('export-ics').addEventListener('click', () => exportList('ics'));
  $('alerts-on').addEventListener('change', () => switchAlerts($('alerts-on').checked));
  $('alerts-deadline-lead').addEventListener('change', () => { saveAlertSettings({ deadlineLead: Number($('alerts-deadline-lead').value) }); renderAlertSettings(); });
  $('alerts-open-lead').addEventListener('change', () => { saveAlertSettings({ openLead: Number($('alerts-open-lead').value) }); renderAlertSettings(); });
  $('shortcuts-open').addEventListener('click', openShortcuts);
  document.addEventListener('keydown', onShortcut);
  window.addEventListener('beforeprint', () => renderPrintDay());
  window.addEventListener('afterprint', () => $('print-day').replaceChildren());
  PRINT_MEDIA.addEventListener('change', followPrintMedia);
  $('update-check').addEventListener('click', () => checkUpdate(true));
  $('backtest-reload').addEventListener('click', loadBacktest);
  $('inspect-form').addEventListener('submit', sendInspection);
  window.addEventListener('hashchange', () => showView(location.hash.slice(1)));
  window.addEventListener('resize', drawBacktestCharts);
}

// The program ends itself when the page stops calling it for a while; a light call every
// three minutes keeps it alive and tells the user early when it is gone.
function keepAlive() {
  setInterval(async () => {
    try {
      await api('/api/ping');
    } catch (error) {
      showError('프로그램과 연결이 끊겼어요.', error, 'connection');
      return;
    }
    clearErrors('connection');
  }, 180000);
}

function start() {
  wireEvents();
  wireLists();
  restoreListState();
  showView(location.hash.slice(1) || 'main');
  loadCachedSummary();
  loadSettings();
  loadDashboard().then(() => checkUpdate(false));
  keepAlive();
  setInterval(refreshRelativeTimes, 30000);
  renderAlertSettings();
  setInterval(() => { renderDueCount(); checkAlerts(); refreshDueFilter(); }, 30000);
}

start();
