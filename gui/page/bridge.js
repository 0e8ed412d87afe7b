// The page's side of the native seam. The window host injects window.orvane
// (invoke(command, args) -> promise, listen(event, handler)) before any
// module runs; everything here goes through these two.

function errorText(err) {
  if (typeof err === 'string') return err;
  if (err && typeof err.message === 'string') return err.message;
  return String(err);
}

// Every command goes through here; a rejection always carries error text.
export function invoke(command, args = {}) {
  try {
    return Promise.resolve(window.orvane.invoke(command, args)).catch((err) => {
      throw errorText(err);
    });
  } catch (err) {
    return Promise.reject(errorText(err));
  }
}

// A handler that throws or rejects is logged; the other handlers still run.
export function listen(event, handler) {
  window.orvane.listen(event, (payload) => {
    try {
      const result = handler(payload);
      if (result && typeof result.catch === 'function') {
        result.catch((err) => console.error(`Handler of ${event} failed:`, err));
      }
    } catch (err) {
      console.error(`Handler of ${event} failed:`, err);
    }
  });
}
