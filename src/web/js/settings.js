// ---- Settings ----

const Settings = (() => {
  async function loadSettings() {
    try {
      State.state.settings = await State.api('/api/settings');
      State.clearErrors('settings');
      renderSettings();
      Manual.renderIndustryOptions();
    } catch (error) {
      State.showError('설정을 받아 오지 못했어요.', error, 'settings');
    }
  }

  function amountInputText(value) {
    return Format.isNumber(value) && Number(value) > 0 ? Format.won(value) : '';
  }

  function renderSettings() {
    const s = State.state.settings;
    if (!s) return;
    const license = s.license || {};
    const kv = [];
    const add = (label, value) => { if (value !== undefined && value !== null && value !== '') kv.push(State.el('dt', { text: label }), State.el('dd', { text: value })); };
    add('계정', license.name);
    add('요금제', license.plan);
    add('사용 기한', license.expires ? Time.timeText(license.expires, false) : '');
    add('본사 지역', s.home_province || license.province);
    State.$('account-kv').replaceChildren(...kv);
    State.$('account-line').textContent = Array.isArray(s.companies) ? `업체 ${s.companies.length}곳` : '';

    const list = Array.isArray(s.companies) ? s.companies : [];
    document.querySelector('#companies-table tbody').replaceChildren(...(list.length ? list.map((c) => State.el('tr', null,
      State.el('td', { text: c.name || c.key || '—' }),
      State.el('td', { text: c.bizno || '—' }),
      State.el('td', { text: c.industry || '—' }),
      State.el('td', { text: c.only_own_license ? '예' : '아니요' })))
      : [State.el('tr', null, State.el('td', { colspan: 4, class: 'empty', text: '등록된 업체가 없어요.' }))]));

    const prefs = s.prefs || {};
    State.$('p-min').value = amountInputText(prefs.min_bss);
    State.$('p-max').value = amountInputText(prefs.max_bss);
    State.$('p-days').value = Format.isNumber(prefs.days) ? String(prefs.days) : '';
    State.$('p-results').checked = prefs.show_results !== false;
    Manual.updatePreviews();

    const program = [];
    const addProgram = (label, value) => { if (value) program.push(State.el('dt', { text: label }), State.el('dd', { text: value })); };
    addProgram('버전', s.version);
    addProgram('데이터 폴더', s.data_dir);
    addProgram('실행 방식', s.mode === 'client' ? '내 컴퓨터 (서비스에 연결)' : s.mode);
    State.$('program-kv').replaceChildren(...program);
    State.$('foot').textContent = s.version ? `버전 ${s.version}` : '';
  }

  function readAmountField(id, label) {
    const reading = Money.moneyReading(State.$(id).value);
    if (reading.empty) return 0;
    if (reading.unreadable || reading.value < 0) throw new Error(`${label} '${reading.text}'을(를) 금액으로 읽을 수 없어요.`);
    return Math.round(reading.value);
  }

  async function savePrefs(event) {
    event.preventDefault();
    State.$('prefs-error').textContent = '';
    if (!await Money.settleMoneyFields(['p-min', 'p-max'])) return;
    let prefs;
    try {
      const minBss = readAmountField('p-min', '기초금액 하한');
      const maxBss = readAmountField('p-max', '기초금액 상한');
      if (minBss && maxBss && minBss > maxBss) throw new Error('기초금액 하한이 상한보다 커요.');
      const daysText = State.$('p-days').value.trim();
      const days = Number(daysText);
      if (!daysText || !Number.isInteger(days) || days < 1 || days > 365) throw new Error('며칠 뒤까지 볼지 1에서 365 사이의 숫자로 넣어 주세요.');
      // Members this page does not know stay as they were.
      prefs = { ...((State.state.settings && State.state.settings.prefs) || {}), min_bss: minBss, max_bss: maxBss, days, show_results: State.$('p-results').checked };
    } catch (error) {
      State.$('prefs-error').textContent = error.message;
      return;
    }
    State.$('prefs-save').disabled = true;
    try {
      State.state.settings = await State.api('/api/settings', { method: 'POST', body: { prefs } });
      renderSettings();
      State.showNote('설정을 저장했어요. 공고 목록을 새로 받아 올게요.');
      Dashboard.loadDashboard();
    } catch (error) {
      State.$('prefs-error').replaceChildren(...State.errorNodes(error).filter(Boolean));
    } finally {
      State.$('prefs-save').disabled = false;
    }
  }

  // ---- Updates ----

  // A banner closed for a version stays closed for it, until the user asks again with the button.
  function renderUpdate(answer, evenIfClosed) {
    const banner = State.$('update-banner');
    if (!answer || !answer.newer) { banner.hidden = true; return false; }
    const version = answer.found && answer.found.version ? answer.found.version : '';
    State.state.offeredVersion = version;
    State.$('update-title').textContent = `새 버전 ${version}이(가) 나왔어요.`;
    State.$('update-text').textContent = ` 지금 쓰는 버전은 ${answer.current || '—'}이에요.`;
    const url = Time.safeUrl(answer.download_url);
    State.$('update-link-slot').replaceChildren(url
      ? State.el('a', { href: url, class: 'btn primary', id: 'update-download', target: '_blank', rel: 'noopener noreferrer' }, '내려받기')
      : State.el('span', { class: 'small', text: '내려받을 주소를 받지 못했어요. 잠시 뒤 다시 확인해 주세요.' }));
    banner.hidden = !evenIfClosed && !!version && State.readStored(State.STORED.updateClosed, {}).version === version;
    return true;
  }

  function closeUpdate() {
    State.$('update-banner').hidden = true;
    if (State.state.offeredVersion) State.writeStored(State.STORED.updateClosed, { version: State.state.offeredVersion });
  }

  async function checkUpdate(fromButton) {
    const result = State.$('update-check-result');
    if (fromButton) result.textContent = '확인하는 중이에요…';
    try {
      const answer = await State.api('/api/update/check');
      const newer = renderUpdate(answer, fromButton);
      if (fromButton) {
        result.textContent = newer ? '새 버전이 있어요. 위의 알림에서 내려받을 수 있어요.'
          // Without a download address the service was not reached, so nothing is known.
          : (!answer.download_url ? '서비스에 연결하지 못해 확인하지 못했어요. 잠시 뒤 다시 확인해 주세요.' : `지금 버전(${answer.current || ''})이 최신이에요.`);
      }
    } catch (error) {
      if (fromButton) result.textContent = State.errorText(error);
    }
  }

  return { loadSettings, savePrefs, closeUpdate, checkUpdate };
})();
