// An entry's attached exits as place_order takes them. Pure.

import { toNumber } from './values.js';

// { stopOffset, targetOffset } for the offsets given (distances from the
// entry's price; the shell refuses any that is not positive), with
// the price a market entry was priced from as referencePrice: a broker that
// places the exits with the entry needs it. {} when no offset is given.
export function exitArgs(stopOffset, targetOffset, referencePrice = null) {
  const stop = toNumber(stopOffset);
  const target = toNumber(targetOffset);
  if (stop === null && target === null) return {};
  const args = {};
  if (stop !== null) args.stopOffset = stop;
  if (target !== null) args.targetOffset = target;
  const reference = toNumber(referencePrice);
  if (reference !== null) args.referencePrice = reference;
  return args;
}
