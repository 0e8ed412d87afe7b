// The time & sales tape beside the chart: the last 200 prints of the
// chart's symbol, newest on top, each with its New York time to the second,
// price and size. A print at or above the ask is in the positive colour, at
// or below the bid in the negative colour, between them muted; a print is
// judged once, against the quote the page holds when the print is shown.
//
// The 200 rows are built once and rewritten in place; nothing draws until
// drawTape(), which the chart calls once per batch.

import { $, setClass, setText } from './dom.js';
import { newYorkSecond, printSide, sizeText } from './chart_marks.js';

export const TAPE_ROWS = 200;

const tape = {
  prints: [], // newest last, at most TAPE_ROWS: { time, timeText, priceText, sizeText, side }
  rows: null, // the row elements, top (newest) first
  decimals: 2,
  dirty: false,
};

function tapeRows() {
  if (tape.rows === null) {
    tape.rows = [];
    const body = $('tape-rows');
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

export function drawTape() {
  if (!tape.dirty || (tape.rows === null && tape.prints.length === 0)) return;
  tape.dirty = false;
  const rows = tapeRows();
  const count = tape.prints.length;
  for (let i = 0; i < TAPE_ROWS; i++) {
    const [time, price, size] = rows[i].children;
    const print = i < count ? tape.prints[count - 1 - i] : null;
    setClass(rows[i], print ? `tape-row ${print.side}` : 'tape-row empty');
    setText(time, print ? print.timeText : '');
    setText(price, print ? print.priceText : '');
    setText(size, print ? print.sizeText : '');
  }
}
