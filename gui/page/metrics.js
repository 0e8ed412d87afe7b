// The figures bar: equity, buying power, open P&L, the day's realised P&L
// and margin.

import { $ } from './dom.js';
import { isRecord, toNumber } from './values.js';
import { fmt } from './format.js';

const METRIC_IDS = ['m-equity', 'm-bp', 'm-openpl', 'm-dayrpl', 'm-margin'];

function setSignedMetric(node, value) {
  const n = toNumber(value) ?? 0;
  node.textContent = n.toFixed(2);
  node.classList.toggle('positive', n >= 0);
  node.classList.toggle('negative', n < 0);
}

// Anything but a record empties the bar.
export function updateMetrics(metrics) {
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
