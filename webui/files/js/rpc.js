// Every call of the server's JSON API goes through RpcCall: one POST of {"req", "data"} to /json,
// the reply's status checked, and the outcome reported to the page's ErrorHub. Plain module: the
// page and the unit tests load it alike (the transport is the one thing the page supplies).

export const UNEXPECTED_RESPONSE = 'Unexpected response.';
export const ERROR_WITHOUT_MESSAGE = 'Error without message';
export const TRANSPORT_ERROR = 'Error ajax request';
// What the alert area says while requests cannot reach the server.
export const UNREACHABLE_TEXT = 'The server cannot be reached: what is shown is not updated until it answers again.';

// How long the page waits for an answer: the server gives an outside service ("api") up to 20 s
// and then answers with its time-out text, so those requests wait longer than that.
export const REQUEST_TIMEOUT_MS = 10000;
export const API_TIMEOUT_MS = 30000;
export function timeoutOf(name) {
  return name === 'api' ? API_TIMEOUT_MS : REQUEST_TIMEOUT_MS;
}

// The error text of a reply, or null when the reply is a success.
export function replyError(reply) {
  if (reply === null || typeof reply !== 'object' || !('status' in reply)) return UNEXPECTED_RESPONSE;
  if (reply.status === 'OK') return null;
  const message = reply.message;
  return message === undefined || message === null || message === '' ? ERROR_WITHOUT_MESSAGE : `Error: ${message}`;
}

// Keeps the first error since the last success and hands it to `show` (null clears the alert);
// a failed request says that the server cannot be reached, which outweighs an error the server
// answered with.
export class ErrorHub {
  constructor(show = () => {}) {
    this.show = show;
    this.text = null;
  }

  report(text) {
    if (this.text !== null && !(text === TRANSPORT_ERROR && this.text !== TRANSPORT_ERROR)) return;
    this.text = text;
    this.show(text);
  }

  clear() {
    if (this.text === null) return;
    this.text = null;
    this.show(null);
  }
}

// The page's transport: POST the body to /json and parse the reply; a failed request, an HTTP
// status other than 200, a body that is not JSON or no answer within timeoutMs rejects.
export function httpTransport(url = '/json') {
  return async (body, timeoutMs = REQUEST_TIMEOUT_MS) => {
    const abort = new AbortController();
    const timer = setTimeout(() => abort.abort(), timeoutMs);
    try {
      const response = await fetch(url, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body,
        signal: abort.signal,
      });
      if (response.status !== 200) throw new Error(`HTTP ${response.status}`);
      return await response.json();
    } finally {
      clearTimeout(timer);
    }
  };
}

// Makes RpcCall(name, data, onSuccess, onError) over a transport ((body text, time-out) ->
// promise of the parsed reply). onSuccess gets the reply, onError the error text; the promise
// returned settles after either has run.
export function makeRpcCall(transport, errorHub = new ErrorHub()) {
  return function RpcCall(name, data, onSuccess = () => {}, onError = () => {}) {
    const body = JSON.stringify({ req: name, data });
    return transport(body, timeoutOf(name)).then(
      (reply) => {
        const error = replyError(reply);
        if (error === null) {
          errorHub.clear();
          onSuccess(reply);
        } else {
          errorHub.report(error);
          onError(error);
        }
      },
      () => {
        errorHub.report(TRANSPORT_ERROR);
        onError(TRANSPORT_ERROR);
      },
    );
  };
}
