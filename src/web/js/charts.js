// ---- Pictures: the agency's 사정률, the preliminary prices and bids of an opened notice, the backtest ----
//
// Each picture function takes plain numbers and returns a <figure> element built node by node (or '' when it
// has nothing to draw): an inline SVG, a legend whose keys use the same shapes, and a text summary for screen
// readers. Every text, a company's name included, goes in as a text node or an attribute value, never as
// markup. They read no page state, so they can be drawn and tested from data alone. Marks that carry a value
// are focusable (one Tab stop per picture, the arrow keys move between marks) and show their value in a tip,
// a behaviour installed once for the whole document. Colours only repeat what shape, fill pattern and line
// style already say.
// The number formats are the page's own (percent, won, wonExact, count), so a tip reads like the tables.

const Charts = (() => {
  const SVG_NS = 'http://www.w3.org/2000/svg';
  // SVG coordinates with two decimals are exact enough for any screen and keep the attributes short.
  const at = (value) => String(Math.round(value * 100) / 100);
  const numeric = (value) => (Format.isNumber(value) ? Number(value) : null);

  // An SVG element: attributes left out when null, undefined or false, numbers written with `at`; children
  // are nodes or texts (nested lists flattened), a text always becoming a text node.
  function svg(name, map = {}, children = []) {
    const node = document.createElementNS(SVG_NS, name);
    for (const [attribute, value] of Object.entries(map)) {
      if (value === null || value === undefined || value === false) continue;
      node.setAttribute(attribute, typeof value === 'number' ? at(value) : String(value));
    }
    for (const child of [children].flat(Infinity)) {
      if (child === null || child === undefined || child === false || child === '') continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // A linear map from a value domain onto a pixel range.
  function scale(low, high, from, to) {
    const span = high - low || 1;
    const map = (value) => from + ((value - low) / span) * (to - from);
    map.low = low;
    map.high = high;
    return map;
  }

  // The smallest "round" step (1, 2, 2.5 or 5 times a power of ten) that cuts `span` into at most `parts`.
  function niceStep(span, parts) {
    const raw = span / Math.max(parts, 1);
    const power = 10 ** Math.floor(Math.log10(raw || 1));
    for (const factor of [1, 2, 2.5, 5, 10]) if (factor * power >= raw - 1e-12) return factor * power;
    return 10 * power;
  }
  // As many decimals as the step itself has: 0.25 → 2, 0.5 → 1, 2 → 0.
  const decimalsOf = (step) => (String(Number(step.toPrecision(6))).split('.')[1] || '').length;

  function ticks(low, high, step) {
    const list = [];
    for (let value = Math.ceil(low / step - 1e-9) * step; value <= high + step * 1e-9; value += step) {
      list.push(Math.round(value / step) * step);
    }
    return list;
  }

  // Marks close together move to side lanes (0, -1, +1, -2, +2 …) so that none hides another.
  function dodge(xs, gap, lanes = 5) {
    const placed = [];
    return xs.map((x) => {
      for (let lane = 0; lane < lanes; lane += 1) {
        const offset = lane === 0 ? 0 : (lane % 2 ? -1 : 1) * Math.ceil(lane / 2);
        if (!placed.some((p) => p.offset === offset && Math.abs(p.x - x) < gap)) {
          placed.push({ x, offset });
          return offset;
        }
      }
      return 0;
    });
  }

  // Shapes centred on (x, y); `size` is about half their width.
  const SHAPES = {
    circle: (x, y, size) => svg('circle', { cx: x, cy: y, r: size }),
    diamond: (x, y, size) => svg('path', { d: `M${at(x)} ${at(y - size * 1.3)}L${at(x + size * 1.3)} ${at(y)}L${at(x)} ${at(y + size * 1.3)}L${at(x - size * 1.3)} ${at(y)}Z` }),
    down: (x, y, size) => svg('path', { d: `M${at(x - size * 1.2)} ${at(y - size)}L${at(x + size * 1.2)} ${at(y - size)}L${at(x)} ${at(y + size)}Z` }),
    up: (x, y, size) => svg('path', { d: `M${at(x - size * 1.2)} ${at(y + size)}L${at(x + size * 1.2)} ${at(y + size)}L${at(x)} ${at(y - size)}Z` }),
  };

  // A mark that can be focused: its label is both what a screen reader says and what the tip shows.
  const mark = (label, className, inner, extra = {}) => svg('g', { class: `chart-mark ${className}`, role: 'img', 'aria-label': label, tabindex: '-1', ...extra }, inner);

  function patterns(id) {
    const hatch = (name, size, width) => svg('pattern', { id: `${id}-${name}`, class: `pat-${name}`, patternUnits: 'userSpaceOnUse', width: size, height: size, patternTransform: 'rotate(45)' },
      [svg('rect', { width: size, height: size }), svg('line', { x1: 0, y1: 0, x2: 0, y2: size, 'stroke-width': width })]);
    return svg('defs', {}, [hatch('band', 8, 2), hatch('own', 6, 3), hatch('win', 6, 3)]);
  }

  function legend(items) {
    return State.el('ul', { class: 'chart-legend' }, items.map(({ key, label }) =>
      State.el('li', null, svg('svg', { class: 'chart-key', viewBox: '0 0 20 16', width: '20', height: '16', 'aria-hidden': 'true', focusable: 'false' }, key), label)));
  }

  // The widest a picture is drawn on paper (180 mm), in CSS pixels.
  const PAPER_WIDTH = 680;

  // Fills are written against the placeholder pattern names "P-…"; each picture points them at its own
  // patterns, since two pictures on one page must not share ids.
  function ownPatterns(root, id) {
    for (const node of root.querySelectorAll('[style*="url(#P-"]')) {
      node.setAttribute('style', node.getAttribute('style').replaceAll('url(#P-', `url(#${id}-`));
    }
  }

  // The figure around a picture. The first mark is the picture's one Tab stop.
  function figure({ id, title, summary, width, height, body, keys, className }) {
    const node = State.el('figure', { class: `chart ${className}`, id },
      State.el('figcaption', { id: `${id}-title`, class: 'chart-title' }, title),
      // On paper a picture wider than the page's 680 px shrinks; its letters are set larger by as much.
      svg('svg', { viewBox: `0 0 ${width} ${height}`, role: 'group', 'aria-labelledby': `${id}-title`, 'aria-describedby': `${id}-summary`,
        style: `max-width:${width}px;--paper-font:${at(11 * Math.max(1, width / PAPER_WIDTH))}px` },
      [patterns(id), body]),
      legend(keys),
      State.el('p', { id: `${id}-summary`, class: 'sr-only' }, summary),
      State.el('div', { class: 'chart-tip', 'aria-hidden': 'true', hidden: 'hidden' }));
    const first = node.querySelector('.chart-mark');
    if (first) first.setAttribute('tabindex', '0');
    ownPatterns(node, id);
    return node;
  }

  function axis(map, y, values, label, { tickSize = 5, strong } = {}) {
    const out = [svg('line', { class: 'axis', x1: map(map.low), x2: map(map.high), y1: y, y2: y })];
    for (const value of values) {
      const x = map(value);
      out.push(svg('line', { class: strong && strong(value) ? 'tick strong' : 'tick', x1: x, x2: x, y1: y, y2: y + tickSize }));
      out.push(svg('text', { class: 'tick-label', x, y: y + tickSize + 13, 'text-anchor': 'middle' }, label(value)));
    }
    return out;
  }

  // A label above a mark, kept inside the picture.
  function label(x, y, text, width, className = 'chart-label') {
    const half = text.length * 5.5;
    const cx = Math.min(Math.max(x, half + 2), width - half - 2);
    return svg('text', { class: className, x: cx, y, 'text-anchor': 'middle' }, text);
  }

  // Labels on one row, each over its x and kept inside the picture; neighbours closer than their widths are
  // spread apart around their middle.
  function labelRow(items, y, width, gap = 8) {
    const placed = items.map((item) => ({ ...item, half: item.text.length * 5.5 })).sort((a, b) => a.x - b.x);
    for (let i = 1; i < placed.length; i += 1) {
      const [a, b] = [placed[i - 1], placed[i]];
      const need = a.half + b.half + gap - (b.x - a.x);
      if (need > 0) { a.x -= need / 2; b.x += need / 2; }
    }
    return placed.map((item) => label(item.x, y, item.text, width, item.className));
  }

  // ---- The agency's 사정률 around 100% ----

  // The 사정률 at which a bid of `amount` sits exactly on the lowest acceptable amount: below it the bid is
  // valid, above it too low. Inverts floor = A + (planned − A) × rate / 100.
  function impliedRate(amount, base, lowestRate, aValue) {
    if (![amount, base, lowestRate].every((v) => Format.isNumber(v) && Number(v) > 0)) return null;
    const a = numeric(aValue) || 0;
    const planned = a + (Number(amount) - a) / (Number(lowestRate) / 100);
    return (planned / Number(base)) * 100;
  }

  // `agency` is the detail's agency statistics, `own` the notice's own 사정률 once opened, `rec` the
  // recommendation shown (or none) and `aValue` the notice's A value. `unfetched` says that the agency's
  // record was never asked for (a hand-entered notice): its absence is then no statement about the agency.
  function agencyRates({ agency = {}, own, rec, aValue, unfetched = false }) {
    const { n, mean, min, max } = agency;
    const recent = Array.isArray(agency.recent) ? agency.recent : [];
    const expected = rec ? rec.expected_rate : null;
    const points = recent.filter((r) => Format.isNumber(r.real_rate)).map((r) => ({ ...r, rate: Number(r.real_rate) }));
    const picked = (rec && Array.isArray(rec.picks) ? rec.picks : [])
      .map((p) => ({ bidRate: p.rate, rate: impliedRate(p.amount, rec.base, rec.lwlt, aValue) }))
      .filter((p) => p.rate !== null);
    const values = [...points.map((p) => p.rate), mean, min, max, own, expected, ...picked.map((p) => p.rate)].map(numeric).filter((v) => v !== null);
    if (!values.length) return '';
    const width = 760;
    const height = 178;
    const reach = Math.max(...values.map((v) => Math.abs(v - 100)), 0.2) * 1.08;
    const step = niceStep(reach, 4);
    const half = Math.ceil(reach / step) * step;
    const x = scale(100 - half, 100 + half, 56, width - 56);
    const digits = decimalsOf(step);
    const marks = [];
    const back = [];

    // The band and the mean line lie under the recent openings: their pointer areas are drawn first, beneath
    // every mark, so that a point over them shows its own value; their marks (the keyboard's) only outline.
    if (Format.isNumber(min) && Format.isNumber(max)) {
      const area = { x: x(min), y: 62, width: Math.max(x(max) - x(min), 1), height: 42 };
      back.push(svg('rect', { class: 'band', ...area, style: 'fill:url(#P-band)', 'data-mark': 'band' }));
      marks.push({ value: (Number(min) + Number(max)) / 2, order: 0, node: mark(`최저–최고 사정률 ${Format.percent(min, 2)} ~ ${Format.percent(max, 2)}`, 'band-mark',
        svg('rect', { class: 'hit', ...area }), { 'data-key': 'band' }) });
    }
    if (Format.isNumber(mean)) {
      const mx = x(mean);
      back.push(svg('rect', { class: 'hit', x: mx - 5, y: 56, width: 10, height: 54, 'data-mark': 'mean' }));
      marks.push({ value: Number(mean), order: 1, node: mark(`평균 사정률 ${Format.percent(mean, 2)}`, 'mean',
        [svg('line', { x1: mx, x2: mx, y1: 56, y2: 110 }), svg('rect', { class: 'hit', x: mx - 5, y: 56, width: 10, height: 54 })], { 'data-key': 'mean' }) });
      back.push(label(mx, 52, `평균 ${Format.percent(mean, 2)}`, width, 'chart-label muted'));
    }
    const history = [...points.map((p) => ({ ...p, kind: 'recent' })), ...(Format.isNumber(own) ? [{ rate: Number(own), kind: 'own' }] : [])];
    history.sort((a, b) => (a.kind === 'own' ? -1 : b.kind === 'own' ? 1 : 0));
    const offsets = dodge(history.map((p) => x(p.rate)), 14);
    history.forEach((p, index) => {
      const cy = 83 + offsets[index] * 12;
      if (p.kind === 'own') {
        marks.push({ value: p.rate, order: 3, node: mark(`이 공고의 사정률 ${Format.percent(p.rate, 4)}`, 'own', SHAPES.diamond(x(p.rate), cy, 7)) });
      } else {
        const when = p.open_dt ? `${String(p.open_dt).slice(0, 10)} 개찰` : '최근 개찰';
        marks.push({ value: p.rate, order: 2, node: mark(`${when}${p.name ? ` ${p.name}` : ''} · 사정률 ${Format.percent(p.rate, 4)}`, 'recent', SHAPES.circle(x(p.rate), cy, 6)) });
      }
    });
    if (Format.isNumber(expected)) {
      marks.push({ value: Number(expected), order: 4, node: mark(`예상 사정률 ${Format.percent(expected, 2)}`, 'expected', SHAPES.down(x(expected), 30, 7)) });
      back.push(label(x(expected), 14, '예상', width));
    }
    picked.forEach((pick, index) => {
      const name = `${index + 1}안`;
      marks.push({ value: pick.rate, order: 5, node: mark(`${name} (투찰률 ${Format.percent(pick.bidRate)}): 사정률 ${Format.percent(pick.rate, 2)}에서 하한 금액과 같아져요`, 'pick',
        SHAPES.up(x(pick.rate), 150, 7)) });
      back.push(label(x(pick.rate), 172, name, width, 'chart-label pick-label'));
    });
    marks.sort((a, b) => a.value - b.value || a.order - b.order);
    const body = [back,
      axis(x, 114, ticks(x.low, x.high, step), (v) => `${v.toFixed(digits)}%`, { strong: (v) => Math.abs(v - 100) < 1e-9 }),
      marks.map((m) => m.node)];

    const parts = [];
    if (unfetched && !points.length) parts.push('직접 입력한 공고라 이 기관의 지난 개찰 기록은 받아 오지 않아 그리지 않았어요.');
    if (Format.isNumber(n) && Number(n) > 0 && Format.isNumber(mean)) {
      parts.push(`이 기관의 지난 개찰 ${Format.count(n)}건은 사정률 평균 ${Format.percent(mean, 2)}${Format.isNumber(min) && Format.isNumber(max) ? `, 최저 ${Format.percent(min, 2)}, 최고 ${Format.percent(max, 2)}` : ''}예요.`);
    }
    if (points.length) parts.push(`최근 ${points.length}건의 사정률은 ${points.map((p) => Format.percent(p.rate, 2)).join(', ')}예요.`);
    if (Format.isNumber(own)) parts.push(`이 공고의 사정률은 ${Format.percent(own, 4)}예요.`);
    if (Format.isNumber(expected)) parts.push(`추천의 예상 사정률은 ${Format.percent(expected, 2)}예요.${unfetched ? ' 서비스가 추천에서 정한 값이에요.' : ''}`);
    picked.forEach((pick, index) => parts.push(`${index + 1}안은 사정률 ${Format.percent(pick.rate, 2)}에서 하한 금액과 같아져요.`));

    const keys = [];
    if (points.length) keys.push({ key: svg('g', { class: 'recent' }, SHAPES.circle(10, 8, 5)), label: '최근 개찰' });
    if (Format.isNumber(min) && Format.isNumber(max)) keys.push({ key: svg('rect', { class: 'band', x: 1, y: 2, width: 18, height: 12, style: 'fill:url(#P-band)' }), label: '최저–최고' });
    if (Format.isNumber(mean)) keys.push({ key: svg('line', { class: 'mean-key', x1: 10, x2: 10, y1: 0, y2: 16 }), label: '평균' });
    if (Format.isNumber(own)) keys.push({ key: svg('g', { class: 'own' }, SHAPES.diamond(10, 8, 5)), label: '이 공고' });
    if (Format.isNumber(expected)) keys.push({ key: svg('g', { class: 'expected' }, SHAPES.down(10, 8, 6)), label: '예상 사정률' });
    if (picked.length) keys.push({ key: svg('g', { class: 'pick' }, SHAPES.up(10, 8, 6)), label: '추천 금액이 하한에 닿는 사정률' });

    const title = `사정률 (예정가격 ÷ 기초금액)${unfetched && !points.length ? ' · 기관 기록은 받아 오지 않음 (직접 입력)' : ''}`;
    return figure({ id: 'chart-agency', className: 'chart-agency', title, summary: parts.join(' '), width, height, body, keys });
  }

  // ---- Preliminary prices of an opened notice on an amount axis ----

  // A tick label short enough for the axis: "12.35억", "8,500만".
  function shortAmount(value, step) {
    if (Math.abs(value) >= 1e8) return `${(value / 1e8).toFixed(decimalsOf(step / 1e8))}억`;
    const digits = decimalsOf(step / 1e4);
    return `${(value / 1e4).toLocaleString('ko-KR', { minimumFractionDigits: digits, maximumFractionDigits: digits })}만`;
  }

  function preliminaryPrices({ prepar = [], planned, base }) {
    const prices = prepar.filter((p) => Format.isNumber(p.amount)).map((p) => ({ ...p, amount: Number(p.amount) }));
    if (!prices.length) return '';
    const width = 480;
    const height = 140;
    const values = [...prices.map((p) => p.amount), numeric(planned), numeric(base)].filter((v) => v !== null);
    const low = Math.min(...values);
    const high = Math.max(...values);
    const pad = (high - low || high * 0.01) * 0.06;
    // Ticks about every 55 px: a label such as "227.5억" needs some 40.
    const step = niceStep(high - low + 2 * pad, 8);
    const x = scale(low - pad, high + pad, 24, width - 24);
    const body = [];
    // The two lines' names share the top row, pushed apart where the lines are close.
    const names = [];
    if (Format.isNumber(base)) {
      body.push(svg('line', { class: 'base-line', x1: x(base), x2: x(base), y1: 22, y2: 104 }));
      names.push({ x: x(base), text: '기초금액', className: 'chart-label base-label' });
    }
    if (Format.isNumber(planned)) names.push({ x: x(planned), text: '예정가격', className: 'chart-label planned-label' });
    body.push(labelRow(names, 14, width));
    const marks = [];
    const sorted = [...prices].sort((a, b) => a.amount - b.amount);
    const offsets = dodge(sorted.map((p) => x(p.amount)), 15, 3);
    sorted.forEach((p, index) => {
      const text = `${Format.count(p.no)}번 예비가격 ${Format.wonExact(p.amount)}${p.picked ? ' · 추첨됨' : ''}`;
      marks.push({ value: p.amount, node: mark(text, p.picked ? 'price picked' : 'price', SHAPES.circle(x(p.amount), 74 + offsets[index] * 15, 6.5)) });
    });
    if (Format.isNumber(planned)) {
      const px = x(planned);
      body.push(svg('rect', { class: 'hit', x: px - 4, y: 34, width: 8, height: 70, 'data-mark': 'planned' }));
      marks.push({ value: Number(planned), node: mark(`예정가격 ${Format.wonExact(planned)}`, 'planned',
        [svg('line', { x1: px, x2: px, y1: 34, y2: 104 }), SHAPES.diamond(px, 30, 5)], { 'data-key': 'planned' }) });
    }
    marks.sort((a, b) => a.value - b.value);
    body.push(axis(x, 108, ticks(x.low, x.high, step), (v) => shortAmount(v, step)), marks.map((m) => m.node));
    const drawn = prices.filter((p) => p.picked);
    const summary = `복수 예비가격 ${prices.length}개는 ${Format.wonExact(sorted[0].amount)}에서 ${Format.wonExact(sorted[sorted.length - 1].amount)} 사이예요. `
      + `추첨된 ${drawn.length}개는 ${drawn.map((p) => `${Format.count(p.no)}번`).join(', ')}`
      + `${Format.isNumber(planned) ? `이고, 예정가격은 ${Format.wonExact(planned)}예요.` : '이에요.'}`;
    const keys = [
      { key: svg('g', { class: 'price picked' }, SHAPES.circle(10, 8, 5)), label: '추첨됨' },
      { key: svg('g', { class: 'price' }, SHAPES.circle(10, 8, 5)), label: '추첨 안 됨' },
    ];
    if (Format.isNumber(planned)) keys.push({ key: svg('g', { class: 'planned' }, SHAPES.diamond(10, 8, 5)), label: '예정가격' });
    if (Format.isNumber(base)) keys.push({ key: svg('line', { class: 'base-line', x1: 10, x2: 10, y1: 0, y2: 16 }), label: '기초금액' });
    return figure({ id: 'chart-prepar', className: 'chart-prepar', title: '복수 예비가격과 예정가격', summary, width, height, body, keys });
  }

  // ---- Bids of an opened notice: a histogram of their rates, one box per bid ----

  // `bidders` is how many companies bid; `bids` may be only the best of them (the service lists 30).
  function bidRates({ bids = [], lowestRate, ownNames = [], bidders }) {
    const list = bids.filter((b) => Format.isNumber(b.rate)).map((b) => ({ ...b, rate: Number(b.rate) }));
    if (!list.length) return '';
    const width = 480;
    const height = 210;
    const own = new Set(ownNames.filter(Boolean));
    const rates = list.map((b) => b.rate);
    const lowest = numeric(lowestRate);
    const values = lowest === null ? rates : [...rates, lowest];
    const low = Math.min(...values);
    const high = Math.max(...values);
    const bin = niceStep(Math.max(high - low, 0.001), 10);
    const from = Math.floor(low / bin + 1e-9) * bin;
    // Bins hold [edge, edge + bin); a rate on an edge belongs to the bin it starts, whatever the rounding.
    const binOf = (rate) => Math.floor(Math.round(((rate - from) / bin) * 1e6) / 1e6);
    const to = from + (binOf(high) + 1) * bin;
    const x = scale(from, to, 40, width - 16);
    const base = 170;
    const bins = new Map();
    for (const bid of [...list].sort((a, b) => (Number(a.rank) || 0) - (Number(b.rank) || 0))) {
      const index = binOf(bid.rate);
      if (!bins.has(index)) bins.set(index, []);
      bins.get(index).push(bid);
    }
    const tallest = Math.max(...[...bins.values()].map((b) => b.length));
    const unit = Math.min(16, (base - 44) / tallest);
    const countStep = Math.max(1, Math.ceil(niceStep(tallest, 4)));
    const body = [];
    for (let c = countStep; c <= tallest; c += countStep) {
      body.push(svg('line', { class: 'grid', x1: x(from), x2: x(to), y1: base - c * unit, y2: base - c * unit }));
      body.push(svg('text', { class: 'tick-label', x: x(from) - 6, y: base - c * unit + 4, 'text-anchor': 'end' }, String(c)));
    }
    const marks = [];
    for (const [index, members] of bins) {
      const left = x(from + index * bin);
      const boxWidth = x(from + (index + 1) * bin) - left;
      members.forEach((bid, level) => {
        const isOwn = own.has(bid.company);
        const isWinner = Number(bid.rank) === 1;
        const top = base - (level + 1) * unit;
        const kinds = ['bid', isOwn ? 'own' : '', isWinner ? 'winner' : ''].filter(Boolean).join(' ');
        // The winner keeps the winner's fill when it is ours; our outline says whose it is.
        const style = isWinner ? 'fill:url(#P-win)' : isOwn ? 'fill:url(#P-own)' : null;
        const text = `${Format.count(bid.rank)}위 ${bid.company || '—'} · 투찰률 ${Format.percent(bid.rate)} · ${Format.wonExact(bid.amount) || '—'}${isWinner ? ' · 낙찰' : ''}${isOwn ? ' · 우리 회사' : ''}`;
        marks.push({ rank: Number(bid.rank) || 0, node: mark(text, kinds, svg('rect', { x: left + 1, y: top + 0.5, width: Math.max(boxWidth - 2, 1), height: Math.max(unit - 1, 1), style }), { 'data-rate': String(bid.rate) }) });
      });
    }
    if (lowest !== null) {
      const lx = x(lowest);
      body.push(svg('line', { class: 'lowest-line', x1: lx, x2: lx, y1: 26, y2: base }));
      body.push(label(lx, 18, `낙찰하한율 ${Format.percent(lowest)}`, width, 'chart-label lowest-label'));
    }
    marks.sort((a, b) => a.rank - b.rank);
    const tickStep = bin * Math.max(1, Math.ceil((to - from) / bin / 5));
    body.push(axis(x, base, ticks(from, to, tickStep), (v) => `${v.toFixed(decimalsOf(tickStep))}%`), marks.map((m) => m.node));

    const winner = list.find((b) => Number(b.rank) === 1);
    const ours = list.filter((b) => own.has(b.company));
    const drawn = drawnBids(list.length, bidders);
    const summary = `${drawn.whose} 투찰률은 ${Format.percent(Math.min(...rates))}에서 ${Format.percent(Math.max(...rates))} 사이예요.`
      + (drawn.left ? ` 나머지 ${Format.count(drawn.left)}곳은 그리지 않았어요.` : '')
      + (lowest !== null ? ` 낙찰하한율은 ${Format.percent(lowest)}예요.` : '')
      + (winner ? ` 낙찰은 ${winner.company || '—'}, ${Format.percent(winner.rate)}예요.` : '')
      + (ours.length ? ` 우리 회사 투찰: ${ours.map((b) => `${Format.count(b.rank)}위 ${b.company} ${Format.percent(b.rate)}`).join(', ')}.` : '');
    const box = (kinds, fill) => svg('g', { class: kinds }, svg('rect', { x: 3, y: 2, width: 14, height: 12, style: fill ? `fill:url(#P-${fill})` : null }));
    const ourWin = ours.some((b) => Number(b.rank) === 1);
    const keys = [
      { key: box('bid'), label: drawn.left ? `투찰 업체 (${drawn.short})` : '투찰 업체' },
      { key: box('bid winner', 'win'), label: '낙찰 (1위)' },
    ];
    if (ours.some((b) => Number(b.rank) !== 1)) keys.push({ key: box('bid own', 'own'), label: '우리 회사' });
    if (ourWin) keys.push({ key: box('bid own winner', 'win'), label: '우리 회사 낙찰' });
    if (lowest !== null) keys.push({ key: svg('line', { class: 'lowest-line', x1: 10, x2: 10, y1: 0, y2: 16 }), label: '낙찰하한율' });
    return figure({ id: 'chart-bids', className: 'chart-bids', title: `투찰률 분포 (${drawn.short}, 예정가격 대비, 칸 너비 ${Format.percent(bin)})`, summary, width, height, body, keys });
  }

  // What a picture or table of `shown` bids out of `bidders` holds: "상위 30곳 · 참가 110곳", or "투찰 30곳"
  // when it holds them all (or the whole count is not known).
  function drawnBids(shown, bidders) {
    const all = Format.isNumber(bidders) ? Number(bidders) : null;
    if (all !== null && all > shown) {
      return { short: `상위 ${Format.count(shown)}곳 · 참가 ${Format.count(all)}곳`, whose: `참가 ${Format.count(all)}곳 중 상위 ${Format.count(shown)}곳의`, left: all - shown };
    }
    return { short: `투찰 ${Format.count(shown)}곳`, whose: `투찰 ${Format.count(shown)}곳의`, left: 0 };
  }

  // ---- Backtest: bids and wins per month with the hit rate, and the mean gap per month ----

  const monthName = (month) => (/^\d{4}-\d{2}$/.test(month || '') ? `${month.slice(0, 4)}년 ${Number(month.slice(5))}월` : (month || '—'));
  const shortMonth = (month) => (/^\d{4}-\d{2}$/.test(month || '') ? `${Number(month.slice(5))}월` : (month || '—'));

  // Both backtest pictures share one frame: the months across, side by side, and a value axis up the left
  // with its grid, so that a month sits at the same place in both. `width` is the room the page has for
  // them, so that the months spread over the whole card.
  const MONTHS_LEFT = 48;
  const monthsWidth = (width) => Math.max(480, Math.round(Number(width) || 760));

  function monthFrame(rows, { width, most, parts, minimumStep = 0, unit, base, top, kind = '', months = true }) {
    const step = Math.max(minimumStep, niceStep(most, parts));
    const ceiling = Math.ceil(most / step - 1e-9) * step;
    const y = scale(0, ceiling, base, top);
    const right = width - 56;
    const slot = (right - MONTHS_LEFT) / rows.length;
    const centre = (index) => MONTHS_LEFT + slot * (index + 0.5);
    const body = [];
    for (const value of ticks(0, ceiling, step)) {
      body.push(svg('line', { class: `${value ? 'grid' : 'axis'} ${kind}`.trim(), x1: MONTHS_LEFT, x2: right, y1: y(value), y2: y(value) }));
      body.push(svg('text', { class: 'tick-label', x: MONTHS_LEFT - 6, y: y(value) + 4, 'text-anchor': 'end' }, `${value.toFixed(decimalsOf(step))}${unit}`));
    }
    if (months) {
      rows.forEach((r, index) => {
        body.push(svg('text', { class: 'tick-label', x: centre(index), y: base + 18, 'text-anchor': 'middle' }, shortMonth(r.month)));
      });
    }
    return { y, slot, centre, right, body };
  }

  // Two panels on one month axis: the bids above, the wins below on a scale of their own (a handful of wins
  // on a scale of sixty bids would be slivers), with the hit rate over the wins.
  function backtestMonths(rows, width) {
    const months = rows.filter((r) => Format.isNumber(r.bids) || Format.isNumber(r.wins));
    if (!months.length) return '';
    width = monthsWidth(width);
    const height = 330;
    const bidsPanel = { top: 30, base: 130 };
    const winsPanel = { top: 182, base: 290 };
    const mostBids = Math.max(1, ...rows.map((r) => numeric(r.bids) || 0));
    const mostWins = Math.max(1, ...rows.map((r) => numeric(r.wins) || 0));
    const upper = monthFrame(rows, { width, most: mostBids, parts: 3, minimumStep: 1, unit: '건', ...bidsPanel, kind: 'bids-axis', months: false });
    const lower = monthFrame(rows, { width, most: mostWins, parts: 3, minimumStep: 1, unit: '건', ...winsPanel, kind: 'wins-axis' });
    const { slot, centre, right } = lower;
    const rateMost = Math.max(1, ...rows.map((r) => numeric(r.hit_rate) || 0));
    const rateStep = niceStep(rateMost, 3);
    const rateTop = Math.ceil(rateMost / rateStep) * rateStep;
    const yRate = scale(0, rateTop, winsPanel.base, winsPanel.top);
    const bar = Math.min(44, slot * 0.5);
    const body = [upper.body, lower.body,
      svg('text', { class: 'chart-label panel-label', x: MONTHS_LEFT, y: bidsPanel.top - 14 }, '투찰 (건)'),
      svg('text', { class: 'chart-label panel-label', x: MONTHS_LEFT, y: winsPanel.top - 14 }, '낙찰 (건) · 낙찰 비율 (%, 오른쪽 눈금)')];
    for (const r of ticks(0, rateTop, rateStep)) {
      body.push(svg('line', { class: 'tick rate-tick', x1: right, x2: right + 4, y1: yRate(r), y2: yRate(r) }));
      body.push(svg('text', { class: 'tick-label rate-tick', x: right + 6, y: yRate(r) + 4, 'text-anchor': 'start' }, `${r.toFixed(decimalsOf(rateStep))}%`));
    }
    const line = [];
    const points = [];
    const marks = rows.map((r, index) => {
      const x = centre(index);
      const bids = numeric(r.bids) || 0;
      const wins = numeric(r.wins) || 0;
      const inner = [
        svg('rect', { class: 'hit', x: x - slot / 2 + 2, y: bidsPanel.top - 6, width: slot - 4, height: winsPanel.base - bidsPanel.top + 6 }),
        svg('rect', { class: 'bids-bar', x: x - bar / 2, y: upper.y(bids), width: bar, height: bidsPanel.base - upper.y(bids) }),
        svg('rect', { class: 'wins-bar', x: x - bar / 2, y: lower.y(wins), width: bar, height: winsPanel.base - lower.y(wins), style: 'fill:url(#P-win)' }),
      ];
      if (Format.isNumber(r.hit_rate)) {
        line.push(`${at(x)},${at(yRate(r.hit_rate))}`);
        points.push(svg('g', { class: 'hit-rate', 'data-month': r.month || '' }, SHAPES.diamond(x, yRate(r.hit_rate), 4.5)));
      }
      return mark(`${monthName(r.month)}: 투찰 ${Format.count(bids)}건, 낙찰 ${Format.count(wins)}건, 낙찰 비율 ${Format.percent(r.hit_rate, 1)}`, 'month', inner, { 'data-month': r.month || '' });
    });
    // The rate line and its points lie over the bars, so that no bar hides them.
    body.push(marks);
    if (line.length > 1) body.push(svg('polyline', { class: 'hit-line', points: line.join(' ') }));
    body.push(points);
    const bidsTotal = months.reduce((sum, r) => sum + (numeric(r.bids) || 0), 0);
    const winsTotal = months.reduce((sum, r) => sum + (numeric(r.wins) || 0), 0);
    const best = months.reduce((a, b) => ((numeric(b.hit_rate) || 0) > (numeric(a.hit_rate) || 0) ? b : a));
    const summary = `${monthName(months[0].month)}부터 ${monthName(months[months.length - 1].month)}까지 ${months.length}개월 동안 투찰 ${Format.count(bidsTotal)}건, 낙찰 ${Format.count(winsTotal)}건이에요. `
      + `낙찰 비율이 가장 높은 달은 ${monthName(best.month)} (${Format.percent(best.hit_rate, 1)})예요. 낙찰은 투찰과 다른 눈금으로 그렸어요.`;
    const keys = [
      { key: svg('rect', { class: 'bids-bar', x: 3, y: 2, width: 14, height: 12 }), label: '투찰 (위 칸)' },
      { key: svg('rect', { class: 'wins-bar', x: 3, y: 2, width: 14, height: 12, style: 'fill:url(#P-win)' }), label: '낙찰 (아래 칸, 왼쪽 눈금)' },
      { key: svg('g', { class: 'hit-rate' }, [svg('line', { class: 'hit-line', x1: 0, x2: 20, y1: 8, y2: 8 }), SHAPES.diamond(10, 8, 4)]), label: '낙찰 비율 (아래 칸, 오른쪽 눈금)' },
    ];
    return figure({ id: 'chart-months', className: 'chart-months', title: '월별 투찰, 낙찰과 낙찰 비율', summary, width, height, body, keys });
  }

  function backtestGaps(rows, width) {
    const months = rows.filter((r) => Format.isNumber(r.mean_gap));
    if (!months.length) return '';
    width = monthsWidth(width);
    const most = Math.max(0.1, ...months.map((r) => Number(r.mean_gap)));
    const { y, centre, body: frame } = monthFrame(rows, { width, most, parts: 3, unit: '%p', base: 132, top: 24 });
    const body = [frame];
    const line = [];
    const marks = [];
    rows.forEach((r, index) => {
      if (!Format.isNumber(r.mean_gap)) return;
      const point = { x: centre(index), y: y(r.mean_gap) };
      line.push(`${at(point.x)},${at(point.y)}`);
      marks.push(mark(`${monthName(r.month)}: 사정률 평균 오차 ${Number(r.mean_gap).toFixed(2)}%p`, 'gap', SHAPES.circle(point.x, point.y, 5), { 'data-month': r.month || '' }));
    });
    if (line.length > 1) body.push(svg('polyline', { class: 'gap-line', points: line.join(' ') }));
    body.push(marks);
    const gaps = months.map((r) => Number(r.mean_gap));
    const summary = `월별 사정률 평균 오차는 ${Math.min(...gaps).toFixed(2)}%p에서 ${Math.max(...gaps).toFixed(2)}%p 사이예요. `
      + `가장 최근 달 ${monthName(months[months.length - 1].month)}은 ${gaps[gaps.length - 1].toFixed(2)}%p예요.`;
    const keys = [{ key: svg('g', { class: 'gap' }, [svg('line', { class: 'gap-line', x1: 0, x2: 20, y1: 8, y2: 8 }), SHAPES.circle(10, 8, 4)]), label: '예상 사정률과 실제 사정률의 평균 차이' }];
    return figure({ id: 'chart-gaps', className: 'chart-gaps', title: '월별 사정률 평균 오차', summary, width, height: 170, body, keys });
  }

  // ---- Behaviour: a tip for the mark under the pointer or in focus, arrows between marks ----

  function marksOf(node) {
    const svg = node.closest('svg');
    return svg ? [...svg.querySelectorAll('.chart-mark')] : [];
  }

  // The mark a pointer is over: the mark itself, or the one whose area lies beneath the marks.
  function pointedMark(node) {
    if (!node || !node.closest) return null;
    const own = node.closest('.chart-mark');
    if (own) return own;
    const area = node.closest('[data-mark]');
    const svg = area && area.closest('svg');
    return svg ? svg.querySelector(`.chart-mark[data-key="${area.dataset.mark}"]`) : null;
  }

  function showTip(markNode) {
    const figureNode = markNode.closest('figure.chart');
    const tip = figureNode && figureNode.querySelector('.chart-tip');
    if (!tip) return;
    tip.textContent = markNode.getAttribute('aria-label');
    tip.hidden = false;
    // Measured where it has the figure's whole width, so that its lines break only where it must.
    tip.style.left = '0px';
    const box = markNode.getBoundingClientRect();
    const frame = figureNode.getBoundingClientRect();
    const left = Math.min(Math.max(box.left + box.width / 2 - frame.left - tip.offsetWidth / 2, 0), Math.max(frame.width - tip.offsetWidth, 0));
    tip.style.left = `${left}px`;
    tip.style.top = `${Math.max(box.top - frame.top - tip.offsetHeight - 6, 0)}px`;
    for (const other of marksOf(markNode)) other.classList.toggle('current', other === markNode);
  }

  function hideTip(markNode) {
    const figureNode = markNode.closest('figure.chart');
    const tip = figureNode && figureNode.querySelector('.chart-tip');
    if (tip && !figureNode.contains(document.activeElement)) tip.hidden = true;
    if (document.activeElement !== markNode) markNode.classList.remove('current');
  }

  function onKeydown(event) {
    const current = event.target.closest && event.target.closest('.chart-mark');
    if (!current) return;
    const all = marksOf(current);
    const index = all.indexOf(current);
    const moves = { ArrowRight: index + 1, ArrowDown: index + 1, ArrowLeft: index - 1, ArrowUp: index - 1, Home: 0, End: all.length - 1 };
    if (!(event.key in moves)) return;
    event.preventDefault();
    const next = all[Math.max(0, Math.min(all.length - 1, moves[event.key]))];
    for (const other of all) other.setAttribute('tabindex', other === next ? '0' : '-1');
    next.focus();
  }

  function wire(root) {
    root.addEventListener('keydown', onKeydown);
    root.addEventListener('focusin', (event) => {
      const target = event.target.closest && event.target.closest('.chart-mark');
      if (target) showTip(target);
    });
    root.addEventListener('focusout', (event) => {
      const target = event.target.closest && event.target.closest('.chart-mark');
      if (target) {
        target.classList.remove('current');
        const tip = target.closest('figure.chart')?.querySelector('.chart-tip');
        if (tip) tip.hidden = true;
      }
    });
    root.addEventListener('pointerover', (event) => {
      const target = pointedMark(event.target);
      if (target) showTip(target);
    });
    root.addEventListener('pointerout', (event) => {
      const target = pointedMark(event.target);
      if (target && pointedMark(event.relatedTarget) !== target) hideTip(target);
    });
  }

  // A picture as the node the page places with State.el() and replaceChildren(): null when there is nothing to draw.
  const node = (picture) => picture || null;

  // Delegated from the document, so that pictures drawn later need no wiring of their own.
  wire(document);
  return { agencyRates, preliminaryPrices, bidRates, drawnBids, backtestMonths, backtestGaps, node };
})();
