// The virtual window: only the rows of a list near the screen are in the document, between two spacers.

const ListWindow = (() => {
  // A whole list in one message row (loading, failure, nothing to show).
  function showListMessage(list, text) {
    list.rendered = new Map();
    list.start = 0;
    list.end = 0;
    tableOf(list).setAttribute('aria-rowcount', '1');
    tableOf(list).tBodies[0].replaceChildren(State.el('tr', null, State.el('td', { colspan: list.columns, class: 'empty', text })));
  }

  // A list the filters have emptied names them and offers to clear them.
  function showFilteredEmpty(list) {
    showListMessage(list, '');
    const cell = tableOf(list).tBodies[0].querySelector('td.empty');
    const named = ListFilters.filterWords(ListFilters.currentFilter(list.name));
    cell.append(State.el('p', { class: 'filtered-empty', role: 'status' }, list.emptyFiltered,
      named ? ` 거른 조건: ${named}.` : '', ' ',
      State.el('button', { type: 'button', class: 'btn', onclick: ListFilters.clearFilters }, '조건 지우기')));
  }

  const tableOf = (list) => State.$(`${list.name}-table`);

  function spacerRow(list) {
    const row = State.el('tr', { class: 'spacer', 'aria-hidden': 'true' }, State.el('td', { colspan: list.columns }));
    row.hidden = true;
    return row;
  }

  function setSpacer(spacer, height) {
    spacer.hidden = height <= 0;
    spacer.firstChild.style.height = `${height}px`;
  }

  function buildRow(list, index) {
    const tr = list.makeRow(list.view[index]);
    tr.dataset.index = String(index);
    tr.setAttribute('aria-rowindex', String(index + 2));
    list.rendered.set(index, tr);
    return tr;
  }

  // The height the sticky header bar and the list's column heads cover at the top of the window.
  function coveredTop(list) {
    const table = tableOf(list);
    return document.querySelector('.topbar').offsetHeight + table.tHead.offsetHeight;
  }

  // Puts the rows near the screen into the document and takes out those far from it. With `reset`, the
  // list's rows changed (data, filters, order) and every row is built anew.
  function renderWindow(list, reset) {
    const table = tableOf(list);
    const body = table.tBodies[0];
    const total = list.view.length;
    table.setAttribute('aria-rowcount', String(total + 1));
    if (!total) {
      if (list.all.length) showFilteredEmpty(list);
      else showListMessage(list, list.emptyAll);
      table.setAttribute('aria-rowcount', '1');
      return;
    }
    if (reset || !list.topSpacer || list.topSpacer.parentNode !== body) {
      list.topSpacer = spacerRow(list);
      list.bottomSpacer = spacerRow(list);
      body.replaceChildren(list.topSpacer, list.bottomSpacer);
      list.rendered = new Map();
      list.start = 0;
      list.end = 0;
    }
    const height = State.state.rowHeight;
    if (State.$('view-main').hidden || State.$(`${list.name}-section`).hidden) {
      // Not on screen: the first rows stand ready; the window follows once the list is shown.
      if (!list.rendered.size) applyWindow(list, 0, Math.min(total, 2 * Math.ceil(window.innerHeight / height)));
      return;
    }
    const top = body.getBoundingClientRect().top;
    const covered = coveredTop(list);
    const screen = Math.max(10, Math.ceil(window.innerHeight / height));
    const first = Math.min(total, Math.max(0, Math.floor((covered - top) / height)));
    const last = Math.min(total, Math.max(first, Math.ceil((window.innerHeight - top) / height)));
    // Rendered rows reach half a screen past what is seen and are topped up once fewer than a quarter screen
    // remain, so most scroll frames change nothing. Every row in the document is laid out and painted again
    // whenever rows come or go, so the fewer there are, the cheaper each such frame.
    const overscan = Math.ceil(screen / 2);
    const margin = Math.floor(screen / 4);
    const enough = list.end > list.start && first >= list.start && last <= list.end &&
      (list.start === 0 || first - list.start >= margin) && (list.end === total || list.end - last >= margin);
    if (enough) return;
    const wantStart = Math.max(0, first - overscan);
    const wantEnd = Math.min(total, Math.max(last, first + 1) + overscan);
    let start = wantStart;
    let end = wantEnd;
    // While what is seen is drawn, the overscan grows a few rows a frame: new rows cost their layout, and
    // spread over frames they keep each frame short. A jump (the scroll bar, Home, a new list) draws at once.
    if (list.end > list.start && first >= list.start && last <= list.end) {
      if (wantStart < list.start) start = Math.max(wantStart, list.start - ROWS_PER_FRAME);
      if (wantEnd > list.end) end = Math.min(wantEnd, list.end + ROWS_PER_FRAME);
    }
    applyWindow(list, start, end);
    if (start !== wantStart || end !== wantEnd) scheduleWindow();
    measureRowHeight(list);
  }

  const ROWS_PER_FRAME = 8;

  function applyWindow(list, start, end) {
    let hadFocus = false;
    for (const [index, tr] of list.rendered) {
      if (index < start || index >= end) {
        hadFocus = hadFocus || tr.contains(document.activeElement);
        tr.remove();
        list.rendered.delete(index);
      }
    }
    // A focused row scrolled far away leaves the focus on its list rather than at the top of the page.
    if (hadFocus) tableOf(list).focus({ preventScroll: true });
    const keptStart = Math.max(start, list.start);
    const keptEnd = Math.min(end, list.end);
    const fragment = (from, to) => {
      const part = document.createDocumentFragment();
      for (let index = from; index < to; index += 1) part.append(buildRow(list, index));
      return part;
    };
    if (keptStart < keptEnd && list.rendered.size) {
      const above = fragment(start, keptStart);
      list.rendered.get(keptStart).before(above);
      list.bottomSpacer.before(fragment(keptEnd, end));
    } else {
      list.bottomSpacer.before(fragment(start, end));
    }
    list.start = start;
    list.end = end;
    setSpacer(list.topSpacer, start * State.state.rowHeight);
    setSpacer(list.bottomSpacer, (list.view.length - end) * State.state.rowHeight);
  }

  // Rows are meant to be exactly --row-height tall; fonts differ, so the first rows drawn have the last word.
  function measureRowHeight(list) {
    if (State.state.rowHeightMeasured) return;
    const tr = list.rendered.get(list.start);
    if (!tr) return;
    const measured = tr.getBoundingClientRect().height;
    if (!measured) return;
    State.state.rowHeightMeasured = true;
    if (Math.abs(measured - State.state.rowHeight) > 0.25) {
      State.state.rowHeight = measured;
      renderWindow(list, true);
    }
  }

  // While the list scrolls under a still pointer, every frame would move the hover to another row: its style
  // and a hit test for nothing the user asked for. The rows take no pointer until scrolling has paused.
  // A pointer that really moves (to click a row, say) gets them back at once.
  const HOVER_PAUSE_MS = 150;

  function releaseHover() {
    clearTimeout(State.state.hoverTimer);
    State.state.hoverTimer = 0;
    for (const list of Object.values(State.state.lists)) tableOf(list).classList.remove('scrolling');
  }

  function holdHover() {
    const table = tableOf(Lists.activeList());
    if (!table.classList.contains('scrolling')) table.classList.add('scrolling');
    clearTimeout(State.state.hoverTimer);
    State.state.hoverTimer = setTimeout(releaseHover, HOVER_PAUSE_MS);
  }

  function scheduleWindow() {
    if (State.state.windowFrame) return;
    State.state.windowFrame = requestAnimationFrame(() => {
      State.state.windowFrame = 0;
      if (State.state.data) renderWindow(Lists.activeList(), false);
    });
  }

  // Brings row `index` of the list into view (under the sticky heads) and returns its element.
  function scrollRowIntoView(list, index, block = 'nearest') {
    const body = tableOf(list).tBodies[0];
    const covered = coveredTop(list);
    const rowTop = body.getBoundingClientRect().top + index * State.state.rowHeight;
    const rowBottom = rowTop + State.state.rowHeight;
    if (block === 'center') window.scrollBy(0, rowTop - (covered + window.innerHeight) / 2);
    else if (rowTop < covered) window.scrollBy(0, rowTop - covered);
    else if (rowBottom > window.innerHeight) window.scrollBy(0, rowBottom - window.innerHeight);
    renderWindow(list, false);
    return list.rendered.get(index) || null;
  }

  return { showListMessage, tableOf, renderWindow, releaseHover, holdHover, scheduleWindow, scrollRowIntoView };
})();
