// ---- Settings ----

async function loadSettings() {
  try {
    state.settings = await api('/api/settings');
    clearErrors('settings');
    renderSettings();
    renderIndustryOptions();
  } catch (error) {
    showError('설정을 받아 오지 못했어요.', error, 'settings');
  }
}

function amountInputText(value) {
  return isNumber(value) && Number(value) > 0 ? won(value) : '';
}

function renderSettings() {
  const s = state.settings;
  if (!s) return;
  const license = s.license || {};
  const kv = [];
  const add = (label, value) => { if (value !== undefined && value !== null && value !== '') kv.push(el('dt', { text: label }), el('dd', { text: value })); };
  add('계정', license.name);
  add('요금제', license.plan);
  add('사용 기한', license.expires ? timeText(license.expires, false) : '');
  add('본사 지역', s.home_province || license.province);
  $('account-kv').replaceChildren(...kv);
  $('account-line').textContent = Array.isArray(s.companies) ? `업체 ${s.companies.length}곳` : '';

  const list = Array.isArray(s.companies) ? s.companies : [];
  document.querySelector('#companies-table tbody').replaceChildren(...(list.length ? list.map((c) => el('tr', null,
    el('td', { text: c.name || c.key || '—' }),
    el('td', { text: c.bizno || '—' }),
    el('td', { text: c.industry || '—' }),
    el('td', { text: c.only_own_license ? '예' : '아니요' })))
    : [el('tr', null, el('td', { colspan: 4, class: 'empty', text: '등록된 업체가 없어요.' }))]));

  const prefs = s.prefs || {};
  $('p-min').value = amountInputText(prefs.min_bss);
  $('p-max').value = amountInputText(prefs.max_bss);
  $('p-days').value = isNumber(prefs.days) ? String(prefs.days) : '';
  $('p-results').checked = prefs.show_results !== false;
  updatePreviews();

  const program = [];
  const addProgram = (label, value) => { if (value) program.push(el('dt', { text: label }), el('dd', { text: value })); };
  addProgram('버전', s.version);
  addProgram('데이터 폴더', s.data_dir);
  addProgram('실행 방식', s.mode === 'client' ? '내 컴퓨터 (서비스에 연결)' : s.mode);
  $('program-kv').replaceChildren(...program);
  $('foot').textContent = s.version ? `버전 ${s.version}` : '';
}

function readAmountField(id, label) {
  const reading = moneyReading($(id).value);
  if (reading.empty) return 0;
  if (reading.unreadable || reading.value < 0) throw new Error(`${label} '${reading.text}'을(를) 금액으로 읽을 수 없어요.`);
  return Math.round(reading.value);
}

async function savePrefs(event) {
  event.preventDefault();
  $('prefs-error').textContent = '';
  if (!await settleMoneyFields(['p-min', 'p-max'])) return;
  let prefs;
  try {
    const minBss = readAmountField('p-min', '기초금액 하한');
    const maxBss = readAmountField('p-max', '기초금액 상한');
    if (minBss && maxBss && minBss > maxBss) throw new Error('기초금액 하한이 상한보다 커요.');
    const daysText = $('p-days').value.trim();
    const days = Number(daysText);
    if (!daysText || !Number.isInteger(days) || days < 1 || days > 365) throw new Error('며칠 뒤까지 볼지 1에서 365 사이의 숫자로 넣어 주세요.');
    // Members this page does not know stay as they were.
    prefs = { ...((state.settings && state.settings.prefs) || {}), min_bss: minBss, max_bss: maxBss, days, show_results: $('p-results').checked };
  } catch (error) {
    $('prefs-error').textContent = error.message;
    return;
  }
  $('prefs-save').disabled = true;
  try {
    state.settings = await api('/api/settings', { method: 'POST', body: { prefs } });
    renderSettings();
    showNote('설정을 저장했어요. 공고 목록을 새로 받아 올게요.');
    loadDashboard();
  } catch (error) {
    $('prefs-error').replaceChildren(...errorNodes(error).filter(Boolean));
  } finally {
    $('prefs-save').disabled = false;
  }
}

// ---- Updates ----

// A banner closed for a version stays closed for it, until the user asks again with the button.
function renderUpdate(answer, evenIfClosed) {
  const banner = $('update-banner');
  if (!answer || !answer.newer) { banner.hidden = true; return false; }
  const version = answer.found && answer.found.version ? answer.found.version : '';
  state.offeredVersion = version;
  $('update-title').textContent = `새 버전 ${version}이(가) 나왔어요.`;
  $('update-text').textContent = ` 지금 쓰는 버전은 ${answer.current || '—'}이에요.`;
  const url = safeUrl(answer.download_url);
  $('update-link-slot').replaceChildren(url
    ? el('a', { href: url, class: 'btn primary', id: 'update-download', target: '_blank', rel: 'noopener noreferrer' }, '내려받기')
    : el('span', { class: 'small', text: '내려받을 주소를 받지 못했어요. 잠시 뒤 다시 확인해 주세요.' }));
  banner.hidden = !evenIfClosed && !!version && readStored(STORED.updateClosed, {}).version === version;
  return true;
}

function closeUpdate() {
  $('update-banner').hidden = true;
  if (state.offeredVersion) writeStored(STORED.updateClosed, { version: state.offeredVersion });
}

async function checkUpdate(fromButton) {
  const result = $('update-check-result');
  if (fromButton) result.textContent = '확인하는 중이에요…';
  try {
    const answer = await api('/api/update/check');
    const newer = renderUpdate(answer, fromButton);
    if (fromButton) {
      result.textContent = newer ? '새 버전이 있어요. 위의 알림에서 내려받을 수 있어요.'
        // Without a download address the service was not reached, so nothing is known.
        : (!answer.download_url ? '서비스에 연결하지 못해 확인하지 못했어요. 잠시 뒤 다시 확인해 주세요.' : `지금 버전(${answer.current || ''})이 최신이에요.`);
    }
  } catch (error) {
    if (fromButton) result.textContent = errorText(error);
  }
}
