// The time & sales tape beside the chart: the last 200 prints of the
// chart's symbol, newest on top, each with its New York time to the second,
// price and size. A print at or above the ask is in the positive colour, at
// or below the bid in the negative colour, between them muted; a print is
// judged once, against the quote the page holds when the print is shown.
//
// The 200 rows are built once and rewritten in place; nothing draws until
// drawTape(), which the chart calls when it draws. Only the rows in view are
// written then (each print moves every row down one, and writing all 200
// costs more than the rest of the chart); the others are written when they
// scroll into view. Every row's height is fixed, so the list's height and
// scroll position hold whatever a row says.

// The height of a row in CSS pixels (style.css, .tape-row).
const ROW_HEIGHT = 16;
// Rows written beyond the view on either side, so a small scroll shows
// no stale row before its scroll event.
const SPARE_ROWS = 4;

import { $, setClass, setText } from './dom.js';
import { newYorkSecond, printSide, sizeText } from './chart_marks.js';

export const TAPE_ROWS = 200;

const tape = {
  prints: [], // newest last, at most TAPE_ROWS: { time, timeText, priceText, sizeText, side }
  rows: null, // the row elements, top (newest) first
  decimals: 2,
  dirty: false,
  // Counts the tape's changes; a row written at the current count shows
  // what it must.
  version: 0,
  written: [], // per row: the version it was last written at
  shownCount: 0, // rows not hidden as empty
  // The list's scroll position and height, kept by their events so that
  // drawing never asks the engine for a layout.
  scrollTop: 0,
  height: 0,
};

function tapeRows() {
  if (tape.rows === null) {
    tape.rows = [];
    tape.written = new Array(TAPE_ROWS).fill(-1);
    const body = $('tape-rows');
    body.addEventListener('scroll', () => {
      tape.scrollTop = body.scrollTop;
      writeRowsInView();
    }, { passive: true });
    new ResizeObserver(() => {
      tape.height = body.clientHeight;
      writeRowsInView();
    }).observe(body);
    tape.height = body.clientHeight;
    for (let i = 0; i < TAPE_ROWS; i++) {
      const row = document.createElement('div');
      row.className = 'tape-row empty';
      for (const name of ['tape-time', 'tape-price', 'tape-size']) {
        const part = document.createElement('span');
        part.className = name;
        row.append(part);
      }
      tape.rows.push(row);
    }
    body.replaceChildren(...tape.rows);
  }
  return tape.rows;
}

function shown(print, quote) {
  return {
    time: print.time,
    timeText: newYorkSecond(print.time),
    priceText: print.price.toFixed(tape.decimals),
    sizeText: sizeText(print.size),
    side: printSide(print.price, quote),
  };
}

// Adds prints (oldest first, already read), judged against `quote`; only
// the last TAPE_ROWS of them are kept.
export function addPrints(prints, quote) {
  if (prints.length === 0) return;
  const fresh = prints.slice(-TAPE_ROWS).map((p) => shown(p, quote));
  tape.prints = tape.prints.concat(fresh).slice(-TAPE_ROWS);
  tape.dirty = true;
}

// Starts the tape afresh for a symbol whose prices have `decimals` places.
export function resetTape(decimals) {
  tape.prints = [];
  tape.decimals = decimals;
  tape.dirty = true;
}

// The time (epoch ms) of the newest print shown; null when there is none.
export const lastPrintTime = () => (tape.prints.length > 0 ? tape.prints[tape.prints.length - 1].time : null);

function writeRow(i) {
  const row = tape.rows[i];
  const [time, price, size] = row.children;
  const count = tape.prints.length;
  const print = i < count ? tape.prints[count - 1 - i] : null;
  setClass(row, print ? `tape-row ${print.side}` : 'tape-row empty');
  setText(time, print ? print.timeText : '');
  setText(price, print ? print.priceText : '');
  setText(size, print ? print.sizeText : '');
  tape.written[i] = tape.version;
}

function writeRowsInView() {
  if (tape.rows === null) return;
  const first = Math.max(0, Math.floor(tape.scrollTop / ROW_HEIGHT) - SPARE_ROWS);
  const last = Math.min(TAPE_ROWS - 1, Math.ceil((tape.scrollTop + tape.height) / ROW_HEIGHT) + SPARE_ROWS);
  for (let i = first; i <= last; i++) {
    if (tape.written[i] !== tape.version) writeRow(i);
  }
}

export function drawTape() {
  if (!tape.dirty || (tape.rows === null && tape.prints.length === 0)) return;
  tape.dirty = false;
  const rows = tapeRows();
  tape.version += 1;
  // Rows that come or go change the list's height: those are written
  // wherever they are, so the scroll range is always the tape's.
  const count = tape.prints.length;
  for (let i = Math.min(count, tape.shownCount); i < Math.max(count, tape.shownCount); i++) writeRow(i);
  tape.shownCount = count;
  writeRowsInView();
}

