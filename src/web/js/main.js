// ---- Views ----

const Main = (() => {
  const VIEWS = ['main', 'manual', 'backtest', 'settings'];

  function showView(view) {
    if (!VIEWS.includes(view)) view = 'main';
    State.state.view = view;
    for (const name of VIEWS) State.$(`view-${name}`).hidden = name !== view;
    for (const button of document.querySelectorAll('.nav button')) {
      if (button.dataset.view === view) button.setAttribute('aria-current', 'page');
      else button.removeAttribute('aria-current');
    }
    if (location.hash !== `#${view}` && !(view === 'main' && !location.hash)) history.replaceState(null, '', `#${view}`);
    if (view === 'backtest' && !State.state.backtestLoaded) Backtest.loadBacktest();
    if (view === 'settings' && !State.state.settings) Settings.loadSettings();
    if (view === 'manual') Manual.renderIndustryOptions();
    if (view === 'main') ListWindow.scheduleWindow();
    if (view === 'backtest') Backtest.drawBacktestCharts();
  }

  function wireEvents() {
    wireNavigation();
    wireLoading();
    wireFilters();
    wireDetail();
    wireForms();
    wireListTools();
    wirePrinting();
    window.addEventListener('resize', Backtest.drawBacktestCharts);
  }

  function wireNavigation() {
    for (const button of document.querySelectorAll('.nav button')) {
      button.addEventListener('click', () => {
        showView(button.dataset.view);
        window.scrollTo(0, 0);
        State.$('main').focus({ preventScroll: true });
      });
    }
    window.addEventListener('hashchange', () => showView(location.hash.slice(1)));
    State.$('shortcuts-open').addEventListener('click', Keys.openShortcuts);
    document.addEventListener('keydown', Keys.onShortcut);
  }

  function wireLoading() {
    // While a load hangs, trying again starts a fresh one.
    const retry = () => { State.clearErrors('dashboard'); Dashboard.loadDashboard({ restart: true }); };
    for (const id of ['refresh', 'offline-retry', 'saved-retry', 'progress-retry']) State.$(id).addEventListener('click', retry);
    State.$('update-close').addEventListener('click', Settings.closeUpdate);
    State.$('update-check').addEventListener('click', () => Settings.checkUpdate(true));
  }

  function wireFilters() {
    State.$('filter-company').addEventListener('change', () => { State.state.wantedCompany = undefined; ListFilters.applyFilters(); });
    State.$('filter-mark').addEventListener('change', ListFilters.applyFilters);
    State.$('filter-text').addEventListener('input', ListFilters.onFilterInput);
    State.$('filters').addEventListener('submit', (event) => {
      event.preventDefault();
      const q = State.$('filter-text').value.trim();
      if (q) Search.findNotices(q);
    });
    State.$('find-close').addEventListener('click', () => { State.$('find-section').hidden = true; State.$('filter-text').focus(); });
    State.$('filter-due').addEventListener('click', Due.toggleDueFilter);
  }

  function wireDetail() {
    const detail = State.$('detail');
    State.$('detail-close').addEventListener('click', Detail.closeDetail);
    detail.addEventListener('close', () => {
      State.state.detail = null;
      Detail.returnFromDetail(State.state.detailKey);
    });
    // Enter on the dialog itself (not on one of its controls) closes it, like Escape.
    detail.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter') return;
      if (event.target.closest('button, a, input, select, textarea')) return;
      event.preventDefault();
      Detail.closeDetail();
    });
    detail.addEventListener('click', (event) => { if (event.target === detail) Detail.closeDetail(); });
  }

  // The hand-entry form, the preferences, and 성과·점검's inspection.
  function wireForms() {
    State.$('manual-form').addEventListener('submit', Manual.saveManual);
    State.$('manual-reset').addEventListener('click', () => { Manual.resetManualForm(); Manual.manualInput('name').focus(); });
    State.$('manual-delete').addEventListener('click', () => { if (State.state.editing) Manual.deleteManual(State.state.editing); });
    for (const id of Money.MONEY_FIELDS) State.$(id).addEventListener('input', () => Money.showMoneyReading(id));
    State.$('prefs-form').addEventListener('submit', Settings.savePrefs);
    State.$('backtest-reload').addEventListener('click', Backtest.loadBacktest);
    State.$('inspect-form').addEventListener('submit', Backtest.sendInspection);
  }

  // Exports and alerts.
  function wireListTools() {
    State.$('export-csv').addEventListener('click', () => Exports.exportList('csv'));
    State.$('export-ics').addEventListener('click', () => Exports.exportList('ics'));
    State.$('alerts-on').addEventListener('change', () => Alerts.switchAlerts(State.$('alerts-on').checked));
    State.$('alerts-deadline-lead').addEventListener('change', () => { Alerts.saveAlertSettings({ deadlineLead: Number(State.$('alerts-deadline-lead').value) }); Alerts.renderAlertSettings(); });
    State.$('alerts-open-lead').addEventListener('change', () => { Alerts.saveAlertSettings({ openLead: Number(State.$('alerts-open-lead').value) }); Alerts.renderAlertSettings(); });
  }

  function wirePrinting() {
    window.addEventListener('beforeprint', () => Print.renderPrintDay());
    window.addEventListener('afterprint', () => State.$('print-day').replaceChildren());
    Print.PRINT_MEDIA.addEventListener('change', Print.followPrintMedia);
  }

  // The program ends itself when the page stops calling it for a while; a light call every
  // three minutes keeps it alive and tells the user early when it is gone.
  function keepAlive() {
    setInterval(async () => {
      try {
        await State.api('/api/ping');
      } catch (error) {
        State.showError('프로그램과 연결이 끊겼어요.', error, 'connection');
        return;
      }
      State.clearErrors('connection');
    }, 180000);
  }

  function start() {
    wireEvents();
    Lists.wireLists();
    ListState.restore();
    showView(location.hash.slice(1) || 'main');
    Dashboard.loadCachedSummary();
    Settings.loadSettings();
    Dashboard.loadDashboard().then(() => Settings.checkUpdate(false));
    keepAlive();
    setInterval(Time.refreshRelativeTimes, 30000);
    Alerts.renderAlertSettings();
    setInterval(() => { Due.renderDueCount(); Alerts.checkAlerts(); Due.refreshDueFilter(); }, 30000);
  }

  return { showView, start };
})();

Main.start();
