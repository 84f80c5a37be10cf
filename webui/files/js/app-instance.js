// Starts the page: asks for the map key (kept by the API; the map needs none and goes on without
// it), then loads and starts the application. A failure to load says so in an alert.

import { ErrorHub, TRANSPORT_ERROR, UNREACHABLE_TEXT, httpTransport, makeRpcCall } from './rpc.js';

const transport = httpTransport();
const alertArea = document.getElementById('alert');
// While the server cannot be reached the page says so, and the counts and tabs are marked stale.
const errors = new ErrorHub((text) => {
  alertArea.textContent = text === TRANSPORT_ERROR ? UNREACHABLE_TEXT : text ?? '';
  alertArea.hidden = text === null;
  document.body.classList.toggle('stale', text === TRANSPORT_ERROR);
});
const rpc = makeRpcCall(transport, errors);
// The key's answer is not shown as an error: without a key the map works the same.
const quietRpc = makeRpcCall(transport);

function start() {
  import('./app.js')
    .then(({ Application }) => {
      window.vantrel = new Application(rpc);
      window.vantrel.start();
    })
    .catch((error) => {
      console.error(error);
      window.alert('The application failed to load.');
    });
}

quietRpc('googleKey', {}, start, start);
