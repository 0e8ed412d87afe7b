// The gateway's own book as an independent TWS client reads it: @stoqey/ib,
// a client we did not write, connected to ibgw-sim beside the window.
// Prints one line of JSON, {"positions": [[account, symbol, position]],
// "orders": [[orderId, symbol, action, quantity, status]]}, and exits; a
// failure to connect or to read ends with status 1 and the reason.
//
//   node tests/e2e/ib_book.mjs PORT [CLIENT_ID]

import ib from '@stoqey/ib';

const { IBApi, EventName } = ib;
const port = Number(process.argv[2]);
const clientId = Number(process.argv[3] ?? 4343);
const WAIT_MS = 10000;

function next(api, event) {
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no ${event} within ${WAIT_MS} ms`)), WAIT_MS);
    api.once(event, (...args) => {
      clearTimeout(timer);
      resolve(args);
    });
  });
}

async function collect(api, item, end, request) {
  const items = [];
  const onItem = (...args) => items.push(args);
  api.on(item, onItem);
  const ended = next(api, end);
  request();
  await ended;
  api.off(item, onItem);
  return items;
}

async function main() {
  const api = new IBApi({ host: '127.0.0.1', port });
  const ready = next(api, EventName.nextValidId);
  api.connect(clientId);
  await ready;
  const positions = await collect(api, EventName.position, EventName.positionEnd, () => api.reqPositions());
  api.cancelPositions();
  const orders = await collect(api, EventName.openOrder, EventName.openOrderEnd, () => api.reqAllOpenOrders());
  api.disconnect();
  process.stdout.write(`${JSON.stringify({
    positions: positions.map(([account, contract, position]) => [account, contract.symbol, position]),
    orders: orders.map(([id, contract, order, state]) => [id, contract.symbol, order.action, order.totalQuantity,
      state.status]),
  })}\n`);
}

main().then(() => process.exit(0), (err) => {
  process.stderr.write(`ib_book: ${err.message}\n`);
  process.exit(1);
});
