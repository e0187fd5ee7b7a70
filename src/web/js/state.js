'use strict';

// The page's one shared state, what it keeps in the browser, and what every part builds with: elements,
// calls to the local program, and messages.
const State = (() => {
  // Everything the page knows and remembers while it is open, in one place. What it keeps across reloads is
  // in the browser's storage under the names of STORED.
  const state = {
    // What the program answered.
    data: null, // the dashboard shown: upcoming notices, results, companies, preferences
    savedCopy: null, // when `data` is this browser's copy of an earlier list: { received } (see dashboard.js)
    settings: null,
    detailKey: null, // the notice the detail was opened for, "bid_no|bid_ord"
    detail: null, // the notice open in the detail, once it has arrived: { notice, bids, prepar, agency }
    detailRec: {}, // recommendation calls of the open notice by number of picks
    recommended: new Map(), // notice key -> recommended amounts seen in this session
    // Where the user is and what they chose.
    view: 'main',
    tab: 'upcoming',
    lists: {}, // the notice lists by name (lists.js): their rows, order, filter result and drawn window
    dueOnly: false,
    wantedCompany: undefined, // a remembered company filter waiting for the company list
    editing: null, // the hand-entered notice in the form
    currentKey: null, // the row j/k went to last
    flashKey: null, // a row just saved, shown once
    lastFocus: null, // where the focus returns when a dialog closes
    offeredVersion: '', // the newer version the update banner offers
    // Loading the dashboard.
    loading: null,
    loadAbort: null,
    loadGeneration: 0,
    loadStarted: 0,
    progressTimer: 0,
    backtestLoaded: false,
    backtestRows: null, // the months of 성과·점검, drawn again when the card's width changes
    // Drawing, and what is made once and reused.
    rowHeight: 34,
    rowHeightMeasured: false,
    windowFrame: 0,
    hoverTimer: 0,
    filterTimer: 0,
    lastFilterAt: 0,
    rowsByKey: null,
    companyLookup: null,
    haystacks: new WeakMap(), // row -> the lower-cased text it is searched in
  };

  // What the page keeps in this browser between visits.
  const STORED = {
    lists: 'tavrino.lists', // tab, sort and filters
    alerts: 'tavrino.alerts',
    alertsFired: 'tavrino.alerts.fired',
    updateClosed: 'tavrino.update.closed', // the version whose update banner was closed
  };

  function readStored(key, fallback) {
    try {
      const value = JSON.parse(localStorage.getItem(key));
      return value && typeof value === 'object' ? value : fallback;
    } catch (error) {
      return fallback;
    }
  }

  function writeStored(key, value) {
    try {
      localStorage.setItem(key, JSON.stringify(value));
    } catch (error) {
      // Storage may be off or full; the page works the same, it only forgets.
    }
  }

  // Every text that comes from the service or a record goes into the page through text nodes only.

  const $ = (id) => document.getElementById(id);

  function el(tag, attrs, ...children) {
    const node = document.createElement(tag);
    if (attrs) {
      for (const [name, value] of Object.entries(attrs)) {
        if (value === null || value === undefined || value === false) continue;
        if (name === 'class') node.className = value;
        else if (name === 'text') node.textContent = String(value);
        else if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
        else node.setAttribute(name, value === true ? '' : String(value));
      }
    }
    for (const child of children.flat()) {
      if (child === null || child === undefined || child === false) continue;
      node.append(child instanceof Node ? child : document.createTextNode(String(child)));
    }
    return node;
  }

  // ---- Talking to the local program ----

  class ApiError extends Error {
    constructor(message, status) { super(message); this.status = status; }
  }

  function statusMessage(status) {
    if (status === 503) return '서비스에 연결할 수 없어요.';
    if (status === 404) return '찾는 내용이 없어요.';
    if (status >= 500) return `프로그램에서 오류가 났어요. (코드 ${status})`;
    return `요청을 처리하지 못했어요. (코드 ${status})`;
  }

  async function api(path, options = {}) {
    return (await apiAnswer(path, options)).payload;
  }

  // The answer as read and as sent: its text is what the page keeps of the dashboard (saved.js).
  async function apiAnswer(path, options = {}) {
    const init = { method: options.method || 'GET', cache: 'no-store', headers: {}, signal: options.signal };
    if (options.body !== undefined) {
      init.headers['Content-Type'] = 'application/json';
      init.body = JSON.stringify(options.body);
    }
    let response;
    try {
      response = await fetch(path, init);
    } catch (error) {
      throw new ApiError('프로그램에 연결할 수 없어요. 프로그램이 켜져 있는지 확인해 주세요.', 0);
    }
    const text = await response.text();
    let payload = null;
    if (text) {
      try { payload = JSON.parse(text); } catch (error) { payload = null; }
    }
    if (!response.ok) {
      const message = payload && typeof payload.error === 'string' && payload.error.trim()
        ? payload.error : statusMessage(response.status);
      throw new ApiError(message, response.status);
    }
    if (payload === null || typeof payload !== 'object') {
      throw new ApiError('프로그램의 답을 읽지 못했어요.', response.status);
    }
    return { payload, text };
  }

  // A call the service has not answered after this long is said to be waiting, with what the user can do.
  const SLOW_ANSWER_MS = 5000;
  const WAITING_TEXT = '서비스 응답을 기다리는 중이에요';

  // Runs `act` once if `promise` is still unsettled after SLOW_ANSWER_MS.
  function whenSlow(promise, act) {
    const timer = setTimeout(act, SLOW_ANSWER_MS);
    const stop = () => clearTimeout(timer);
    promise.then(stop, stop);
    return promise;
  }

  // Messages carry technical names for support ("... (ConnectionRefused)", "FileError: ..."); the user reads
  // plain Korean and finds the rest under "자세히".
  const KIND_AFTER = /\s*\(([A-Za-z][A-Za-z0-9_.:-]*)\)\s*$/;
  const KIND_BEFORE = /^([A-Z][A-Za-z0-9_]*(?:Error|Exception|Down|Failure)):\s*/;

  function splitError(error) {
    let message = error && error.message ? String(error.message) : String(error);
    const status = error && Number.isInteger(error.status) ? error.status : null;
    const kinds = [];
    let match = message.match(KIND_AFTER);
    if (match) { kinds.push(match[1]); message = message.slice(0, match.index); }
    match = message.match(KIND_BEFORE);
    if (match) { kinds.push(match[1]); message = message.slice(match[0].length); }
    if (!/[가-힣]/.test(message)) {
      // An internal English answer ("not found", "forbidden") tells the user nothing.
      if (message.trim()) kinds.push(message.trim());
      message = status ? statusMessage(status) : '알 수 없는 오류가 났어요.';
    }
    // 503 is the service out of reach; say so unless the message already tells what to do.
    if (status === 503 && !/연결|다시/.test(message)) {
      message = `${message} (지금은 서비스에 연결할 수 없어요. 인터넷 연결을 확인해 주세요.)`;
    }
    const detail = kinds.length || status === 0 || status >= 500
      ? [status ? `코드 ${status}` : '프로그램 연결 실패', ...kinds].join(' · ') : '';
    return { text: message.trim(), detail };
  }

  function errorText(error) {
    return splitError(error).text;
  }

  // The message, and the technical part folded away under "자세히".
  function errorNodes(error) {
    const { text, detail } = splitError(error);
    return [text, detail ? el('details', { class: 'why' }, el('summary', { text: '자세히' }), el('code', { text: detail })) : null];
  }

  // ---- Messages ----

  // `topic` lets a later success take back the errors it makes obsolete.
  function showError(title, error, topic) {
    const box = el('div', { class: 'banner error', 'data-topic': topic || null },
      el('div', { class: 'grow' }, el('strong', { text: title }), el('span', null, ...errorNodes(error))),
      el('button', { type: 'button', class: 'close', 'aria-label': '오류 알림 닫기', onclick: () => box.remove() }, '×'));
    const alerts = $('alerts');
    while (alerts.children.length >= 3) alerts.firstElementChild.remove();
    alerts.append(box);
  }

  function clearErrors(topic) {
    for (const box of [...$('alerts').children]) {
      if (!topic || box.dataset.topic === topic) box.remove();
    }
  }

  function showNote(text) {
    const box = el('div', { class: 'banner ok' }, el('div', { class: 'grow', text }));
    $('notes').replaceChildren(box);
    setTimeout(() => box.remove(), 6000);
  }

  return { state, STORED, readStored, writeStored, $, el, api, apiAnswer, SLOW_ANSWER_MS, WAITING_TEXT, whenSlow, errorText, errorNodes, showError, clearErrors, showNote };
})();
