// The handle between the positions and orders sections: dragging it moves
// the split, keeping at least 15 % of the height for each.

import { $ } from './dom.js';

const MIN_SECTION_SHARE = 0.15;

export function initSplitter() {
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
