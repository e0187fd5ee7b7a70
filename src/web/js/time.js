// Service times are local time texts: "2026-12-13 09:00:00", "2026-12-13 09:00" or "2026-12-13T09:00".
const Time = (() => {
  function parseLocal(text) {
    if (typeof text !== 'string') return null;
    const m = text.match(/^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2}))?)?/);
    if (!m) return null;
    const [year, month, day, hour, minute, second] = m.slice(1).map((part) => Number(part || 0));
    // Date would roll "2026-13-45 99:99" over into a real but wrong day; such a text is not a time at all.
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59) return null;
    const date = new Date(year, month - 1, day, hour, minute, second);
    if (date.getFullYear() !== year || date.getMonth() !== month - 1 || date.getDate() !== day) return null;
    return date;
  }

  const pad = (n) => String(n).padStart(2, '0');
  const hhmm = (d) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;

  function dateText(d, withTime = true) {
    const now = new Date();
    const year = d.getFullYear() === now.getFullYear() ? '' : `${d.getFullYear()}년 `;
    const day = `${year}${d.getMonth() + 1}월 ${d.getDate()}일 (${Format.WEEKDAYS[d.getDay()]})`;
    return withTime ? `${day} ${hhmm(d)}` : day;
  }

  function timeText(text, withTime = true) {
    const d = parseLocal(text);
    return d ? dateText(d, withTime) : (text || '—');
  }

  function calendarDays(from, to) {
    const a = new Date(from.getFullYear(), from.getMonth(), from.getDate());
    const b = new Date(to.getFullYear(), to.getMonth(), to.getDate());
    return Math.round((b - a) / 86400000);
  }

  // How soon a notice opens, as a person would say it. A few hours ahead come with the clock time, and an
  // opening more than a day ago with its date: "2534일 전" is a date nobody can place.
  function untilText(d, now = new Date()) {
    const minutes = Math.floor((d - now) / 60000);
    if (minutes < 0) {
      const ago = -minutes;
      if (ago < 60) return `${ago}분 전 개찰`;
      if (ago < 1440) return `${Math.floor(ago / 60)}시간 전 개찰`;
      return `${dateText(d, false)} 개찰`;
    }
    if (minutes < 1) return '곧 개찰';
    if (minutes < 60) return `${minutes}분 후 · ${hhmm(d)}`;
    // Beside the clock time, the hours are rounded: "2시간 58분 후 · 15:00" no longer fits its column.
    if (minutes < 360) return `${Math.round(minutes / 60)}시간 후 · ${hhmm(d)}`;
    const days = calendarDays(now, d);
    if (days === 0) return `오늘 ${hhmm(d)}`;
    if (days === 1) return `내일 ${hhmm(d)}`;
    if (days === 2) return `모레 ${hhmm(d)}`;
    if (days < 7) return `${days}일 후 (${Format.WEEKDAYS[d.getDay()]}) ${hhmm(d)}`;
    return `${d.getMonth() + 1}월 ${d.getDate()}일 ${hhmm(d)}`;
  }

  // Beside a full date: only the distance, "3시간 후", "5일 후", "2일 전".
  function shortUntil(d, now = new Date()) {
    const minutes = Math.floor((d - now) / 60000);
    if (minutes < 0) {
      const ago = -minutes;
      if (ago < 60) return `${ago}분 전`;
      if (ago < 1440) return `${Math.floor(ago / 60)}시간 전`;
      return `${calendarDays(d, now)}일 전`;
    }
    if (minutes < 60) return `${minutes}분 후`;
    if (minutes < 1440) return `${Math.floor(minutes / 60)}시간 후`;
    return `${calendarDays(now, d)}일 후`;
  }

  function urgency(d, now = new Date()) {
    const minutes = (d - now) / 60000;
    if (minutes < 0) return 'past';
    if (minutes < 180) return 'urgent';
    if (minutes < 1440) return 'soon';
    return '';
  }

  // How soon it opens, on one line; the full date is the cell's title.
  function whenCell(openText) {
    const d = parseLocal(openText);
    if (!d) return State.el('td', { class: 'when', text: openText || '—' });
    const rel = State.el('span', { class: 'rel', 'data-open': openText, text: untilText(d) });
    return State.el('td', { class: `when ${urgency(d)}`, title: dateText(d) }, rel);
  }

  function refreshRelativeTimes() {
    const now = new Date();
    for (const rel of document.querySelectorAll('.rel[data-open]')) {
      const d = parseLocal(rel.dataset.open);
      if (!d) continue;
      rel.textContent = untilText(d, now);
      rel.parentElement.className = `when ${urgency(d, now)}`;
    }
    for (const rel of document.querySelectorAll('.rel[data-deadline]')) ListCells.showDeadline(rel, now);
  }

  function safeUrl(text) {
    if (typeof text !== 'string') return null;
    const trimmed = text.trim();
    if (!/^https?:\/\//i.test(trimmed)) return null;
    try {
      const url = new URL(trimmed);
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
    } catch (error) {
      return null;
    }
  }

  function externalLink(url, label) {
    return State.el('a', { href: url, target: '_blank', rel: 'noopener noreferrer', class: 'btn' }, label);
  }

  return { parseLocal, pad, hhmm, dateText, timeText, calendarDays, untilText, shortUntil, urgency, whenCell, refreshRelativeTimes, safeUrl, externalLink };
})();
