// Whether a session is connected, and whether the user is leaving it.

const session = {
  connected: false,
  ending: false, // the user disconnected; the session's news is stale
  broker: null, // broker_type of the configuration the session was opened with
};

export const isConnected = () => session.connected;

export function setConnected(connected) {
  session.connected = connected;
  session.ending = false;
}

export function setSessionEnding(ending) {
  session.ending = ending;
}

// Snapshots and change sets still on their way when the user disconnected
// belong to the session that ended: they must not refill the emptied screen.
export const takingUpdates = () => session.connected && !session.ending;

// The broker kind ("dxtrade", "ibkr") of the configuration the session was
// opened with (or, before any connect, the one loaded at start-up); null
// before any configuration was read.
export const sessionBroker = () => session.broker;

export function setSessionBroker(type) {
  session.broker = typeof type === 'string' && type !== '' ? type : null;
}
