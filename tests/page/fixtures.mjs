// Snapshot records shaped like the shell's JSON (absent values as null).

export function account(id, { code = null, paper = true, assets = ['STOCK'], currency = 'USD' } = {}) {
  return {
    id, accountCode: code, paperMoney: paper, cashType: null, tradeAssetTypes: assets, currency,
  };
}

export function metrics(fields = {}) {
  return {
    availableFunds: null, openPl: null, equity: null, initialMargin: null, maintenanceMargin: null,
    netLiquidation: null, cashWithoutLoan: null, stockBuyingPower: null, settledFunds: null,
    dayClosedPl: null, dayNetPl: null, dayOpenPl: null, ...fields,
  };
}

export function position(symbol, quantity, fields = {}) {
  return {
    uid: null, accountId: 'ACC-1', positionKey: { instrumentId: null, positionCode: null },
    quantity, cost: null, costBasis: null, openCost: null, marginRate: null, time: null,
    modifiedTime: null, userLogin: null, takeProfit: null, stopLoss: null, symbol, ...fields,
  };
}

// The statuses the native side flags final (finalStatus) in any case, for
// either broker.
const FINAL_STATUSES = new Set(['FILLED', 'COMPLETED', 'CANCELLED', 'CANCELED', 'REJECTED', 'EXPIRED']);

// finalStatus follows the status as the native side sets it, unless given.
export function order(chainId, fields = {}) {
  const { effect = null, ...rest } = fields;
  const finalStatus = FINAL_STATUSES.has(String(rest.status ?? 'WORKING').toUpperCase());
  return {
    account: 'ACC-1', orderId: null, orderCode: null, version: 1, clientOrderId: null,
    actionCode: null, legCount: 1, type: 'LIMIT', instrument: 'AAPL', status: 'WORKING',
    finalStatus, side: 'BUY', tif: 'DAY',
    legs: [{ instrument: rest.instrument ?? 'AAPL', positionEffect: effect, price: null, legRatio: 1,
      quantity: null, filledQuantity: null, remainingQuantity: null, averagePrice: null }],
    issueTime: null, transactionTime: null, orderChainId: chainId, quantity: 100,
    limitPrice: null, averagePrice: null, filledQuantity: null, remainingQuantity: null,
    timeInForce: null, ...rest,
  };
}

export function quote(symbol, bid, ask, last, { delayed = false } = {}) {
  return { symbol, bid, ask, last, timestamp: null, delayed };
}

export function instrument(symbol, fields = {}) {
  return {
    id: null, symbol, description: null, type: 'STOCK', subtype: null, currency: 'USD',
    currencyPrecision: 2, precision: 2, pipsSize: null, quantityIncrement: 1, quantityPrecision: 0,
    priceIncrement: 0.01, lotSize: 1, multiplier: 1, open: true, tradingHours: null,
    additionalFields: null, ...fields,
  };
}

export function snapshot(fields = {}) {
  const accounts = fields.accounts ?? [account('ACC-1', { code: 'DX-1001' })];
  return {
    current_account: accounts[0] ?? null,
    accounts,
    metrics: null,
    positions: [],
    orders: [],
    instruments: [],
    prices: {},
    connected: true,
    status: 'Connected',
    short_locate_requests: [],
    ...fields,
  };
}

/** A busy trading session, used for the screenshots. */
export function sampleSession() {
  const acc = [
    account('ACC-1', { code: 'DX-1001', paper: true, assets: ['STOCK', 'ETF'] }),
    account('ACC-2', { code: 'DX-2002', paper: false }),
  ];
  return snapshot({
    accounts: acc,
    current_account: acc[0],
    metrics: metrics({
      equity: 104250.5, stockBuyingPower: 312751.5, openPl: 1234.56, dayClosedPl: -412.3, initialMargin: 20850.1,
    }),
    positions: [
      position('AAPL', 200, { cost: 37000, costBasis: 185 }),
      position('TSLA', -50, { cost: -12012.5, costBasis: 240.25 }),
      position('NVDA', 25, { cost: 22025, costBasis: 881 }),
    ],
    orders: [
      order('9001', { instrument: 'AAPL', side: 'BUY', type: 'LIMIT', quantity: 100, limitPrice: 184.5,
        averagePrice: 184.5, filledQuantity: 100, status: 'FILLED', effect: 'OPENING',
        transactionTime: '2024-03-01T14:31:05Z' }),
      order('9002', { instrument: 'AAPL', side: 'SELL', type: 'LIMIT', quantity: 50, limitPrice: 186.2,
        averagePrice: 186.2, filledQuantity: 50, status: 'FILLED', effect: 'CLOSING',
        transactionTime: '2024-03-01T14:40:12Z' }),
      order('9003', { instrument: 'TSLA', side: 'SELL', type: 'MARKET', quantity: 50,
        averagePrice: 240.25, filledQuantity: 50, status: 'FILLED', effect: 'OPENING',
        transactionTime: '2024-03-01T14:45:00Z' }),
      order('9004', { instrument: 'NVDA', side: 'BUY', type: 'LIMIT', quantity: 25, limitPrice: 875,
        status: 'WORKING', effect: 'OPENING', issueTime: '2024-03-01T14:52:40Z' }),
      order('9005', { instrument: 'MSFT', side: 'SELL', type: 'LIMIT', quantity: 10, limitPrice: 420,
        status: 'CANCELLED', effect: 'OPENING', transactionTime: '2024-03-01T14:20:00Z' }),
    ],
    instruments: [instrument('AAPL', { description: 'Apple Inc.',
      additionalFields: { VELOCITY_EASY_TO_BORROW: 'true' } })],
    prices: {
      AAPL: quote('AAPL', 186.11, 186.14, 186.12),
      TSLA: quote('TSLA', 238.9, 239.05, 239),
      NVDA: quote('NVDA', 878.1, 878.6, null, { delayed: true }),
    },
  });
}
