// ---- Money input ----

const Money = (() => {
  // Amounts are read exactly as the program reads them when it stores a notice, so the preview shows
  // what will be stored. Units, tried in this order ("천만" before "천"); each multiplies only the digits
  // directly before it, which is why "1억 2천" is 100,002,000원.
  const WON_UNITS = [['억', 1e8], ['천만', 1e7], ['백만', 1e6], ['만', 1e4], ['천', 1e3]];
  const BARE_THOUSAND = '천';
  const TEN_THOUSANDS = ['천만', '백만', '만'];
  const NUMBER_TEXT = /^\s*[+-]?(?:(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?|inf|infinity|nan)\s*$/i;
  const SPACE_CLASS = '\\u0009-\\u000D\\u0020\\u0085\\u00A0\\u1680\\u2000-\\u200A\\u2028\\u2029\\u202F\\u205F\\u3000';
  const OUTER_SPACE = new RegExp(`^[${SPACE_CLASS}]+|[${SPACE_CLASS}]+$`, 'g');

  // Unicode decimal digits come in runs of ten starting at zero, so a digit's place in its run is its value.
  function digitValue(ch) {
    let code = ch.codePointAt(0);
    let steps = 0;
    while (/\p{Nd}/u.test(String.fromCodePoint(code - 1))) { code -= 1; steps += 1; }
    return steps % 10;
  }

  function asciiDigits(text) {
    return text.replace(/\p{Nd}/gu, (ch) => (/[0-9]/.test(ch) ? ch : String(digitValue(ch))));
  }

  function readNumber(text) {
    const plain = asciiDigits(text);
    if (!NUMBER_TEXT.test(plain)) return null;
    const word = plain.trim().replace(/^[+-]/, '').toLowerCase();
    const sign = plain.trim().startsWith('-') ? -1 : 1;
    if (word === 'nan') return NaN;
    if (word === 'inf' || word === 'infinity') return sign * Infinity;
    return Number(plain.trim());
  }

  // Splits a money text into digit runs and units; null when a character is neither.
  function wonTokens(text) {
    const chars = [];
    const at = [];
    [...String(text)].forEach((ch, index) => { if (ch !== ',' && ch !== ' ' && ch !== '원') { chars.push(ch); at.push(index); } });
    const tokens = [];
    let digits = '';
    for (let i = 0; i < chars.length;) {
      const ch = chars[i];
      if (ch === '.' || /\p{Nd}/u.test(ch)) { digits += ch; i += 1; continue; }
      const rest = chars.slice(i, i + 2).join('');
      const unit = WON_UNITS.find(([name]) => rest.startsWith(name));
      if (!unit) return null;
      tokens.push({ digits, unit: unit[0], size: unit[1], at: at[i] });
      digits = '';
      i += unit[0].length;
    }
    return { tokens, tail: digits, squeezed: chars.join('') };
  }

  function sumTokens(tokens, tail, sizeOf = (token) => token.size) {
    let total = 0;
    for (const token of tokens) {
      const count = token.digits ? readNumber(token.digits) : 1;
      if (count === null || Number.isNaN(count)) return null;
      total += count * sizeOf(token);
    }
    if (tail) {
      const rest = readNumber(tail);
      if (rest === null || Number.isNaN(rest)) return null;
      total += rest;
    }
    return total === 0 ? null : total;
  }

  function parseWon(text) {
    const split = wonTokens(text || '');
    if (!split || !split.squeezed) return null;
    const whole = readNumber(split.squeezed);
    if (whole !== null) return whole;
    return sumTokens(split.tokens, split.tail);
  }

  // A bare 천 after 억 with no 만 unit between: "1억 2천" is read as 100,002,000원, though many who type it
  // mean 1억 2천만원. Returns the other reading and how to write it, or null.
  function thousandAfterEok(text, split) {
    if (!split || readNumber(split.squeezed) !== null) return null;
    const suspects = [];
    let afterEok = false;
    for (const token of split.tokens) {
      if (token.unit === '억') afterEok = true;
      else if (TEN_THOUSANDS.includes(token.unit)) afterEok = false;
      else if (token.unit === BARE_THOUSAND && afterEok) suspects.push(token);
    }
    if (!suspects.length) return null;
    const meant = sumTokens(split.tokens, split.tail, (token) => (suspects.includes(token) ? 1e7 : token.size));
    if (meant === null) return null;
    return { meant, label: spokenWon(meant) };
  }

  // Below 10,000 as said aloud: 2500 -> "2천5백", 1234 -> "1천2백34".
  function spokenBelowTenThousand(amount) {
    const thousands = Math.floor(amount / 1000);
    const hundreds = Math.floor((amount % 1000) / 100);
    const rest = amount % 100;
    return `${thousands ? `${thousands}천` : ''}${hundreds ? `${hundreds}백` : ''}${rest ? rest : ''}`;
  }

  // An amount the way a person says it: 125,000,000 -> "1억 2천5백만원", 120,003,000 -> "1억 2천만 3천원".
  function spokenWon(value) {
    if (!Number.isInteger(value) || value <= 0) return exactWon(value);
    const eok = Math.floor(value / 1e8);
    const man = Math.floor((value % 1e8) / 1e4);
    const rest = value % 1e4;
    const parts = [];
    if (eok) parts.push(`${Format.numberFormat.format(eok)}억`);
    if (man) parts.push(`${spokenBelowTenThousand(man)}만`);
    if (rest) parts.push(spokenBelowTenThousand(rest));
    return `${parts.join(' ')}원`;
  }

  // How the program will read a money field: the amount, no value, or unreadable; and the other likely reading.
  function moneyReading(raw) {
    const text = String(raw || '').replace(OUTER_SPACE, '');
    if (!text) return { text, empty: true };
    const split = wonTokens(text);
    let value = parseWon(text);
    if (value === null) value = readNumber(text.replace(/[,%]/g, ''));
    if (value === null || !Number.isFinite(value)) return { text, unreadable: true };
    return { text, value, other: thousandAfterEok(text, split) };
  }

  const exactFormat = new Intl.NumberFormat('ko-KR', { maximumFractionDigits: 6 });
  const exactWon = (value) => `${exactFormat.format(value)}원`;

  const MONEY_FIELDS = ['m-bss', 'm-presmpt', 'm-a', 'p-min', 'p-max'];

  function showMoneyReading(id) {
    const reading = moneyReading(State.$(id).value);
    const preview = State.$(`${id}-preview`);
    const warn = State.$(`${id}-warn`);
    preview.classList.toggle('bad', !!reading.unreadable);
    warn.textContent = '';
    if (reading.empty) { preview.textContent = ''; return; }
    if (reading.unreadable) { preview.textContent = '금액으로 읽을 수 없어요.'; return; }
    preview.textContent = `= ${exactWon(reading.value)} (${Format.won(reading.value)})`;
    if (reading.other) {
      warn.textContent = `“${reading.text}”은(는) ${exactWon(reading.value)}으로 읽혀요. ` +
        `${reading.other.label}(${exactWon(reading.other.meant)})이라면 “천만”으로 적어 주세요.`;
    }
  }

  // Before saving, asks about every field whose text reads differently from what it likely means, and
  // writes the chosen amount into the field as plain digits. False when the user goes back to edit.
  async function settleMoneyFields(ids) {
    for (const id of ids) {
      const reading = moneyReading(State.$(id).value);
      if (!reading.other) continue;
      const dialog = State.$('money-ask');
      State.$('money-ask-title').textContent = `${reading.other.label}(${exactWon(reading.other.meant)})을 뜻하셨나요?`;
      State.$('money-ask-text').textContent = `“${reading.text}”은(는) 적힌 그대로 읽으면 ${exactWon(reading.value)}(${Format.won(reading.value)})이에요. ` +
        '저장할 금액을 골라 주세요.';
      State.$('money-ask-meant').textContent = `네, ${exactWon(reading.other.meant)} (${Format.won(reading.other.meant)})`;
      State.$('money-ask-typed').textContent = `아니요, 적은 그대로 ${exactWon(reading.value)} (${Format.won(reading.value)})`;
      dialog.returnValue = '';
      dialog.showModal();
      State.$('money-ask-meant').focus();
      const choice = await new Promise((resolve) => dialog.addEventListener('close', () => resolve(dialog.returnValue), { once: true }));
      if (choice !== 'meant' && choice !== 'typed') { State.$(id).focus(); return false; }
      State.$(id).value = Format.numberFormat.format(choice === 'meant' ? reading.other.meant : reading.value);
      showMoneyReading(id);
    }
    return true;
  }

  return { moneyReading, MONEY_FIELDS, showMoneyReading, settleMoneyFields };
})();
