// ---- Desktop alerts ----

const Alerts = (() => {
  const ALERT_DEFAULTS = { on: false, deadlineLead: 60, openLead: 30 };

  function alertSettings() {
    return { ...ALERT_DEFAULTS, ...State.readStored(State.STORED.alerts, {}) };
  }

  function saveAlertSettings(change) {
    const next = { ...alertSettings(), ...change };
    State.writeStored(State.STORED.alerts, next);
    return next;
  }

  const DENIED_HELP = '브라우저가 이 화면의 알림을 막고 있어요. 주소창 왼쪽의 사이트 정보 아이콘(자물쇠 또는 ⓘ)을 눌러 ' +
    '‘알림’을 ‘허용’으로 바꾼 뒤 이 화면을 새로 고침해 주세요. Windows의 설정 > 시스템 > 알림에서 브라우저 알림이 꺼져 있지 않은지도 확인해 주세요.';

  function renderAlertSettings() {
    const settings = alertSettings();
    const supported = typeof window.Notification === 'function';
    const permission = supported ? Notification.permission : 'unsupported';
    State.$('alerts-on').checked = settings.on && permission === 'granted';
    State.$('alerts-deadline-lead').value = String(settings.deadlineLead);
    State.$('alerts-open-lead').value = String(settings.openLead);
    let text = '알림 설정은 이 컴퓨터의 이 브라우저에만 저장돼요.';
    if (!supported) text = '이 브라우저는 바탕화면 알림을 지원하지 않아요.';
    else if (permission === 'denied') text = DENIED_HELP;
    else if (State.$('alerts-on').checked) text = `켜져 있어요. 입찰 마감 ${leadText(settings.deadlineLead)} 전, 개찰 ${leadText(settings.openLead)} 전에 한 번씩 알려 드려요.`;
    State.$('alerts-status').textContent = text;
  }

  function leadText(minutes) {
    if (minutes % 1440 === 0) return `${minutes / 1440}일`;
    if (minutes % 60 === 0) return `${minutes / 60}시간`;
    return `${minutes}분`;
  }

  async function switchAlerts(on) {
    if (!on) {
      saveAlertSettings({ on: false });
      renderAlertSettings();
      return;
    }
    if (typeof window.Notification !== 'function') { renderAlertSettings(); return; }
    let permission = Notification.permission;
    if (permission === 'default') {
      try { permission = await Notification.requestPermission(); } catch (error) { permission = 'denied'; }
    }
    saveAlertSettings({ on: permission === 'granted' });
    renderAlertSettings();
    if (permission === 'granted') checkAlerts();
  }

  function firedAlerts() {
    return State.readStored(State.STORED.alertsFired, {});
  }

  // Each alert fires once: its key names the notice, the kind and the time it is for, so a changed time alerts again.
  function checkAlerts(now = new Date()) {
    const settings = alertSettings();
    if (!settings.on || typeof window.Notification !== 'function' || Notification.permission !== 'granted') return;
    if (!State.state.data) return;
    const fired = firedAlerts();
    let changed = false;
    for (const [key, at] of Object.entries(fired)) {
      if (now - at > 14 * Due.DAY_MS) { delete fired[key]; changed = true; }
    }
    for (const row of State.state.data.upcoming || []) {
      if (row.marked) continue;
      for (const [kind, text, lead] of [['deadline', row.deadline, settings.deadlineLead], ['open', row.open_dt, settings.openLead]]) {
        const d = Time.parseLocal(text);
        if (!d || d <= now || d - now > Number(lead) * 60000) continue;
        const key = `${Data.rowKey(row)}|${kind}|${text}`;
        if (fired[key]) continue;
        fired[key] = now.getTime();
        changed = true;
        showAlert(row, kind, d, now);
      }
    }
    if (changed) State.writeStored(State.STORED.alertsFired, fired);
  }

  function showAlert(row, kind, d, now) {
    const minutes = Math.max(1, Math.round((d - now) / 60000));
    const left = minutes < 60 ? `${minutes}분` : leadText(Math.round(minutes / 60) * 60);
    const title = kind === 'deadline' ? `입찰 마감 ${left} 전: ${Time.hhmm(d)}` : `개찰 ${left} 전: ${Time.hhmm(d)}`;
    const body = `${row.name || row.bid_no}\n${row.dminstt || ''} · ${kind === 'deadline' ? '입찰 마감' : '개찰'} ${Time.dateText(d)}`;
    let notification;
    try {
      notification = new Notification(title, { body, tag: `${Data.rowKey(row)}|${kind}`, lang: 'ko' });
    } catch (error) {
      return;
    }
    notification.onclick = () => {
      window.focus();
      Detail.openDetail(row.bid_no, row.bid_ord);
      notification.close();
    };
  }

  return { saveAlertSettings, renderAlertSettings, switchAlerts, checkAlerts };
})();
