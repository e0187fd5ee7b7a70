// ---- Exports ----

const Exports = (() => {
  // The active list's rows as shown (filters and order), or all of its marked rows in the list's order.
  function exportRows() {
    if (!State.state.data) return [];
    if (State.$('export-scope').value !== 'marked') return ListFilters.visibleRows();
    const list = Lists.activeList();
    ListFilters.refreshView(list);
    return (list.sorted || list.all).filter((row) => row.marked);
  }

  const todayText = (d = new Date()) => `${d.getFullYear()}-${Time.pad(d.getMonth() + 1)}-${Time.pad(d.getDate())}`;

  function download(name, type, parts) {
    const url = URL.createObjectURL(new Blob(parts, { type }));
    const link = State.el('a', { href: url, download: name, hidden: true });
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  }

  // "2026-12-14 10:00" from any of the service's local time texts; '' when there is none.
  function minuteText(text) {
    const m = typeof text === 'string' && text.match(/^(\d{4}-\d{2}-\d{2})[ T](\d{2}:\d{2})/);
    return m && Time.parseLocal(text) ? `${m[1]} ${m[2]}` : '';
  }

  const wholeWon = (value) => (Format.isNumber(value) ? Math.round(Number(value)) : '');
  const plainRate = (value) => (Format.isNumber(value) ? Number(value) : '');

  // Result columns go only into a file of results: notices still to open have none.
  const FOR_RESULTS = true;
  const CSV_COLUMNS = [
    ['공고번호', (row) => `${row.bid_no || ''}${row.bid_ord ? '-' + row.bid_ord : ''}`],
    ['공고명', (row) => row.name],
    ['수요기관', (row) => row.dminstt],
    ['입찰 마감', (row) => minuteText(row.deadline)],
    ['개찰 일시', (row) => minuteText(row.open_dt)],
    ['기초금액(원)', (row) => wholeWon(row.bssamt)],
    ['추정가격(원)', (row) => wholeWon(row.presmpt_prce)],
    ['낙찰하한율(%)', (row) => plainRate(row.lwlt_rate)],
    ['A값(원)', (row) => (Format.isNumber(row.a_value) && Number(row.a_value) !== 0 ? wholeWon(row.a_value) : '')],
    ['추천 투찰 금액(원)', (row) => recommendationText(row, (amount) => amount)],
    ['참가 가능 업체', (row) => (Array.isArray(row.eligible) && row.eligible.length ? Data.companyNames(row.eligible) : '')],
    ['현장 지역', (row) => row.site_rgn],
    ['구분', (row) => (Data.isManual(row) ? '직접 입력' : '서비스')],
    ['처리', (row) => (row.marked ? '처리함' : '')],
    ['예정가격(원)', (row) => wholeWon(row.plnprc), FOR_RESULTS],
    ['사정률(%)', (row) => plainRate(row.real_rate), FOR_RESULTS],
    ['낙찰 업체', (row) => row.winner, FOR_RESULTS],
    ['낙찰 금액(원)', (row) => wholeWon(row.win_amount), FOR_RESULTS],
    ['낙찰률(%)', (row) => plainRate(row.win_rate), FOR_RESULTS],
    ['참가 업체 수', (row) => (Format.isNumber(row.n_bidders) ? Number(row.n_bidders) : ''), FOR_RESULTS],
    ['공고 주소', (row) => Time.safeUrl(row.detail_url) || ''],
  ];

  // One CSV field: numbers as they are; text from the service made inert for spreadsheets (a leading
  // "=", "+", "-", "@", tab or carriage return would start a formula) and quoted when it must be.
  function csvField(value) {
    if (typeof value === 'number') return Number.isFinite(value) ? String(value) : '';
    let text = value === null || value === undefined ? '' : String(value);
    if (/^[=+\-@\t\r]/.test(text)) text = `'${text}`;
    return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
  }

  function csvText(rows, { results }) {
    const columns = CSV_COLUMNS.filter(([, , forResults]) => results || !forResults);
    const lines = [columns.map(([title]) => csvField(title)).join(',')];
    for (const row of rows) lines.push(columns.map(([, cell]) => csvField(cell(row))).join(','));
    return `${lines.join('\r\n')}\r\n`;
  }

  function icsEscape(text) {
    return String(text).replace(/\\/g, '\\\\').replace(/;/g, '\\;').replace(/,/g, '\\,').replace(/\r\n|\r|\n/g, '\\n');
  }

  // Lines longer than 75 octets continue on the next line after one space, never inside a UTF-8 character.
  function icsFold(line) {
    const encoder = new TextEncoder();
    const pieces = [];
    let piece = '';
    let octets = 0;
    for (const ch of line) {
      const size = encoder.encode(ch).length;
      if (octets + size > 75) {
        pieces.push(piece);
        piece = ' ';
        octets = 1;
      }
      piece += ch;
      octets += size;
    }
    pieces.push(piece);
    return pieces.join('\r\n');
  }

  // "2026-12-14 10:00" -> "20261214T100000"; the end 30 minutes later, counted on the wall clock.
  function icsTime(text, addMinutes = 0) {
    const m = text.match(/^(\d{4})-(\d{2})-(\d{2}) (\d{2}):(\d{2})$/);
    const t = new Date(Date.UTC(+m[1], +m[2] - 1, +m[3], +m[4], +m[5] + addMinutes));
    return `${t.getUTCFullYear()}${Time.pad(t.getUTCMonth() + 1)}${Time.pad(t.getUTCDate())}T${Time.pad(t.getUTCHours())}${Time.pad(t.getUTCMinutes())}00`;
  }

  function icsStamp(d) {
    return `${d.getUTCFullYear()}${Time.pad(d.getUTCMonth() + 1)}${Time.pad(d.getUTCDate())}T${Time.pad(d.getUTCHours())}${Time.pad(d.getUTCMinutes())}${Time.pad(d.getUTCSeconds())}Z`;
  }

  function icsEvents(row, stamp) {
    const events = [];
    const number = `${row.bid_no || ''}-${row.bid_ord || ''}`;
    const description = [
      row.name || '',
      `수요기관: ${row.dminstt || '—'}`,
      `기초금액: ${Format.isNumber(row.bssamt) ? `${Format.wonExact(row.bssamt)} (${Format.won(row.bssamt)})` : '—'}`,
      `입찰 마감: ${minuteText(row.deadline) || '—'}`,
      `개찰: ${minuteText(row.open_dt) || '—'}`,
      `공고번호: ${number}`,
    ].join('\n');
    const url = Time.safeUrl(row.detail_url);
    for (const [kind, label, text] of [['deadline', '입찰 마감', minuteText(row.deadline)], ['open', '개찰', minuteText(row.open_dt)]]) {
      if (!text) continue;
      events.push(
        'BEGIN:VEVENT',
        `UID:${encodeURIComponent(number)}-${kind}@tavrino`,
        `DTSTAMP:${stamp}`,
        `DTSTART;TZID=Asia/Seoul:${icsTime(text)}`,
        `DTEND;TZID=Asia/Seoul:${icsTime(text, 30)}`,
        `SUMMARY:${icsEscape(`[${label}] ${row.name || number}`)}`,
        `DESCRIPTION:${icsEscape(description)}`,
        ...(row.dminstt ? [`LOCATION:${icsEscape(row.dminstt)}`] : []),
        ...(url ? [`URL:${url}`] : []),
        'TRANSP:TRANSPARENT',
        'END:VEVENT');
    }
    return events;
  }

  function icsText(rows, now = new Date()) {
    const stamp = icsStamp(now);
    const lines = [
      'BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Tavrino//Bid notices//KO', 'CALSCALE:GREGORIAN', 'METHOD:PUBLISH',
      'BEGIN:VTIMEZONE', 'TZID:Asia/Seoul', 'BEGIN:STANDARD', 'DTSTART:19700101T000000',
      'TZOFFSETFROM:+0900', 'TZOFFSETTO:+0900', 'TZNAME:KST', 'END:STANDARD', 'END:VTIMEZONE',
      ...rows.flatMap((row) => icsEvents(row, stamp)),
      'END:VCALENDAR',
    ];
    return `${lines.map(icsFold).join('\r\n')}\r\n`;
  }

  function exportList(kind) {
    const rows = exportRows();
    if (!rows.length) {
      State.showNote(State.$('export-scope').value === 'marked' ? '처리 표시한 공고가 없어 내보낼 것이 없어요.' : '보이는 공고가 없어 내보낼 것이 없어요.');
      return;
    }
    const name = `타브리노-공고-${todayText()}`;
    if (kind === 'csv') {
      // The byte-order mark tells Excel the file is UTF-8.
      download(`${name}.csv`, 'text/csv;charset=utf-8', ['\ufeff', csvText(rows, { results: State.state.tab === 'results' })]);
      State.showNote(`공고 ${rows.length}건을 내보냈어요. ${recommendationCoverage(rows)}`);
    } else {
      download(`${name}.ics`, 'text/calendar;charset=utf-8', [icsText(rows)]);
      State.showNote(`공고 ${rows.length}건을 내보냈어요.`);
    }
  }

  // ---- Recommendations seen in this session (for the printed list and the export) ----

  function rememberRecommendation(key, rec) {
    const picks = Array.isArray(rec && rec.picks) ? rec.picks.filter((pick) => Format.isNumber(pick.amount)) : [];
    if (!picks.length) return;
    State.state.recommended.set(key, picks.map((pick) => Math.round(Number(pick.amount))));
    if (Print.printing()) Print.renderPrintDay();
  }

  function recommendedAmounts(row) {
    return State.state.recommended.get(Data.rowKey(row)) || [];
  }

  // A recommendation is worked out when a notice's detail is opened; a row without one says so rather than
  // stay blank.
  const NO_RECOMMENDATION = '아직 없음 (상세를 열면 계산)';

  function recommendationText(row, format) {
    const amounts = recommendedAmounts(row);
    return amounts.length ? amounts.map(format).join(' / ') : NO_RECOMMENDATION;
  }

  function recommendationCoverage(rows) {
    const covered = rows.filter((row) => recommendedAmounts(row).length).length;
    if (covered === rows.length) return '모든 공고에 추천 투찰 금액이 있어요.';
    return `추천 투찰 금액은 이 화면에서 상세를 연 ${covered}건에만 있어요.`;
  }

  return { exportList, rememberRecommendation, recommendedAmounts, recommendationText, recommendationCoverage };
})();
