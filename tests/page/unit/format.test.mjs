// The page's value readers and texts, in Node without a browser.

import { test } from 'node:test';
import assert from 'node:assert/strict';
import { asList, isRecord, present, sameJson, textOf, toNumber } from '../../../gui/page/values.js';
import {
  brokerLabel, destinationLabel, durationText, fmt, groupDigits, localTime, roundCents, signedAmount,
} from '../../../gui/page/format.js';

process.env.TZ = 'UTC';

test('toNumber reads finite numbers and numeric text; anything else is null', () => {
  const cases = [
    [12.5, 12.5], ['12.5', 12.5], [0, 0], ['0', 0], [-3, -3], [' 7 ', 7],
    [null, null], [undefined, null], ['', null], ['abc', null], [true, null], [false, null],
    [NaN, null], [Infinity, null], ['1e400', null], [{}, null],
  ];
  for (const [input, want] of cases) assert.equal(toNumber(input), want, `toNumber(${JSON.stringify(input)})`);
});

test('present, isRecord, asList and textOf tell missing values from real ones', () => {
  for (const v of [null, undefined, '']) {
    assert.equal(present(v), false, `present(${JSON.stringify(v)})`);
    assert.equal(textOf(v), '');
  }
  for (const v of [0, false, 'x', []]) assert.equal(present(v), true, `present(${JSON.stringify(v)})`);
  assert.equal(textOf(0), '0');
  assert.equal(isRecord({}), true);
  for (const v of [null, [], 'x', 1]) assert.equal(isRecord(v), false, `isRecord(${JSON.stringify(v)})`);
  assert.deepEqual(asList([1]), [1]);
  for (const v of [null, {}, 'abc']) assert.deepEqual(asList(v), []);
});

test('sameJson compares values read from JSON, member order included', () => {
  const cases = [
    { a: { x: 1, y: [1, { z: null }] }, b: { x: 1, y: [1, { z: null }] }, same: true },
    { a: { x: 1, y: 2 }, b: { y: 2, x: 1 }, same: false },
    { a: { x: 1 }, b: { y: 1 }, same: false },
    { a: { x: 1 }, b: { x: 1, y: undefined }, same: false },
    { a: [1, 2], b: { 0: 1, 1: 2 }, same: false },
    { a: [1, 2], b: [1, 2, 3], same: false },
    { a: { x: null }, b: { x: {} }, same: false },
    { a: 'AAPL', b: 'AAPL', same: true },
    { a: 1, b: '1', same: false },
    { a: [], b: null, same: false },
    { a: { x: 1 }, b: undefined, same: false },
  ];
  for (const c of cases) {
    assert.equal(sameJson(c.a, c.b), c.same, `${JSON.stringify(c.a)} vs ${JSON.stringify(c.b)}`);
    assert.equal(sameJson(c.b, c.a), c.same, 'either way round');
  }
});

test('figures: two decimals, half cents round up, signs on P&L', () => {
  assert.equal(fmt(1234.5), '1234.50');
  assert.equal(fmt('3'), '3.00');
  assert.equal(fmt(null), '--');
  assert.equal(fmt('n/a'), '--');
  const cents = [[10.005, 10.01], [1.005, 1.01], [2.675, 2.68], [-1.005, -1], [0.1 + 0.2, 0.3], [99.994, 99.99]];
  for (const [input, want] of cents) assert.equal(roundCents(input), want, `roundCents(${input})`);
  assert.equal(signedAmount(250), '+250.00');
  assert.equal(signedAmount(0), '+0.00');
  assert.equal(signedAmount(-5), '-5.00');
});

test('times: local clock time, "--" for a missing or unreadable one', () => {
  assert.match(localTime('2024-03-01T14:30:00Z'), /^(2:30:00\sPM|14:30:00)$/);
  for (const v of [null, undefined, '', 'not a time']) assert.equal(localTime(v), '--', `localTime(${v})`);
});

test('digit grouping reads numbers and shows 0 for anything else', () => {
  assert.match(groupDigits(1234567), /^1\D?234\D?567$/);
  assert.equal(groupDigits('x'), '0');
  assert.equal(groupDigits(null), '0');
});

test('durations keep three significant figures at most, with the unit that fits', () => {
  const cases = [
    [0, '0 µs'], [999.4, '999 µs'], [1000, '1.0 ms'], [1849, '1.8 ms'], [9999, '10.0 ms'],
    [10000, '10 ms'], [42400, '42 ms'], [9999999, '10000 ms'], [10000000, '10.0 s'], [61500000, '61.5 s'],
  ];
  for (const [us, want] of cases) assert.equal(durationText(us), want, `${us} µs`);
});

test('broker and locate destination names', () => {
  assert.equal(brokerLabel('dxtrade'), 'dxTrade');
  assert.equal(brokerLabel('ibkr'), 'IBKR');
  assert.equal(brokerLabel('other'), 'other');
  assert.equal(destinationLabel('NITE_SHORT_LOCATE'), 'NITE');
  assert.equal(destinationLabel('LOCATE_DESK'), 'LOCATE DESK');
  assert.equal(destinationLabel('SHORT_LOCATE_ABC'), 'SHORT LOCATE ABC');
});
