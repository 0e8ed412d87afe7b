// The figures bar: equity, buying power, open P&L, the day's realised P&L
// and margin.

import { $, setText } from './dom.js';
import { isRecord, toNumber } from './values.js';
import { fmt } from './format.js';

const METRIC_IDS = ['m-equity', 'm-bp', 'm-openpl', 'm-dayrpl', 'm-margin'];

function setSignedMetric(node, value) {
  const n = toNumber(value) ?? 0;
  setText(node, n.toFixed(2));
  node.classList.toggle('positive', n >= 0);
  node.classList.toggle('negative', n < 0);
}

// Anything but a record empties the bar.
export function updateMetrics(metrics) {
  if (!isRecord(metrics)) {
    for (const id of METRIC_IDS) setText($(id), '--');
    $('m-openpl').classList.remove('positive', 'negative');
    $('m-dayrpl').classList.remove('positive', 'negative');
    return;
  }
  setText($('m-equity'), fmt(metrics.equity));
  setText($('m-bp'), fmt(metrics.stockBuyingPower));
  setText($('m-margin'), fmt(metrics.initialMargin));
  setSignedMetric($('m-openpl'), metrics.openPl);
  setSignedMetric($('m-dayrpl'), metrics.dayClosedPl);
}
