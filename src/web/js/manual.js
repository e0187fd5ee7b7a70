// ---- Hand-entered notices ----

const Manual = (() => {
  const MANUAL_FIELDS = ['name', 'open_dt', 'bss', 'lwlt', 'rng', 'a_amount', 'presmpt', 'industry', 'deadline', 'no', 'url', 'dminstt', 'region'];
  const manualInput = (name) => State.$('manual-form').elements[name];

  function industries() {
    const list = (State.state.settings && Array.isArray(State.state.settings.companies) && State.state.settings.companies.length)
      ? State.state.settings.companies : Data.companies();
    const seen = [];
    for (const company of list) if (company.industry && !seen.includes(company.industry)) seen.push(company.industry);
    return seen;
  }

  function renderIndustryOptions() {
    const select = manualInput('industry');
    const current = select.value;
    const list = industries();
    select.replaceChildren(State.el('option', { value: '' }, '업종을 고르세요'), ...list.map((name) => State.el('option', { value: name }, name)));
    if (list.includes(current)) select.value = current;
    State.$('m-industry-hint').textContent = list.length
      ? '이 업종의 업체 목록에 보여요.'
      : '업체 정보를 아직 받지 못했어요. 설정 화면을 열어 다시 불러와 주세요.';
  }

  function plainNumber(value) {
    return Format.isNumber(value) && Number(value) !== 0 ? String(Math.round(Number(value) * 1000) / 1000) : '';
  }

  function toLocalInput(text) {
    const d = Time.parseLocal(text);
    if (!d) return '';
    return `${d.getFullYear()}-${Time.pad(d.getMonth() + 1)}-${Time.pad(d.getDate())}T${Time.hhmm(d)}`;
  }

  function resetManualForm() {
    State.state.editing = null;
    State.$('manual-form').reset();
    renderIndustryOptions();
    State.$('manual-error').textContent = '';
    clearFieldMarks();
    manualInput('no').readOnly = false;
    State.$('manual-title').textContent = '공고 직접 입력';
    State.$('manual-delete').hidden = true;
    State.$('manual-mode').textContent = '';
    updatePreviews();
  }

  function editManual(notice) {
    Detail.closeDetail();
    Main.showView('manual');
    resetManualForm();
    State.state.editing = notice;
    const industryByKey = new Map((State.state.settings && State.state.settings.companies || Data.companies()).map((c) => [c.key, c.industry]));
    const industry = (notice.eligible || []).map((key) => industryByKey.get(key)).find(Boolean) || '';
    const values = {
      name: notice.name || '',
      open_dt: toLocalInput(notice.open_dt),
      deadline: toLocalInput(notice.deadline),
      bss: plainNumber(notice.bssamt),
      lwlt: plainNumber(notice.lwlt_rate),
      rng: plainNumber(notice.rng_end),
      a_amount: plainNumber(notice.a_value),
      presmpt: plainNumber(notice.presmpt_prce),
      industry,
      // The server adds the "MAN-" prefix itself; sending it back would double it.
      no: String(notice.bid_no || '').replace(/^MAN-/, ''),
      url: notice.detail_url || '',
      dminstt: notice.dminstt || '',
      region: notice.site_rgn || '',
    };
    for (const name of MANUAL_FIELDS) manualInput(name).value = values[name];
    manualInput('no').readOnly = true;
    State.$('manual-title').textContent = '직접 입력한 공고 수정';
    State.$('manual-delete').hidden = false;
    State.$('manual-mode').textContent = `${notice.bid_no}을(를) 고치는 중이에요. 저장하면 이 공고가 바뀌어요.`;
    updatePreviews();
    manualInput('name').focus();
  }

  function updatePreviews() {
    for (const id of Money.MONEY_FIELDS) Money.showMoneyReading(id);
  }

  async function saveManual(event) {
    event.preventDefault();
    if (!await Money.settleMoneyFields(['m-bss', 'm-presmpt', 'm-a'])) return;
    // A date already gone by is most often a slip; saved anyway, the notice is not among the upcoming ones.
    const opening = Time.parseLocal(manualInput('open_dt').value.replace('T', ' '));
    if (opening && opening < new Date()) {
      const ok = await confirmAction('이미 지난 날짜예요. 그대로 저장할까요?',
        `개찰 일시 ${Time.dateText(opening)}이(가) 이미 지났어요. 그대로 저장하면 개찰 예정 목록에는 보이지 않아요.`, '그대로 저장', false);
      if (!ok) {
        manualInput('open_dt').focus();
        return;
      }
    }
    const form = {};
    for (const name of MANUAL_FIELDS) form[name] = manualInput(name).value;
    // The row keeps the deadline as "YYYY-MM-DD HH:MM".
    form.deadline = form.deadline.replace('T', ' ');
    State.$('manual-error').textContent = '';
    clearFieldMarks();
    State.$('manual-save').disabled = true;
    try {
      const saved = await State.api('/api/manual', { method: 'POST', body: form });
      const key = `${saved.bid_no}|${saved.bid_ord}`;
      State.showNote(`공고를 저장했어요. (${saved.bid_no})`);
      resetManualForm();
      State.state.flashKey = key;
      Main.showView('main');
      const data = await Dashboard.loadDashboard();
      if (data && !Data.allRows().some((row) => Data.rowKey(row) === key)) {
        State.showNote(`공고를 저장했어요. (${saved.bid_no}) 개찰 시각이 지났거나 고른 업종의 업체가 없어 목록에는 보이지 않아요.`);
      }
    } catch (error) {
      State.$('manual-error').replaceChildren(...State.errorNodes(error).filter(Boolean));
      pointAtField(error.message);
    } finally {
      State.$('manual-save').disabled = false;
    }
  }

  // The server names the field in its message; point the user at it.
  const FIELD_WORDS = [['공고명', 'name'], ['개찰', 'open_dt'], ['마감', 'deadline'], ['기초금액', 'bss'], ['추정가격', 'presmpt'],
    ['A값', 'a_amount'], ['하한율', 'lwlt'], ['범위', 'rng'], ['업종', 'industry'], ['주소', 'url'], ['번호', 'no']];

  function clearFieldMarks() {
    for (const name of MANUAL_FIELDS) manualInput(name).removeAttribute('aria-invalid');
  }

  function pointAtField(message) {
    clearFieldMarks();
    const hit = FIELD_WORDS.find(([word]) => String(message).includes(word));
    if (!hit) return;
    const input = manualInput(hit[1]);
    input.setAttribute('aria-invalid', 'true');
    input.setAttribute('aria-errormessage', 'manual-error');
    input.focus();
  }

  function confirmAction(title, text, okLabel, danger = true) {
    const dialog = State.$('confirm');
    State.$('confirm-title').textContent = title;
    State.$('confirm-text').textContent = text;
    State.$('confirm-ok').textContent = okLabel;
    State.$('confirm-ok').className = danger ? 'btn danger solid' : 'btn primary';
    dialog.returnValue = '';
    const previous = document.activeElement;
    dialog.showModal();
    State.$('confirm-ok').focus();
    return new Promise((resolve) => {
      dialog.addEventListener('close', () => {
        if (previous && previous.isConnected) previous.focus();
        resolve(dialog.returnValue === 'ok');
      }, { once: true });
    });
  }

  async function deleteManual(notice) {
    const ok = await confirmAction('공고를 지울까요?', `“${notice.name || notice.bid_no}” (${notice.bid_no})을(를) 지워요. 되돌릴 수 없어요.`, '지우기');
    if (!ok) return;
    try {
      await State.api('/api/manual/delete', { method: 'POST', body: { bid_no: notice.bid_no } });
      Detail.closeDetail();
      if (State.state.data) {
        const key = Data.rowKey(notice);
        State.state.data.upcoming = (State.state.data.upcoming || []).filter((row) => Data.rowKey(row) !== key);
        Lists.renderLists();
      }
      if (State.state.editing && State.state.editing.bid_no === notice.bid_no) resetManualForm();
      State.showNote(`공고를 지웠어요. (${notice.bid_no})`);
    } catch (error) {
      State.showError('공고를 지우지 못했어요.', error);
    }
  }

  return { manualInput, renderIndustryOptions, resetManualForm, editManual, updatePreviews, saveManual, deleteManual };
})();
