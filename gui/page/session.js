// Whether a session is connected, and whether the user is leaving it.

const session = {
  connected: false,
  ending: false, // the user disconnected; the session's news is stale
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
