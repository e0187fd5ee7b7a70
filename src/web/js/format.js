// ---- Formats ----

const Format = (() => {
  const numberFormat = new Intl.NumberFormat('ko-KR');
  const WEEKDAYS = ['일', '월', '화', '수', '목', '금', '토'];

  function isNumber(value) {
    return value !== null && value !== undefined && value !== '' && typeof value !== 'boolean' && Number.isFinite(Number(value));
  }

  // 1234567890 -> "12억 3,456만 7,890원"; 1234500000 -> "12억 3,450만원".
  function won(value) {
    if (!isNumber(value)) return '—';
    let amount = Math.round(Number(value));
    const sign = amount < 0 ? '-' : '';
    amount = Math.abs(amount);
    const eok = Math.floor(amount / 1e8);
    const man = Math.floor((amount % 1e8) / 1e4);
    const rest = amount % 1e4;
    const parts = [];
    if (eok) parts.push(`${numberFormat.format(eok)}억`);
    if (man) parts.push(`${numberFormat.format(man)}만`);
    if (rest || parts.length === 0) parts.push(numberFormat.format(rest));
    return `${sign}${parts.join(' ')}원`;
  }

  function wonExact(value) {
    return isNumber(value) ? `${numberFormat.format(Math.round(Number(value)))}원` : '';
  }

  function percent(value, digits = 3) {
    if (!isNumber(value)) return '—';
    const text = Number(value).toFixed(digits).replace(/\.?0+$/, '');
    return `${text}%`;
  }

  function count(value) {
    return isNumber(value) ? numberFormat.format(Number(value)) : '—';
  }

  // The decimals a number was given with: 100.367 → 3, 99.46 → 2, 100 → 0.
  function placesOf(value) {
    if (!isNumber(value)) return 0;
    const text = String(Number(value));
    if (text.includes('e')) return 0;
    const dot = text.indexOf('.');
    return dot < 0 ? 0 : text.length - dot - 1;
  }

  // The places a column of percentages is written with: as many as the most precise value has (so that none
  // shows fewer than it was given), at most six, the same in every row so that the decimals line up.
  function columnPlaces(values) {
    let places = 0;
    for (const value of values) places = Math.max(places, placesOf(value));
    return Math.min(places, 6);
  }

  // A percentage with exactly `places` decimals: 100.2 with 3 → "100.200%".
  function fixedPercent(value, places) {
    return isNumber(value) ? `${Number(value).toFixed(places)}%` : '—';
  }

  return { numberFormat, WEEKDAYS, isNumber, won, wonExact, percent, count, columnPlaces, fixedPercent };
})();
