// Trading screen script.
//
// The page has no broker logic: it calls the native side's commands through
// window.orvane.invoke(command, args) and redraws from the events delivered by
// window.orvane.listen(event, handler). The shell injects window.orvane before
// this file runs.
//
// Everything that comes from a broker (symbols, descriptions, statuses,
// account codes, error texts) is written with textContent, value or option
// labels only, so a hostile symbol can never be parsed as markup.
//
// Timing uses plain Date / setTimeout / setInterval so that a test can drive
// the clock.
'use strict';

(() => {
  // ------------------------------------------------------------------
  // Fixed tables
  // ------------------------------------------------------------------

  const FINAL_ORDER_STATUSES = new Set([
    'FILLED', 'COMPLETED', 'CANCELLED', 'CANCELED', 'REJECTED', 'EXPIRED',
  ]);

  const CLOSED_LOCATE_STATUSES = new Set(['ACCEPTED', 'DECLINED', 'EXPIRED', 'FAILED']);

  const THEMES = [
    { name: 'default', label: 'Default' },
    { name: 'terminal', label: 'Terminal Green' },
    { name: 'cyberpunk', label: 'Neon Cyberpunk' },
    { name: 'blood', label: 'Blood Red' },
    { name: 'metal', label: 'Metal' },
  ];

  const ACTION_LABELS = {
    limit_buy: 'Limit Buy',
    limit_sell: 'Limit Sell',
    market_buy: 'Market Buy',
    market_sell: 'Market Sell',
    close_position: 'Close Position',
    close_half: 'Close Half',
    fill_half_bp: '50% Buying Power',
    fill_full_bp: '100% Buying Power',
  };

  const APP_KEY_ROWS = [
    ['Esc', 'Config'],
    ['c', 'Connect'],
    ['d', 'Disconnect'],
    ['b', 'Buy mode'],
    ['s', 'Sell mode'],
    ['l', 'Locate pane'],
    ['r', 'Refresh'],
    ['t', 'Cycle theme'],
    ['?', 'This screen'],
  ];

  const MODIFIER_KEYS = new Set(['Control', 'Alt', 'Shift', 'Meta']);
  const DOT_SEPARATOR = ' \u00b7 ';
  const ELLIPSIS = '\u2026';

  // The row Close button prices a little through the spread so it fills.
  const CLOSE_BUTTON_OFFSET = 0.05;
  const LOOKUP_DELAY_MS = 350;
  // Keeps the key that opened the splash (the "?" itself) from closing it.
  const SPLASH_KEY_GUARD_MS = 50;
  const SPLASH_AUTO_DISMISS_MS = 4000;
  const SPLASH_FADE_MS = 300;
  const FOOTER_THROTTLE_MS = 1000;
  const MIN_SECTION_SHARE = 0.15;
  // A FIFO lot this small is float dust left over from matching.
  const LOT_EPSILON = 0.0001;

  // ------------------------------------------------------------------
  // Page state
  // ------------------------------------------------------------------

  const page = {
    connected: false,
    currentBrokerLabel: 'Disconnected',
    updatePending: false,
    sessionOrders: new Map(), // order key -> order record, in first-seen order
    historyAccount: null, // the account whose orders sessionOrders holds
    // The orders table follows sessionOrders row by row: a new order version
    // replaces or inserts its own row, so one change among thousands of
    // orders costs one row, not a table.
    ordersStale: true, // the table must be built afresh from sessionOrders
    changedOrders: new Set(), // keys whose version the table does not show yet
    orderSeq: new Map(), // order key -> first-seen number (ties in the sort)
    nextOrderSeq: 0,
    rowOrder: [], // order keys as the table shows them, newest first
    orderRows: new Map(), // order key -> its row, for the rows drawn (those in view)
    pnlShown: new Map(), // order key -> the P&L text its drawn row shows
    orderRowPx: null, // the height an order row is drawn at, once measured
    pnl: new Map(), // order key -> matched P&L, for the orders that have one
    pnlInstruments: new Set(), // instruments whose matching is out of date
    positionsShown: null, // the positions list the table was built from
    // Position in the host's history of changes; null until a whole state
    // arrived. Change sets at or before it are old news.
    revision: null,
    resyncing: false,
    sessionEnding: false, // the user disconnected; the session's news is stale
    accounts: null, // the account list and current account last received,
    currentAccount: null, // for redrawing the selector when one changes
    footerTimer: null,
    currentPrices: new Map(), // symbol -> quote
    currentMetrics: null,
    cachedPositions: new Map(), // symbol -> signed quantity
    accountIdsKey: null, // ids the account selector was last built from

    hotkeyMap: new Map(), // key text -> binding, in first-seen order
    splashOpen: false,
    splashShownAt: 0,
    splashTimer: null,
    splashHideTimer: null,
    lookupTimer: null,

    locatePaneOpen: false,
    activeLocate: null,
    locateHistory: [], // newest first
    locateCountdownTimer: null,
    shortLocateDestinations: [],

    configModalOpen: false,
    currentThemeIndex: 0,
  };

  // ------------------------------------------------------------------
  // Small helpers
  // ------------------------------------------------------------------

  const $ = (id) => document.getElementById(id);

  function errorText(err) {
    if (typeof err === 'string') return err;
    if (err && typeof err.message === 'string') return err.message;
    return String(err);
  }

  // Every command goes through here; a rejection always carries error text.
  function invoke(command, args = {}) {
    try {
      return Promise.resolve(window.orvane.invoke(command, args)).catch((err) => {
        throw errorText(err);
      });
    } catch (err) {
      return Promise.reject(errorText(err));
    }
  }

  function listen(event, handler) {
    window.orvane.listen(event, (payload) => {
      try {
        const result = handler(payload);
        if (result && typeof result.catch === 'function') {
          result.catch((err) => console.error(`Handler of ${event} failed:`, err));
        }
      } catch (err) {
        console.error(`Handler of ${event} failed:`, err);
      }
    });
  }

  const asList = (v) => (Array.isArray(v) ? v : []);
  const isRecord = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);
  const present = (v) => v !== null && v !== undefined && v !== '';

  // A finite number, or null for anything missing or unreadable.
  function toNumber(v) {
    if (!present(v) || typeof v === 'boolean') return null;
    const n = Number(v);
    return Number.isFinite(n) ? n : null;
  }

  function fmt(v) {
    const n = toNumber(v);
    return n === null ? '--' : n.toFixed(2);
  }

  // Binary floats put 10.005 just below the half cent; going through 12
  // significant digits first lets the half round up as a trader expects.
  function roundCents(x) {
    return Math.round(Number((x * 100).toPrecision(12))) / 100;
  }

  function localTime(value) {
    if (!present(value)) return '--';
    const d = new Date(value);
    return Number.isNaN(d.getTime()) ? '--' : d.toLocaleTimeString();
  }

  function groupDigits(v) {
    return (toNumber(v) ?? 0).toLocaleString();
  }

  function cell(text, className) {
    const td = document.createElement('td');
    if (className) td.className = className;
    td.textContent = text;
    return td;
  }

  function show(node, visible) {
    node.classList.toggle('hidden', !visible);
  }

  function setStatusText(text) {
    $('status-text').textContent = text;
  }

  function setObStatus(text) {
    $('ob-status').textContent = text;
  }

  function symbolField() {
    return $('ob-symbol').value.trim().toUpperCase();
  }

  function brokerLabel(type) {
    if (type === 'dxtrade') return 'dxTrade';
    if (type === 'ibkr') return 'IBKR';
    return String(type);
  }

  function selectedBrokerLabel() {
    return brokerLabel($('cfg-broker').value);
  }

  function setBrokerSelector(config) {
    const type = isRecord(config) && present(config.broker_type) ? String(config.broker_type) : 'dxtrade';
    $('cfg-broker').value = type;
  }

  // ------------------------------------------------------------------
  // Metrics
  // ------------------------------------------------------------------

  const METRIC_IDS = ['m-equity', 'm-bp', 'm-openpl', 'm-dayrpl', 'm-margin'];

  function setSignedMetric(node, value) {
    const n = toNumber(value) ?? 0;
    node.textContent = n.toFixed(2);
    node.classList.toggle('positive', n >= 0);
    node.classList.toggle('negative', n < 0);
  }

  function updateMetrics(metrics) {
    if (!isRecord(metrics)) {
      for (const id of METRIC_IDS) $(id).textContent = '--';
      $('m-openpl').classList.remove('positive', 'negative');
      $('m-dayrpl').classList.remove('positive', 'negative');
      return;
    }
    $('m-equity').textContent = fmt(metrics.equity);
    $('m-bp').textContent = fmt(metrics.stockBuyingPower);
    $('m-margin').textContent = fmt(metrics.initialMargin);
    setSignedMetric($('m-openpl'), metrics.openPl);
    setSignedMetric($('m-dayrpl'), metrics.dayClosedPl);
  }

  // ------------------------------------------------------------------
  // Positions
  // ------------------------------------------------------------------

  function positionSymbol(pos) {
    if (present(pos.symbol)) return String(pos.symbol);
    if (isRecord(pos.positionKey) && present(pos.positionKey.positionCode)) {
      return String(pos.positionKey.positionCode);
    }
    return '?';
  }

  function positionRow(pos) {
    const symbol = positionSymbol(pos);
    const qty = toNumber(pos.quantity) ?? 0;
    const tr = document.createElement('tr');
    tr.append(
      cell(symbol),
      cell(qty.toFixed(1), qty >= 0 ? 'num positive' : 'num negative'),
      cell(fmt(pos.cost), 'num'),
      cell(fmt(pos.costBasis), 'num'),
    );
    const act = cell('', 'act');
    if (qty !== 0) {
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'btn-close';
      btn.textContent = 'Close';
      btn.addEventListener('click', () => closeFromRow(symbol));
      act.append(btn);
    }
    tr.append(act);
    return tr;
  }

  // Whether two values read from JSON are equal, member order included.
  // Compared in place: turning thousands of orders into text for each
  // snapshot would make garbage faster than the page can draw.
  function sameJson(a, b) {
    if (a === b) return true;
    if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
    if (Array.isArray(a) !== Array.isArray(b)) return false;
    const keysA = Object.keys(a);
    const keysB = Object.keys(b);
    if (keysA.length !== keysB.length) return false;
    for (let i = 0; i < keysA.length; i++) {
      if (keysA[i] !== keysB[i] || !sameJson(a[keysA[i]], b[keysB[i]])) return false;
    }
    return true;
  }

  function updatePositions(positions) {
    const list = asList(positions).filter(isRecord);
    if (sameJson(list, page.positionsShown)) return;
    page.positionsShown = list;
    $('pos-count').textContent = String(list.length);
    const body = $('positions-body');
    if (list.length === 0) {
      body.replaceChildren();
      show($('positions-empty'), true);
      return;
    }
    show($('positions-empty'), false);
    const rows = document.createDocumentFragment();
    for (const pos of list) rows.append(positionRow(pos));
    body.replaceChildren(rows);
  }

  async function closeFromRow(symbol) {
    const side = getPositionSide(symbol.toUpperCase());
    const price = getLimitPrice(symbol, side, CLOSE_BUTTON_OFFSET);
    try {
      await invoke('close_symbol_position', withKeyTime({ symbol, fraction: 1.0, price }));
      setObStatus(`Closed ${symbol}`);
    } catch (err) {
      setObStatus(`Close error: ${err}`);
    }
  }

  // ------------------------------------------------------------------
  // Orders: session history, sort and FIFO P&L
  // ------------------------------------------------------------------

  function orderKey(order) {
    if (present(order.orderChainId)) return String(order.orderChainId);
    if (present(order.orderId)) return String(order.orderId);
    return null;
  }

  function orderTime(order) {
    if (present(order.transactionTime)) return String(order.transactionTime);
    if (present(order.issueTime)) return String(order.issueTime);
    return '';
  }

  const compareText = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

  function mergeOrder(order) {
    if (!isRecord(order)) return;
    const key = orderKey(order);
    if (key === null) return;
    const old = page.sessionOrders.get(key);
    if (sameJson(order, old)) return;
    if (!page.orderSeq.has(key)) page.orderSeq.set(key, page.nextOrderSeq++);
    // Only filled final orders take part in the matching.
    if (isFilledFinal(order)) page.pnlInstruments.add(instrumentOf(order));
    if (old && isFilledFinal(old)) page.pnlInstruments.add(instrumentOf(old));
    page.sessionOrders.set(key, order);
    page.changedOrders.add(key);
  }

  function mergeOrders(orders) {
    for (const order of asList(orders)) mergeOrder(order);
  }

  const instrumentOf = (order) => String(order.instrument);

  function clearSessionOrders() {
    page.sessionOrders.clear();
    page.orderSeq.clear();
    page.changedOrders.clear();
    page.ordersStale = true;
  }

  // The history belongs to one account. Snapshots of the account switched
  // away from can still be on their way after the pick empties it; the first
  // snapshot of another account starts the history afresh, so no order of
  // one account is ever listed under another.
  function followAccount(current) {
    if (!isRecord(current) || !present(current.id)) return;
    const id = String(current.id);
    if (page.historyAccount !== null && page.historyAccount !== id) clearSessionOrders();
    page.historyAccount = id;
  }

  // Newest first; equal times keep first-seen order and orders without a
  // time (empty text) sink to the end.
  function compareRows(keyA, keyB) {
    const byTime = compareText(orderTime(page.sessionOrders.get(keyB)), orderTime(page.sessionOrders.get(keyA)));
    return byTime !== 0 ? byTime : page.orderSeq.get(keyA) - page.orderSeq.get(keyB);
  }

  function sortedHistory() {
    return [...page.sessionOrders.keys()].sort(compareRows);
  }

  // Where `key` goes in page.rowOrder (which does not hold it).
  function rowIndexFor(key) {
    let lo = 0;
    let hi = page.rowOrder.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (compareRows(page.rowOrder[mid], key) < 0) lo = mid + 1;
      else hi = mid;
    }
    return lo;
  }

  function positionEffect(order) {
    const leg = asList(order.legs)[0];
    return isRecord(leg) ? leg.positionEffect : undefined;
  }

  function isFilledFinal(order) {
    const filled = toNumber(order.filledQuantity);
    return present(order.instrument)
      && toNumber(order.averagePrice) !== null
      && filled !== null && filled !== 0
      && FINAL_ORDER_STATUSES.has(order.status);
  }

  // Realised P&L per closing order, matched first-in-first-out against the
  // opening fills of the same instrument. Returns order key -> P&L.
  function computeFifoPnl(newestFirst) {
    const oldestFirst = [...newestFirst].sort((a, b) => compareText(orderTime(a), orderTime(b)));
    const lots = new Map();
    for (const order of oldestFirst) {
      if (positionEffect(order) !== 'OPENING' || !isFilledFinal(order)) continue;
      const instrument = String(order.instrument);
      if (!lots.has(instrument)) lots.set(instrument, []);
      lots.get(instrument).push({
        price: toNumber(order.averagePrice),
        remaining: Math.abs(toNumber(order.filledQuantity)),
      });
    }

    const pnl = new Map();
    for (const order of oldestFirst) {
      if (positionEffect(order) !== 'CLOSING' || !isFilledFinal(order)) continue;
      const queue = lots.get(String(order.instrument));
      if (!queue || queue.length === 0) continue;
      const fill = toNumber(order.averagePrice);
      const coversShort = order.side === 'BUY';
      let left = Math.abs(toNumber(order.filledQuantity));
      let sum = 0;
      while (left > 0 && queue.length > 0) {
        const lot = queue[0];
        const q = Math.min(left, lot.remaining);
        sum += coversShort ? (lot.price - fill) * q : (fill - lot.price) * q;
        lot.remaining -= q;
        left -= q;
        if (lot.remaining <= LOT_EPSILON) queue.shift();
      }
      pnl.set(orderKey(order), sum);
    }
    return pnl;
  }

  function pnlCell(key, pnl) {
    const text = pnlText(key, pnl);
    if (text === '--') return cell(text, 'num');
    return cell(text, `num pnl ${pnl.get(key) >= 0 ? 'positive' : 'negative'}`);
  }

  function orderRow(order, pnl) {
    const isFinal = FINAL_ORDER_STATUSES.has(order.status);
    const hasChain = present(order.orderChainId);
    const side = present(order.side) ? String(order.side) : '?';
    const limit = toNumber(order.limitPrice);
    const fill = toNumber(order.averagePrice);

    const tr = document.createElement('tr');
    if (isFinal) tr.className = 'final';
    tr.dataset.key = orderKey(order);
    if (present(order.orderId)) tr.dataset.orderId = String(order.orderId);
    if (hasChain) tr.dataset.chainId = String(order.orderChainId);
    tr.append(
      cell(present(order.instrument) ? String(order.instrument) : '?'),
      cell(side, side === 'BUY' ? 'buy' : 'sell'),
      cell(present(order.type) ? String(order.type) : '?'),
      cell(Math.abs(toNumber(order.quantity) ?? 0).toFixed(1), 'num'),
      cell(limit === null ? '--' : limit.toFixed(2), 'num'),
      cell(fill === null ? '--' : fill.toFixed(2), 'num'),
    );

    tr.append(pnlCell(orderKey(order), pnl));

    tr.append(
      cell(present(order.status) ? String(order.status) : '?'),
      cell(localTime(orderTime(order))),
    );

    const act = cell('', 'act');
    if (hasChain && !isFinal) {
      const chainId = String(order.orderChainId);
      const btn = document.createElement('button');
      btn.type = 'button';
      btn.className = 'btn-cancel';
      btn.textContent = 'Cancel';
      btn.addEventListener('click', () => cancelOrder(chainId));
      act.append(btn);
    }
    tr.append(act);
    return tr;
  }

  function pnlText(key, pnl) {
    const order = page.sessionOrders.get(key);
    if (!present(order.orderChainId) || !pnl.has(key)) return '--';
    const v = pnl.get(key);
    return `${v >= 0 ? '+' : ''}${v.toFixed(2)}`;
  }

  const PNL_COLUMN = 6;

  // Styling and laying out thousands of rows costs seconds, so only the rows
  // in view (and a few beyond each edge, for short scrolls) are drawn; two
  // spacers of the same fixed row height stand in for the others.
  const ORDER_ROW_PX = 36; // #orders-body tr in style.css, until a row is measured
  const ROWS_BEYOND_VIEW = 8;
  const ROWS_WITHOUT_VIEW = 40; // while the section has no height yet

  // Fonts and borders differ between engines: the spacers take the height
  // of a drawn row, not what the style sheet asks for.
  function orderRowHeight() {
    if (page.orderRowPx === null) {
      const px = $('orders-body').rows[0]?.getBoundingClientRect().height;
      if (px > 0) page.orderRowPx = px;
    }
    return page.orderRowPx ?? ORDER_ROW_PX;
  }

  // The rows [first, end) of page.rowOrder that the view needs. `first` is
  // even, so a drawn row keeps the stripe of its place in the whole table.
  function orderRowWindow() {
    const count = page.rowOrder.length;
    const rowPx = orderRowHeight();
    const section = $('orders-section');
    const viewPx = section.clientHeight;
    if (viewPx <= 0) return { first: 0, end: Math.min(count, ROWS_WITHOUT_VIEW) };
    const hiddenPx = section.getBoundingClientRect().top - $('orders-above').getBoundingClientRect().top;
    const top = Math.floor(Math.max(0, hiddenPx) / rowPx) - ROWS_BEYOND_VIEW;
    const first = Math.min(Math.max(0, top), count) & ~1;
    const end = Math.ceil(Math.max(0, hiddenPx + viewPx) / rowPx) + ROWS_BEYOND_VIEW;
    return { first, end: Math.max(first, Math.min(count, end)) };
  }

  function sizeOrderSpacers(rowsAbove, rowsBelow) {
    const rowPx = orderRowHeight();
    $('orders-above').rows[0].style.height = `${rowsAbove * rowPx}px`;
    $('orders-below').rows[0].style.height = `${rowsBelow * rowPx}px`;
  }

  function showPnl(key, tr) {
    const text = pnlText(key, page.pnl);
    if (text === page.pnlShown.get(key)) return;
    page.pnlShown.set(key, text);
    tr.children[PNL_COLUMN].replaceWith(pnlCell(key, page.pnl));
  }

  // Draws the rows in view, building only those not drawn yet and those in
  // `redraw`; rows still in view stay the same elements, in place.
  function drawOrderWindow(redraw = new Set()) {
    const { first, end } = orderRowWindow();
    const keys = page.rowOrder.slice(first, end);
    const wanted = new Set(keys);
    for (const [key, tr] of page.orderRows) {
      if (wanted.has(key) && !redraw.has(key)) continue;
      tr.remove();
      page.orderRows.delete(key);
      page.pnlShown.delete(key);
    }
    const body = $('orders-body');
    let next = body.firstChild;
    for (const key of keys) {
      let tr = page.orderRows.get(key);
      if (tr) {
        showPnl(key, tr);
      } else {
        tr = orderRow(page.sessionOrders.get(key), page.pnl);
        page.orderRows.set(key, tr);
        page.pnlShown.set(key, pnlText(key, page.pnl));
      }
      if (tr === next) next = next.nextSibling;
      else body.insertBefore(tr, next);
    }
    sizeOrderSpacers(first, page.rowOrder.length - (first + keys.length));
  }

  // Scrolling or resizing the orders section shows other rows.
  function followOrdersView() {
    const redraw = () => { if (!page.ordersStale) drawOrderWindow(); };
    $('orders-section').addEventListener('scroll', redraw, { passive: true });
    new ResizeObserver(redraw).observe($('orders-section'));
  }

  function buildOrdersTable() {
    page.ordersStale = false;
    page.changedOrders.clear();
    page.rowOrder = sortedHistory();
    page.pnl = computeFifoPnl(page.rowOrder.map((key) => page.sessionOrders.get(key)));
    page.pnlInstruments = new Set();
    page.orderRows = new Map();
    page.pnlShown = new Map();
    $('orders-body').replaceChildren();
    drawOrderWindow();
  }

  // FIFO matching stays within an instrument: only the instruments whose
  // filled orders changed are matched again.
  function rematchPnl() {
    const instruments = page.pnlInstruments;
    if (instruments.size === 0) return;
    page.pnlInstruments = new Set();
    const keys = page.rowOrder.filter((key) => instruments.has(instrumentOf(page.sessionOrders.get(key))));
    const matched = computeFifoPnl(keys.map((key) => page.sessionOrders.get(key)));
    for (const key of keys) {
      if (matched.has(key)) page.pnl.set(key, matched.get(key));
      else page.pnl.delete(key);
    }
  }

  // Moves each changed order to its place in the model and redraws its row
  // if it is in view; drawn rows elsewhere only see their P&L cell rewritten
  // when the matching moved it.
  function patchOrdersTable() {
    const changed = page.changedOrders;
    page.changedOrders = new Set();
    for (const key of changed) {
      const at = page.rowOrder.indexOf(key);
      if (at >= 0) page.rowOrder.splice(at, 1);
    }
    for (const key of changed) page.rowOrder.splice(rowIndexFor(key), 0, key);
    rematchPnl();
    drawOrderWindow(changed);
  }

  function drawOrders() {
    if (page.ordersStale) {
      buildOrdersTable();
    } else if (page.changedOrders.size > 0) {
      patchOrdersTable();
    } else {
      return;
    }
    const count = page.rowOrder.length;
    $('ord-count').textContent = String(count);
    show($('orders-empty'), count === 0);
  }

  function updateOrders(orders) {
    mergeOrders(orders);
    drawOrders();
  }

  async function cancelOrder(orderChainId) {
    try {
      await invoke('cancel_order', { orderChainId });
    } catch (err) {
      setObStatus(`Cancel error: ${err}`);
    }
  }

  // ------------------------------------------------------------------
  // Accounts
  // ------------------------------------------------------------------

  const paperOrLive = (account) => (account.paperMoney === true ? 'Paper' : 'Live');

  function updateAccountInfo(current) {
    if (!isRecord(current)) return;
    const parts = [];
    if (present(current.accountCode)) parts.push(String(current.accountCode));
    parts.push(paperOrLive(current));
    const assets = asList(current.tradeAssetTypes).filter(present).map(String);
    if (assets.length > 0) parts.push(assets.join('/'));
    if (present(current.currency)) parts.push(String(current.currency));
    $('account-desc').textContent = parts.join(DOT_SEPARATOR);
  }

  function accountOptionLabel(account) {
    return [account.id, account.accountCode, paperOrLive(account)]
      .filter(present).map(String).join(DOT_SEPARATOR);
  }

  // Rebuilt only when the id list changes, so a drop-down the trader has
  // open is not torn down by every snapshot.
  function updateAccountSelect(accounts, current) {
    const list = asList(accounts).filter((a) => isRecord(a) && present(a.id));
    if (list.length === 0) return;
    const select = $('account-select');
    const key = list.map((a) => String(a.id)).join(',');
    if (key !== page.accountIdsKey) {
      const options = document.createDocumentFragment();
      for (const account of list) {
        const option = document.createElement('option');
        option.value = String(account.id);
        option.textContent = accountOptionLabel(account);
        options.append(option);
      }
      select.replaceChildren(options);
      page.accountIdsKey = key;
    }
    if (isRecord(current) && present(current.id) && select.value !== String(current.id)) {
      select.value = String(current.id);
    }
  }

  function clearAccountSelect() {
    $('account-select').replaceChildren();
    page.accountIdsKey = null;
  }

  async function onAccountPicked() {
    const accountId = $('account-select').value;
    if (!accountId) return;
    clearSessionOrders();
    setStatusText(`Switching${ELLIPSIS}`);
    try {
      await invoke('switch_account', { accountId });
    } catch (err) {
      setStatusText(`Switch failed: ${err}`);
    }
  }

  // ------------------------------------------------------------------
  // Snapshot rendering
  // ------------------------------------------------------------------

  function renderSnapshot(snapshot) {
    page.accounts = snapshot.accounts;
    page.currentAccount = snapshot.current_account;
    updateMetrics(snapshot.metrics);
    updatePositions(snapshot.positions);
    followAccount(snapshot.current_account);
    updateOrders(snapshot.orders);
    updateAccountInfo(snapshot.current_account);
    updateAccountSelect(snapshot.accounts, snapshot.current_account);
  }

  function rememberSnapshotCaches(snapshot) {
    if (isRecord(snapshot.metrics)) page.currentMetrics = snapshot.metrics;
    if (Array.isArray(snapshot.positions)) {
      page.cachedPositions = new Map();
      for (const pos of snapshot.positions) {
        if (isRecord(pos) && present(pos.symbol)) {
          page.cachedPositions.set(String(pos.symbol), toNumber(pos.quantity) ?? 0);
        }
      }
    }
  }

  function scheduleFooterStamp() {
    if (page.updatePending) return;
    page.updatePending = true;
    page.footerTimer = setTimeout(() => {
      $('last-update').textContent = `Updated: ${new Date().toLocaleTimeString()}`;
      page.updatePending = false;
      page.footerTimer = null;
    }, FOOTER_THROTTLE_MS);
  }

  // A stamp scheduled before a disconnect would claim an update after it.
  function cancelFooterStamp() {
    clearTimeout(page.footerTimer);
    page.footerTimer = null;
    page.updatePending = false;
  }

  function rememberRevision(revision) {
    page.revision = Number.isSafeInteger(revision) ? revision : null;
  }

  // Snapshots and change sets still on their way when the user disconnected
  // belong to the session that ended: they must not refill the emptied screen.
  const takingUpdates = () => page.connected && !page.sessionEnding;

  function onStateUpdate(payload) {
    if (!takingUpdates() || !isRecord(payload) || !isRecord(payload.state)) return;
    const snapshot = payload.state;
    rememberRevision(payload.revision);
    rememberSnapshotCaches(snapshot);
    renderSnapshot(snapshot);
    mergeQuotes(snapshot.prices);
    updateBorrowFromInstruments(snapshot.instruments);
    scheduleFooterStamp();
  }

  // The whole state, asked for when change sets were missed.
  async function resyncState() {
    if (page.resyncing) return;
    page.resyncing = true;
    try {
      const result = await invoke('get_state');
      if (isRecord(result) && result.connected === true && isRecord(result.state)) {
        const revision = Number.isSafeInteger(result.revision) ? result.revision : null;
        if (revision === null || page.revision === null || revision >= page.revision) {
          onStateUpdate({ state: result.state, revision });
        }
      }
    } catch (err) {
      console.error('resync failed:', err);
    } finally {
      page.resyncing = false;
    }
  }

  // The order versions of a change set newer than what the page has, in
  // arrival order.
  function newOrderVersions(changes, since) {
    const versions = [];
    for (const entry of asList(changes.orders)) {
      if (!Array.isArray(entry) || entry.length !== 2) continue;
      if (since !== null && !(entry[0] > since)) continue;
      versions.push(entry[1]);
    }
    return versions;
  }

  // What changed since the last state or set: only what is named is drawn.
  function onStateChanges(changes) {
    if (!takingUpdates() || !isRecord(changes)) return;
    const { from, to } = changes;
    if (!Number.isSafeInteger(from) || !Number.isSafeInteger(to)) return;
    const since = page.revision;
    if (since !== null && to <= since) return;
    if (since !== null && from > since) resyncState();
    page.revision = to;

    if ('metrics' in changes) {
      if (isRecord(changes.metrics)) page.currentMetrics = changes.metrics;
      updateMetrics(changes.metrics);
    }
    if ('positions' in changes) {
      rememberSnapshotCaches({ positions: asList(changes.positions) });
      updatePositions(changes.positions);
    }
    if ('current_account' in changes) followAccount(changes.current_account);
    if (changes.account_changed === true) clearSessionOrders();
    mergeOrders(newOrderVersions(changes, since));
    drawOrders();
    if ('current_account' in changes) updateAccountInfo(changes.current_account);
    if ('accounts' in changes || 'current_account' in changes) {
      page.accounts = 'accounts' in changes ? changes.accounts : page.accounts;
      updateAccountSelect(page.accounts, changes.current_account ?? page.currentAccount);
    }
    if ('current_account' in changes) page.currentAccount = changes.current_account;
    if (isRecord(changes.prices)) mergeQuotes(changes.prices);
    if ('instruments' in changes) updateBorrowFromInstruments(changes.instruments);
    scheduleFooterStamp();
  }

  // ------------------------------------------------------------------
  // Connection
  // ------------------------------------------------------------------

  function setConnectedLook(connected) {
    page.connected = connected;
    page.sessionEnding = false;
    const dot = $('status-dot');
    dot.classList.toggle('connected', connected);
    dot.classList.toggle('disconnected', !connected);
    const btn = $('connect-btn');
    btn.textContent = connected ? 'Disconnect' : 'Connect';
    btn.classList.toggle('connected', connected);
    show($('order-bar'), connected);
    show($('account-select'), connected);
  }

  function resetDisconnectedScreen() {
    setObStatus('');
    clearAccountSelect();
    $('account-desc').textContent = '';
    updateMetrics(null);
    updatePositions([]);
    $('orders-body').replaceChildren();
    sizeOrderSpacers(0, 0);
    page.ordersStale = true;
    page.rowOrder = [];
    page.orderRows = new Map();
    page.revision = null;
    $('ord-count').textContent = '0';
    show($('orders-empty'), true);
    resetLocatePane();
    cancelFooterStamp();
    $('last-update').textContent = '--';
  }

  function onConnectionStatus(payload) {
    const connected = isRecord(payload) && payload.connected === true;
    setConnectedLook(connected);
    setStatusText(connected ? selectedBrokerLabel() : 'Disconnected');
    $('connect-btn').disabled = false;
    if (!connected) resetDisconnectedScreen();
  }

  // The c and d keys go through the same guard as the button: while a
  // connect or disconnect is under way (button disabled) a second press must
  // not start another session.
  async function handleConnect() {
    const btn = $('connect-btn');
    if (btn.disabled) return;
    btn.disabled = true;
    try {
      const config = await invoke('get_config');
      setBrokerSelector(config);
      page.currentBrokerLabel = selectedBrokerLabel();
      setStatusText(`Connecting to ${page.currentBrokerLabel}${ELLIPSIS}`);
      await invoke('connect');
    } catch (err) {
      setStatusText(`Error: ${err}`);
      btn.disabled = false;
      return;
    }
    // The button stays disabled until the connection-status event arrives.
    invoke('get_short_locate_destinations').then((codes) => {
      if (asList(codes).length > 0) updateLocateDestinations(codes);
    }, () => {});
  }

  async function handleDisconnect() {
    const btn = $('connect-btn');
    if (btn.disabled) return;
    btn.disabled = true;
    clearSessionOrders();
    page.sessionEnding = true;
    try {
      await invoke('disconnect');
    } catch (err) {
      page.sessionEnding = false;
      setStatusText(`Error: ${err}`);
    } finally {
      btn.disabled = false;
    }
  }

  function onConnectButton() {
    if (page.connected) handleDisconnect();
    else handleConnect();
  }

  async function handleRefresh() {
    setStatusText(`Refreshing${ELLIPSIS}`);
    try {
      await invoke('refresh');
      setStatusText('Refreshed');
    } catch (err) {
      setStatusText(`Refresh error: ${err}`);
    }
  }

  // ------------------------------------------------------------------
  // Splitter between positions and orders
  // ------------------------------------------------------------------

  function initSplitter() {
    const handle = $('resize-handle');
    const main = $('main-area');
    const top = $('positions-section');
    const bottom = $('orders-section');
    let drag = null;

    const usableHeight = () => main.clientHeight - handle.offsetHeight;

    handle.addEventListener('mousedown', (e) => {
      e.preventDefault();
      const h = usableHeight();
      if (h <= 0) return;
      drag = {
        startY: e.clientY,
        topShare: top.offsetHeight / h,
        bottomShare: bottom.offsetHeight / h,
      };
      handle.classList.add('dragging');
      document.body.classList.add('resizing');
    });

    document.addEventListener('mousemove', (e) => {
      if (!drag) return;
      const h = usableHeight();
      if (h <= 0) return;
      const d = (e.clientY - drag.startY) / h;
      let topShare = drag.topShare + d;
      let bottomShare = drag.bottomShare - d;
      if (topShare < MIN_SECTION_SHARE) {
        topShare = MIN_SECTION_SHARE;
        bottomShare = 1 - MIN_SECTION_SHARE;
      }
      if (bottomShare < MIN_SECTION_SHARE) {
        bottomShare = MIN_SECTION_SHARE;
        topShare = 1 - MIN_SECTION_SHARE;
      }
      top.style.flex = `${topShare} 1 0`;
      bottom.style.flex = `${bottomShare} 1 0`;
    });

    document.addEventListener('mouseup', () => {
      if (!drag) return;
      drag = null;
      handle.classList.remove('dragging');
      document.body.classList.remove('resizing');
    });
  }

  // ------------------------------------------------------------------
  // Quotes, limit prices and the borrow badge
  // ------------------------------------------------------------------

  function mergeQuotes(prices) {
    if (isRecord(prices)) {
      for (const [symbol, quote] of Object.entries(prices)) {
        if (isRecord(quote)) page.currentPrices.set(symbol, quote);
      }
    }
    const symbol = symbolField();
    if (symbol && page.currentPrices.has(symbol)) updateQuoteDisplay(symbol);
  }

  // A buy is priced up from the bid and a sell down from the ask; the last
  // trade stands in when that side of the book is empty or zero.
  function getLimitPrice(symbol, side, offset) {
    const quote = page.currentPrices.get(symbol);
    if (!quote) return null;
    const off = toNumber(offset) ?? 0;
    let base = toNumber(side === 'BUY' ? quote.bid : quote.ask);
    if (!base) base = toNumber(quote.last);
    if (base === null) return null;
    return roundCents(side === 'BUY' ? base + off : base - off);
  }

  function getPositionSide(symbol) {
    return (page.cachedPositions.get(symbol) ?? 0) > 0 ? 'SELL' : 'BUY';
  }

  function updateQuoteDisplay(symbol) {
    const line = $('ob-quote');
    const quote = page.currentPrices.get(symbol);
    const bid = quote ? toNumber(quote.bid) : null;
    const ask = quote ? toNumber(quote.ask) : null;
    const last = quote ? toNumber(quote.last) : null;
    if (bid === null && ask === null && last === null) {
      line.replaceChildren();
      return;
    }
    const parts = document.createDocumentFragment();
    if (bid !== null) parts.append(span(bid.toFixed(2), 'bid'));
    if (bid !== null && ask !== null) {
      const sep = span(' ', 'sep');
      sep.append(span('/', 'sep-slash'), ' ');
      parts.append(sep);
    }
    if (ask !== null) parts.append(span(ask.toFixed(2), 'ask'));
    if (last !== null) parts.append(span(`Last: ${last.toFixed(2)}`, 'last'));
    line.replaceChildren(parts);
  }

  function span(text, className) {
    const s = document.createElement('span');
    s.className = className;
    s.textContent = text;
    return s;
  }

  function setBorrowBadge(status) {
    const badge = $('ob-borrow');
    badge.classList.remove('etb', 'htb');
    if (!present(status)) {
      badge.textContent = '';
      return;
    }
    badge.textContent = String(status);
    badge.classList.add(status === 'ETB' ? 'etb' : 'htb');
  }

  function updateBorrowFromInstruments(instruments) {
    if (!Array.isArray(instruments)) return;
    const symbol = symbolField();
    if (!symbol) return;
    const inst = instruments.find((i) => isRecord(i) && i.symbol === symbol);
    if (!inst || !isRecord(inst.additionalFields)) return;
    const fields = inst.additionalFields;
    const easy = fields.VELOCITY_EASY_TO_BORROW === 'true' || fields.VISION_EASY_TO_BORROW === 'true';
    setBorrowBadge(easy ? 'ETB' : 'HTB');
  }

  // ------------------------------------------------------------------
  // Symbol lookup
  // ------------------------------------------------------------------

  function onSymbolInput() {
    clearTimeout(page.lookupTimer);
    page.lookupTimer = null;
    const query = $('ob-symbol').value.trim();
    if (!query) {
      $('ob-symbol-name').textContent = '';
      return;
    }
    page.lookupTimer = setTimeout(() => {
      page.lookupTimer = null;
      lookupSymbol(query);
    }, LOOKUP_DELAY_MS);
  }

  function onSymbolKeydown(e) {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    clearTimeout(page.lookupTimer);
    page.lookupTimer = null;
    const query = $('ob-symbol').value.trim();
    if (query) lookupSymbol(query);
  }

  // An answer counts only while the field still holds the text it was
  // asked for: a slow answer to an earlier text must not name, badge or
  // subscribe a symbol the trader has already typed over.
  const lookupIsCurrent = (query) => $('ob-symbol').value.trim() === query;

  async function lookupSymbol(query) {
    let info;
    try {
      info = await invoke('search_symbol', { query });
    } catch {
      if (lookupIsCurrent(query)) $('ob-symbol-name').textContent = '';
      return;
    }
    if (!lookupIsCurrent(query)) return;
    if (!isRecord(info)) {
      $('ob-symbol-name').textContent = '';
      setBorrowBadge(null);
      return;
    }
    const symbol = present(info.symbol) ? String(info.symbol) : query.toUpperCase();
    $('ob-symbol-name').textContent = present(info.description) ? String(info.description) : symbol;
    setBorrowBadge(present(info.borrow_status) ? info.borrow_status : null);
    updateQuoteDisplay(symbol);
    if (page.connected) {
      invoke('subscribe_quotes', { symbols: [symbol] }).catch(() => {});
    }
  }

  // ------------------------------------------------------------------
  // Order bar: side, type, manual order
  // ------------------------------------------------------------------

  function setSide(side) {
    $('ob-buy').classList.toggle('active', side === 'BUY');
    $('ob-sell').classList.toggle('active', side === 'SELL');
  }

  const currentSide = () => ($('ob-buy').classList.contains('active') ? 'BUY' : 'SELL');

  // b/s price a manual order at the far side of the spread so it fills.
  function autoFillPrice(side) {
    const symbol = symbolField();
    if (!symbol) return;
    const quote = page.currentPrices.get(symbol);
    if (!quote) return;
    let price = toNumber(side === 'BUY' ? quote.ask : quote.bid);
    if (!price) price = toNumber(quote.last);
    if (price === null) return;
    $('ob-price').value = price.toFixed(2);
  }

  function onOrderTypeChange() {
    const price = $('ob-price');
    const isLimit = $('ob-type').value === 'LIMIT';
    price.disabled = !isLimit;
  }

  // Enter on the focused SEND button clicks it again on every repeat of a
  // held key; only the first keydown of a press may send.
  function onSendKeydown(e) {
    if (e.repeat) e.preventDefault();
  }

  async function sendManualOrder() {
    const symbol = symbolField();
    const side = currentSide();
    const orderType = $('ob-type').value;
    const quantity = parseFloat($('ob-qty').value);
    const price = orderType === 'LIMIT' ? parseFloat($('ob-price').value) : null;
    const tif = $('ob-tif').value;

    if (!symbol) return setObStatus('Enter symbol');
    if (!(quantity > 0)) return setObStatus('Enter quantity');
    if (orderType === 'LIMIT' && !(price > 0)) return setObStatus('Enter price');

    const send = $('ob-send');
    setObStatus('Sending...');
    send.disabled = true;
    try {
      await invoke('place_order', withKeyTime({ symbol, side, orderType, quantity, price, tif }));
      setObStatus('Order sent');
    } catch (err) {
      setObStatus(`Error: ${err}`);
    } finally {
      send.disabled = false;
    }
  }

  // ------------------------------------------------------------------
  // Hotkeys
  // ------------------------------------------------------------------

  async function loadHotkeys() {
    let bindings;
    try {
      bindings = await invoke('get_hotkeys');
    } catch (err) {
      console.error('Failed to load hotkeys:', err);
      return;
    }
    page.hotkeyMap.clear();
    for (const binding of asList(bindings)) {
      if (isRecord(binding) && typeof binding.key === 'string') {
        page.hotkeyMap.set(binding.key, binding);
      }
    }
  }

  function normalizeKeyEvent(e) {
    if (MODIFIER_KEYS.has(e.key)) return null;
    const parts = [];
    if (e.ctrlKey) parts.push('Ctrl');
    if (e.altKey) parts.push('Alt');
    if (e.shiftKey) parts.push('Shift');
    let key = e.key;
    if (key.length === 1 && key.toLowerCase() !== key.toUpperCase()) key = key.toUpperCase();
    parts.push(key);
    return parts.join('+');
  }

  function hotkeyQuantity(binding) {
    const fromBinding = toNumber(binding.quantity);
    if (fromBinding) return fromBinding;
    return toNumber(parseFloat($('ob-qty').value)) ?? 0;
  }

  async function dispatchHotkey(binding) {
    const symbol = symbolField();
    if (!symbol) return setObStatus('Enter symbol first');
    if (!page.connected) return setObStatus('Not connected');

    const action = binding.action;
    switch (action) {
      case 'close_position':
      case 'close_half':
        return hotkeyClose(symbol, binding, action === 'close_half');
      case 'limit_buy':
      case 'limit_sell':
        return hotkeyLimit(symbol, binding, action === 'limit_buy' ? 'BUY' : 'SELL');
      case 'market_buy':
      case 'market_sell':
        return hotkeyMarket(symbol, binding, action === 'market_buy' ? 'BUY' : 'SELL');
      case 'fill_half_bp':
        return fillQtyFromBP(0.5);
      case 'fill_full_bp':
        return fillQtyFromBP(1.0);
      default:
        return setObStatus(`Unknown action: ${action}`);
    }
  }

  const verbFor = (side) => (side === 'BUY' ? 'Buying' : 'Selling');
  const pastFor = (side) => (side === 'BUY' ? 'Bought' : 'Sold');

  async function hotkeyClose(symbol, binding, half) {
    const verb = half ? 'Closing half' : 'Closing';
    const side = getPositionSide(symbol);
    const found = getLimitPrice(symbol, side, binding.price_offset);
    // A zero price is no usable limit: close at market like the message says.
    const price = found ? found : null;
    setObStatus(price !== null ? `${verb} ${symbol} @ ${price}...` : `${verb} ${symbol}...`);
    try {
      await invoke('close_symbol_position', withKeyTime({ symbol, fraction: half ? 0.5 : 1.0, price }));
      setObStatus(half ? `Closed half ${symbol}` : `Closed ${symbol}`);
    } catch (err) {
      setObStatus(`Error: ${err}`);
    }
  }

  async function hotkeyLimit(symbol, binding, side) {
    const qty = hotkeyQuantity(binding);
    if (!(qty > 0)) return setObStatus('No quantity');
    const price = getLimitPrice(symbol, side, binding.price_offset);
    if (price === null) return setObStatus('No price data');
    setObStatus(`${verbFor(side)} ${qty} ${symbol} @ ${price}...`);
    try {
      await invoke('place_order', withKeyTime({
        symbol, side, orderType: 'LIMIT', quantity: qty, price, tif: 'DAY',
      }));
      setObStatus(`${pastFor(side)} ${qty} ${symbol} @ ${price}`);
    } catch (err) {
      setObStatus(`Error: ${err}`);
    }
  }

  async function hotkeyMarket(symbol, binding, side) {
    const qty = hotkeyQuantity(binding);
    if (!(qty > 0)) return setObStatus('No quantity');
    setObStatus(`${verbFor(side)} ${qty} ${symbol}...`);
    try {
      await invoke('place_order', withKeyTime({
        symbol, side, orderType: 'MARKET', quantity: qty, price: null, tif: 'DAY',
      }));
      setObStatus(`${pastFor(side)} ${qty} ${symbol}`);
    } catch (err) {
      setObStatus(`Error: ${err}`);
    }
  }

  function fillQtyFromBP(fraction) {
    const symbol = symbolField();
    if (!symbol) return setObStatus('Enter symbol first');
    const bp = page.currentMetrics ? toNumber(page.currentMetrics.stockBuyingPower) : null;
    if (!(bp > 0)) return setObStatus('No buying power data');
    const quote = page.currentPrices.get(symbol);
    let price = quote ? toNumber(quote.ask) : null;
    if (!price && quote) price = toNumber(quote.last);
    if (!(price > 0)) return setObStatus('No price data');
    const qty = Math.floor((bp * fraction) / price);
    if (!(qty > 0)) return setObStatus('Qty too small');
    $('ob-qty').value = String(qty);
    return setObStatus(`${Math.round(fraction * 100)}% BP = ${qty} shares @ $${price.toFixed(2)}`);
  }

  // ------------------------------------------------------------------
  // Keyboard
  // ------------------------------------------------------------------

  function focusInField() {
    const active = document.activeElement;
    if (!active) return false;
    return active.tagName === 'INPUT' || active.tagName === 'TEXTAREA' || active.tagName === 'SELECT';
  }

  function onKeydown(e) {
    if (page.splashOpen) {
      onSplashKey(e);
      return;
    }
    if (e.key === 'Escape') {
      e.preventDefault();
      if (page.configModalOpen) closeConfigModal();
      else openConfigModal();
      return;
    }
    if (e.ctrlKey && e.key === 'w') {
      e.preventDefault();
      invoke('close_window').catch((err) => console.error('Failed to close window:', err));
      return;
    }
    if (page.configModalOpen || focusInField()) return;

    const keyText = normalizeKeyEvent(e);
    if (keyText !== null && page.hotkeyMap.has(keyText)) {
      e.preventDefault();
      // A held key repeats its keydown: one press, one order.
      if (!e.repeat) dispatchHotkey(page.hotkeyMap.get(keyText));
      return;
    }
    handleAppKey(e);
  }

  function handleAppKey(e) {
    switch (e.key) {
      case '?':
        e.preventDefault();
        showSplash();
        return;
      case 't':
        e.preventDefault();
        cycleTheme();
        return;
      case 'c':
        if (!page.connected) handleConnect();
        return;
      case 'm':
        e.preventDefault();
        toggleLatencyPanel();
        return;
      case 'd':
        if (page.connected) handleDisconnect();
        return;
      default:
        break;
    }
    if (!page.connected) return;
    switch (e.key) {
      case 'b':
      case 's': {
        e.preventDefault();
        const side = e.key === 'b' ? 'BUY' : 'SELL';
        setSide(side);
        autoFillPrice(side);
        $('ob-symbol').focus();
        return;
      }
      case 'l':
        e.preventDefault();
        toggleLocatePane();
        return;
      case 'r':
        e.preventDefault();
        handleRefresh();
        return;
      default:
    }
  }

  // ------------------------------------------------------------------
  // Hotkey splash
  // ------------------------------------------------------------------

  function splashRow(key, action) {
    const row = document.createElement('div');
    row.className = 'splash-row';
    row.append(span(key, 'splash-key'), span(action, 'splash-action'));
    return row;
  }

  function splashTitle(text) {
    const title = document.createElement('div');
    title.className = 'splash-col-title';
    title.textContent = text;
    return title;
  }

  function fillSplash() {
    const appRows = APP_KEY_ROWS.map(([key, action]) => splashRow(key, action));
    $('splash-app-keys').replaceChildren(splashTitle('App'), ...appRows);

    const tradeRows = [];
    for (const [key, binding] of page.hotkeyMap) {
      const action = String(binding.action);
      let label = Object.hasOwn(ACTION_LABELS, action) ? ACTION_LABELS[action] : action;
      const qty = toNumber(binding.quantity);
      if (qty) label += ` (${qty})`;
      const row = splashRow(key, label);
      addOrderPreview(row, binding);
      tradeRows.push(row);
    }
    if (tradeRows.length === 0) tradeRows.push(splashRow('No hotkeys configured', ''));
    $('splash-trade-keys').replaceChildren(splashTitle('Trading'), ...tradeRows);
  }

  function showSplash() {
    fillSplash();
    const overlay = $('hotkey-splash');
    clearTimeout(page.splashHideTimer);
    page.splashHideTimer = null;
    overlay.classList.remove('fade-out');
    show(overlay, true);
    page.splashOpen = true;
    page.splashShownAt = Date.now();
    clearTimeout(page.splashTimer);
    page.splashTimer = setTimeout(dismissSplash, SPLASH_AUTO_DISMISS_MS);
  }

  function onSplashKey(e) {
    if (Date.now() - page.splashShownAt < SPLASH_KEY_GUARD_MS) return;
    e.preventDefault();
    dismissSplash();
  }

  function dismissSplash() {
    if (!page.splashOpen) return;
    page.splashOpen = false;
    clearTimeout(page.splashTimer);
    page.splashTimer = null;
    const overlay = $('hotkey-splash');
    overlay.classList.add('fade-out');
    page.splashHideTimer = setTimeout(() => {
      page.splashHideTimer = null;
      show(overlay, false);
      overlay.classList.remove('fade-out');
    }, SPLASH_FADE_MS);
  }

  // ------------------------------------------------------------------
  // Risk: the loss-lock badge, the dialog's limits, the hotkey preview
  // ------------------------------------------------------------------
  //
  // The native side decides every refusal (place_order's guard); the page
  // only shows the lock it reports and asks check_order what a hotkey's
  // order would get.

  const RISK_FIELDS = [
    ['cfg-max-shares', 'max_order_shares', 'Max order shares'],
    ['cfg-max-notional', 'max_order_notional', 'Max order value'],
    ['cfg-price-band', 'price_band_percent', 'Price band %'],
    ['cfg-max-loss', 'max_daily_loss', 'Max daily loss'],
  ];
  // While locked the page asks again now and then, so the badge goes at
  // New York midnight without waiting for the next figures.
  const RISK_RECHECK_MS = 60000;

  const risk = {
    lastDayNetPl: undefined, // the figure the lock was last asked about
    asking: false,
    recheckTimer: null,
  };

  function showRiskStatus(status) {
    const locked = isRecord(status) && status.locked === true;
    const reason = locked && present(status.reason) ? String(status.reason) : '';
    $('risk-reason').textContent = reason ? `${reason}; until 00:00 New York` : '';
    $('risk-badge').title = reason;
    show($('risk-badge'), locked);
    clearInterval(risk.recheckTimer);
    risk.recheckTimer = locked ? setInterval(askRiskStatus, RISK_RECHECK_MS) : null;
  }

  async function askRiskStatus() {
    if (risk.asking) return;
    risk.asking = true;
    try {
      showRiskStatus(await invoke('get_risk_status'));
    } catch (err) {
      console.error('Failed to read the loss lock:', err);
    } finally {
      risk.asking = false;
    }
  }

  // The lock follows the day's P&L; only a change of that figure is worth a
  // question, not every quote.
  function onRiskSnapshot(payload) {
    if (!isRecord(payload) || !isRecord(payload.state)) return;
    const metrics = payload.state.metrics;
    const pnl = isRecord(metrics) ? toNumber(metrics.dayNetPl) : null;
    if (pnl === risk.lastDayNetPl) return;
    risk.lastDayNetPl = pnl;
    askRiskStatus();
  }

  // A new connection asks again with its first snapshot: a lock kept from
  // an earlier run shows before any figure moves.
  function onRiskConnection() {
    risk.lastDayNetPl = undefined;
  }

  function fillRiskFields(config) {
    const limits = isRecord(config) && isRecord(config.risk) ? config.risk : {};
    for (const [id, name] of RISK_FIELDS) $(id).value = textOf(limits[name]);
  }

  // { risk } with null for an empty field, or { error } naming the first
  // field that holds no positive number.
  function readRiskFields() {
    const limits = {};
    for (const [id, name, label] of RISK_FIELDS) {
      const raw = $(id).value.trim();
      if (raw === '') {
        // A number field that cannot read its text reports it as empty but invalid.
        if ($(id).validity && $(id).validity.badInput) return { error: `${label} must be a positive number` };
        limits[name] = null;
        continue;
      }
      const n = Number(raw);
      if (!Number.isFinite(n) || n <= 0) return { error: `${label} must be a positive number` };
      limits[name] = n;
    }
    return { risk: limits };
  }

  function absQty(symbol) {
    return Math.abs(page.cachedPositions.get(symbol) ?? 0);
  }

  // The order a binding would send now for the symbol in the order bar, as
  // dispatchHotkey builds it; null for actions that send none and while the
  // symbol is empty. `note` says why the key would send nothing.
  function plannedHotkeyOrder(binding) {
    const action = String(binding.action);
    const symbol = symbolField();
    const sides = { limit_buy: 'BUY', limit_sell: 'SELL', market_buy: 'BUY', market_sell: 'SELL' };
    const isClose = action === 'close_position' || action === 'close_half';
    if (!Object.hasOwn(sides, action) && !isClose) return null;
    if (!symbol) return null; // nothing to preview before a symbol is typed
    if (isClose) {
      const held = absQty(symbol);
      if (!held) return { note: `no ${symbol} position` };
      const side = getPositionSide(symbol);
      const quantity = action === 'close_half' ? Math.min(held, Math.max(1, Math.ceil(held * 0.5))) : held;
      const price = getLimitPrice(symbol, side, binding.price_offset) || null;
      return {
        close: true, symbol, side, quantity, orderType: price === null ? 'MARKET' : 'LIMIT', price, tif: 'DAY',
      };
    }
    const side = sides[action];
    const quantity = hotkeyQuantity(binding);
    if (!(quantity > 0)) return { note: 'no quantity' };
    if (action.startsWith('market_')) {
      return { symbol, side, quantity, orderType: 'MARKET', price: null, tif: 'DAY' };
    }
    const price = getLimitPrice(symbol, side, binding.price_offset);
    if (price === null) return { note: 'no price data' };
    return { symbol, side, quantity, orderType: 'LIMIT', price, tif: 'DAY' };
  }

  function orderText(o) {
    const at = o.price === null ? '' : ` @ ${o.price.toFixed(2)}`;
    return `${o.side} ${o.quantity} ${o.symbol} ${o.orderType}${at} ${o.tif}`;
  }

  // Adds what the binding would send under its splash row, and marks the
  // row when the guard would refuse it.
  async function addOrderPreview(row, binding) {
    const planned = plannedHotkeyOrder(binding);
    if (planned === null) return;
    const line = span(planned.note ?? orderText(planned), 'splash-preview');
    row.classList.add('with-preview');
    row.append(line);
    if (planned.note || planned.close) return;
    const { symbol, side, orderType, quantity, price, tif } = planned;
    let refusal;
    try {
      refusal = await invoke('check_order', { symbol, side, orderType, quantity, price, tif });
    } catch (err) {
      console.error('Failed to check a hotkey order:', err);
      return;
    }
    if (!present(refusal)) return;
    row.classList.add('refused');
    line.textContent = `${orderText(planned)} \u2014 ${refusal}`;
  }

  // ------------------------------------------------------------------
  // Short locator pane
  // ------------------------------------------------------------------

  function setLocatePaneOpen(open, focus) {
    page.locatePaneOpen = open;
    show($('locate-pane'), open);
    $('locate-toggle').classList.toggle('active', open);
    if (open && focus) $('loc-symbol').focus();
  }

  function toggleLocatePane() {
    setLocatePaneOpen(!page.locatePaneOpen, true);
  }

  function destinationLabel(code) {
    return code.replaceAll('_', ' ').replace(/SHORT LOCATE$/, '').trim();
  }

  function updateLocateDestinations(codes) {
    const list = asList(codes).filter(present).map(String);
    page.shortLocateDestinations = list;
    const options = document.createDocumentFragment();
    for (const code of list) {
      const option = document.createElement('option');
      option.value = code;
      option.textContent = destinationLabel(code);
      options.append(option);
    }
    $('loc-dest').replaceChildren(options);
    show($('locate-toggle'), list.length > 0);
  }

  async function requestLocate() {
    const symbol = $('loc-symbol').value.trim().toUpperCase();
    const quantity = parseInt($('loc-qty').value, 10);
    const destination = $('loc-dest').value;
    const status = $('loc-status');

    if (!symbol) { status.textContent = 'Enter symbol'; return; }
    if (!(quantity > 0)) { status.textContent = 'Enter quantity'; return; }
    if (!destination) { status.textContent = 'No destination'; return; }

    const btn = $('loc-submit');
    btn.disabled = true;
    status.textContent = 'Requesting...';
    try {
      await invoke('request_short_locate', { symbol, quantity, destination });
      status.textContent = `Locate requested for ${symbol}`;
    } catch (err) {
      status.textContent = `Error: ${err}`;
    } finally {
      btn.disabled = false;
    }
  }

  async function answerLocate(accept) {
    const request = page.activeLocate;
    if (!request) return;
    const btn = $(accept ? 'lq-accept' : 'lq-decline');
    const status = $('loc-status');
    btn.disabled = true;
    try {
      await invoke(accept ? 'accept_short_locate' : 'decline_short_locate', { locateId: request.id });
      status.textContent = `${accept ? 'Accepted' : 'Declined'} ${request.symbol}`;
    } catch (err) {
      status.textContent = `${accept ? 'Accept' : 'Decline'} error: ${err}`;
    } finally {
      btn.disabled = false;
    }
  }

  function onLocateUpdate(request) {
    if (!isRecord(request) || !present(request.id)) return;
    const index = page.locateHistory.findIndex((r) => r.id === request.id);
    if (index >= 0) page.locateHistory[index] = request;
    else page.locateHistory.unshift(request);

    if (request.status === 'QUOTED' && isRecord(request.quote)) {
      page.activeLocate = request;
      showLocateQuote(request);
    } else if (page.activeLocate && page.activeLocate.id === request.id) {
      page.activeLocate = null;
      hideLocateQuote();
    }
    renderLocateHistory();

    // The trader should see a locate answer without hunting for the pane,
    // but an opening pane must not steal focus from the order bar.
    if (!page.locatePaneOpen && !$('locate-toggle').classList.contains('hidden')) {
      setLocatePaneOpen(true, false);
    }
  }

  function showLocateQuote(request) {
    const quote = request.quote;
    show($('locate-quote'), true);
    $('lq-symbol').textContent = present(request.symbol) ? String(request.symbol) : '?';
    $('lq-avail').textContent = groupDigits(quote.availableQuantity);
    $('lq-rate').textContent = `$${(toNumber(quote.ratePerShare) ?? 0).toFixed(4)}`;
    $('lq-total').textContent = `$${(toNumber(quote.totalCost) ?? 0).toFixed(2)}`;
    startCountdown(quote.expiresAt);
  }

  function hideLocateQuote() {
    show($('locate-quote'), false);
    stopCountdown();
  }

  function stopCountdown() {
    clearInterval(page.locateCountdownTimer);
    page.locateCountdownTimer = null;
  }

  function startCountdown(expiresAt) {
    stopCountdown();
    if (!present(expiresAt)) return;
    const expiry = new Date(expiresAt).getTime();
    if (Number.isNaN(expiry)) return;
    const display = $('lq-countdown');

    // Answers true once the quote has expired and the countdown is over.
    const tick = () => {
      const remaining = Math.max(0, Math.ceil((expiry - Date.now()) / 1000));
      if (remaining === 0) {
        display.textContent = 'Expired';
        display.classList.remove('warning');
        display.classList.add('urgent');
        stopCountdown();
        const expired = page.activeLocate;
        if (expired) {
          invoke('decline_short_locate', { locateId: expired.id }).catch(() => {});
          page.activeLocate = null;
          hideLocateQuote();
        }
        return true;
      }
      display.textContent = `${remaining}s`;
      display.classList.toggle('urgent', remaining <= 10);
      display.classList.toggle('warning', remaining > 10 && remaining <= 30);
      return false;
    };

    if (!tick()) page.locateCountdownTimer = setInterval(tick, 1000);
  }

  function locateRow(request) {
    const tr = document.createElement('tr');
    const status = present(request.status) ? String(request.status) : '?';
    if (CLOSED_LOCATE_STATUSES.has(status)) tr.className = 'final';
    const rate = isRecord(request.quote) ? toNumber(request.quote.ratePerShare) : null;
    const statusClass = ['ACCEPTED', 'DECLINED', 'FAILED', 'EXPIRED', 'QUOTED'].includes(status)
      ? `st-${status.toLowerCase()}` : '';
    tr.append(
      cell(present(request.symbol) ? String(request.symbol) : '?'),
      cell(groupDigits(request.requestedQuantity), 'num'),
      cell(rate === null ? '--' : `$${rate.toFixed(4)}`, 'num'),
      cell(status, statusClass),
      cell(localTime(request.createdAt)),
    );
    return tr;
  }

  function renderLocateHistory() {
    const body = $('locate-body');
    if (page.locateHistory.length === 0) {
      body.replaceChildren();
      show($('locate-empty'), true);
      return;
    }
    show($('locate-empty'), false);
    const rows = document.createDocumentFragment();
    for (const request of page.locateHistory) rows.append(locateRow(request));
    body.replaceChildren(rows);
  }

  function resetLocatePane() {
    page.activeLocate = null;
    page.locateHistory = [];
    hideLocateQuote();
    renderLocateHistory();
    show($('locate-toggle'), false);
    if (page.locatePaneOpen) setLocatePaneOpen(false, false);
  }

  // ------------------------------------------------------------------
  // Configuration dialog
  // ------------------------------------------------------------------

  const textOf = (v) => (present(v) ? String(v) : '');

  function updateBrokerFields() {
    const dx = $('cfg-broker').value === 'dxtrade';
    show($('cfg-dxtrade-fields'), dx);
    show($('cfg-ibkr-fields'), !dx);
  }

  async function openConfigModal() {
    try {
      const config = await invoke('get_config');
      const c = isRecord(config) ? config : {};
      setBrokerSelector(c);
      updateBrokerFields();
      $('cfg-url').value = textOf(c.base_url);
      $('cfg-user').value = textOf(c.username);
      $('cfg-pass').value = textOf(c.password);
      $('cfg-gateway').value = textOf(c.gateway_address);
      $('cfg-client-id').value = textOf(c.client_id);
      $('cfg-account').value = textOf(c.account_id);
      $('cfg-allow-live').checked = c.allow_live === true;
      fillRiskFields(c);
    } catch (err) {
      console.error('Failed to load config:', err);
    }
    show($('config-modal'), true);
    page.configModalOpen = true;
    $('cfg-url').focus();
  }

  function closeConfigModal() {
    show($('config-modal'), false);
    page.configModalOpen = false;
  }

  function readClientId() {
    const raw = $('cfg-client-id').value;
    if (raw === '') return null;
    const id = parseInt(raw, 10);
    return Number.isNaN(id) ? null : id;
  }

  async function saveConfig(e) {
    e.preventDefault();
    const limits = readRiskFields();
    if (limits.error) {
      setStatusText(`Save failed: ${limits.error}`);
      return;
    }
    const config = {
      broker_type: $('cfg-broker').value,
      base_url: $('cfg-url').value.trim(),
      username: $('cfg-user').value.trim(),
      password: $('cfg-pass').value,
      gateway_address: $('cfg-gateway').value.trim(),
      client_id: readClientId(),
      account_id: $('cfg-account').value.trim(),
      allow_live: $('cfg-allow-live').checked,
      risk: limits.risk,
    };
    try {
      const saved = await invoke('save_config', { config });
      setStatusText(isRecord(saved) && present(saved.backup)
        ? `Config saved; the file that did not load was kept as ${textOf(saved.backup)}`
        : 'Config saved');
      closeConfigModal();
    } catch (err) {
      setStatusText(`Save failed: ${err}`);
    }
  }

  function togglePasswordVisibility() {
    const field = $('cfg-pass');
    field.type = field.type === 'password' ? 'text' : 'password';
  }

  // ------------------------------------------------------------------
  // Themes
  // ------------------------------------------------------------------

  function applyTheme(name) {
    const root = document.documentElement;
    if (!present(name) || name === 'default') root.removeAttribute('data-theme');
    else root.setAttribute('data-theme', String(name));
    const index = THEMES.findIndex((t) => t.name === name);
    page.currentThemeIndex = index >= 0 ? index : 0;
  }

  function cycleTheme() {
    page.currentThemeIndex = (page.currentThemeIndex + 1) % THEMES.length;
    const theme = THEMES[page.currentThemeIndex];
    applyTheme(theme.name);
    invoke('save_theme', { theme: theme.name })
      .catch((err) => console.error('Failed to save theme:', err));
    setObStatus(`Theme: ${theme.label}`);
  }

  // ------------------------------------------------------------------
  // Wiring and start-up
  // ------------------------------------------------------------------

  function bindControls() {
    $('connect-btn').addEventListener('click', onConnectButton);
    $('account-select').addEventListener('change', onAccountPicked);
    $('locate-toggle').addEventListener('click', toggleLocatePane);
    $('locate-close').addEventListener('click', toggleLocatePane);

    $('ob-symbol').addEventListener('input', onSymbolInput);
    $('ob-symbol').addEventListener('keydown', onSymbolKeydown);
    $('ob-buy').addEventListener('click', () => setSide('BUY'));
    $('ob-sell').addEventListener('click', () => setSide('SELL'));
    $('ob-type').addEventListener('change', onOrderTypeChange);
    $('ob-send').addEventListener('keydown', onSendKeydown);
    $('ob-send').addEventListener('click', sendManualOrder);

    $('loc-submit').addEventListener('click', requestLocate);
    $('loc-symbol').addEventListener('keydown', (e) => {
      if (e.key !== 'Enter') return;
      e.preventDefault();
      requestLocate();
    });
    $('lq-accept').addEventListener('click', () => answerLocate(true));
    $('lq-decline').addEventListener('click', () => answerLocate(false));

    $('cfg-broker').addEventListener('change', updateBrokerFields);
    $('cfg-form').addEventListener('submit', saveConfig);
    $('cfg-cancel').addEventListener('click', closeConfigModal);
    $('cfg-pass-toggle').addEventListener('click', togglePasswordVisibility);

    document.addEventListener('keydown', onKeydown);
    initSplitter();
    followOrdersView();
  }

  function subscribeEvents() {
    listen('connection-status', onConnectionStatus);
    listen('state-update', onStateUpdate);
    listen('state-changes', onStateChanges);
    listen('hotkeys-updated', loadHotkeys);
    listen('short-locate-update', onLocateUpdate);
    listen('short-locate-destinations', updateLocateDestinations);
    listen('risk-status', showRiskStatus);
    listen('state-update', onRiskSnapshot);
    listen('connection-status', onRiskConnection);
  }

  async function loadThemeAndBroker() {
    try {
      const config = await invoke('get_config');
      if (isRecord(config) && present(config.theme)) applyTheme(config.theme);
      setBrokerSelector(config);
      // A file that is there but unusable: say why, or the trader would
      // only learn that nothing loaded.
      if (isRecord(config) && present(config.load_error)) {
        setStatusText(`Config not loaded: ${textOf(config.load_error)}. Press Escape to configure.`);
      }
    } catch (err) {
      console.error('Failed to load theme:', err);
    }
  }

  async function restoreSession() {
    let result;
    try {
      result = await invoke('get_state');
    } catch (err) {
      console.error('init failed:', err);
      return;
    }
    if (!isRecord(result) || result.connected !== true || !isRecord(result.state)) return;
    setConnectedLook(true);
    setStatusText(selectedBrokerLabel());
    // Change sets already on their way are newer only past this revision.
    if (page.revision === null) rememberRevision(result.revision);
    renderSnapshot(result.state);
  }

  async function startUp() {
    invoke('get_version').then(
      (version) => { $('version-badge').textContent = `v${textOf(version)}`; },
      (err) => console.error('Failed to get version:', err),
    );
    await loadHotkeys();
    await loadThemeAndBroker();
    showSplash();
    await restoreSession();
  }


  // ------------------------------------------------------------------
  // Order latency: the time stamp of the key or click that sends an
  // order, each order's timeline, and the panel of today's figures
  // ------------------------------------------------------------------

  const latency = { inputTimeMs: null, byOrder: new Map(), last: null };

  // Capture phase: noted before any handler that may send an order.
  function noteInputTime(e) {
    latency.inputTimeMs = performance.timeOrigin + e.timeStamp;
  }

  // The order commands carry the moment of the key press or click behind them.
  function withKeyTime(args) {
    const t = latency.inputTimeMs;
    return Number.isFinite(t) ? { ...args, keyTime: t } : args;
  }

  function durationText(us) {
    if (us < 1000) return `${Math.round(us)} µs`;
    if (us < 10000) return `${(us / 1000).toFixed(1)} ms`;
    if (us < 10000000) return `${Math.round(us / 1000)} ms`;
    return `${(us / 1000000).toFixed(1)} s`;
  }

  function spanUs(timeline, from, to) {
    const stages = timeline && timeline.stages ? timeline.stages : {};
    const a = toNumber(stages[from]);
    const b = toNumber(stages[to]);
    return a === null || b === null || b < a ? null : b - a;
  }

  const ROW_SPANS = [['key', 'wire'], ['wire', 'answer'], ['answer', 'fill']];

  // "key→wire 1.8 ms · wire→answer 42 ms · answer→fill 310 ms"
  function timelineText(timeline) {
    const parts = [];
    for (const [from, to] of ROW_SPANS) {
      const us = spanUs(timeline, from, to);
      if (us !== null) parts.push(`${from}→${to} ${durationText(us)}`);
    }
    return parts.join(' · ');
  }

  function onOrderLatency(payload) {
    if (!payload || !Array.isArray(payload.orders)) return;
    latency.last = payload;
    for (const timeline of payload.orders) {
      for (const id of [timeline.orderId, timeline.orderChainId]) {
        if (present(id)) latency.byOrder.set(String(id), timeline);
      }
    }
    if (latencyPanelOpen()) renderLatencyPanel();
  }

  function rowTimeline(tr) {
    if (!tr || !tr.dataset) return null;
    return latency.byOrder.get(tr.dataset.orderId) ?? latency.byOrder.get(tr.dataset.chainId) ?? null;
  }

  // Hovering or selecting an order row shows its timeline in the footer.
  function showRowLatency(e) {
    const tr = e.target && e.target.closest ? e.target.closest('tr') : null;
    const timeline = rowTimeline(tr);
    $('latency-line').textContent = timeline ? timelineText(timeline) : '';
  }

  function latencyPanelOpen() {
    return !$('latency-panel').classList.contains('hidden');
  }

  function toggleLatencyPanel() {
    show($('latency-panel'), !latencyPanelOpen());
    if (latencyPanelOpen()) renderLatencyPanel();
  }

  function msCell(us) {
    return cell(us === null || us === undefined ? '--' : durationText(us), 'num');
  }

  function renderLatencyPanel() {
    const payload = latency.last;
    $('latency-broker').textContent = payload && present(payload.broker) ? String(payload.broker) : '--';
    const figures = payload && Array.isArray(payload.figures) ? payload.figures : [];
    $('latency-figures').replaceChildren(...figures.map((f) => {
      const tr = document.createElement('tr');
      tr.append(cell(textOf(f.label)), cell(String(toNumber(f.count) ?? 0), 'num'),
        msCell(toNumber(f.medianUs)), msCell(toNumber(f.p99Us)));
      return tr;
    }));
    const orders = payload && Array.isArray(payload.orders) ? payload.orders.slice().reverse() : [];
    $('latency-orders').replaceChildren(...orders.map((t) => {
      const tr = document.createElement('tr');
      tr.append(cell(`${textOf(t.symbol)} ${textOf(t.side)}`), msCell(spanUs(t, 'key', 'wire')),
        msCell(spanUs(t, 'wire', 'answer')), msCell(spanUs(t, 'answer', 'fill')), cell(textOf(t.outcome)));
      return tr;
    }));
  }

  function bindLatency() {
    document.addEventListener('keydown', noteInputTime, true);
    document.addEventListener('click', noteInputTime, true);
    $('orders-body').addEventListener('mouseover', showRowLatency);
    $('orders-body').addEventListener('click', showRowLatency);
    $('latency-toggle').addEventListener('click', toggleLatencyPanel);
    listen('order-latency', onOrderLatency);
  }

  bindControls();
  subscribeEvents();
  bindLatency();
  startUp();
})();
