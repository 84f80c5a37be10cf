// Starts the page: asks for the map key (kept by the API; the map needs none and goes on without
// it), then loads and starts the application. A failure to load says so in an alert.

import { ErrorHub, httpTransport, makeRpcCall } from './rpc.js';

const transport = httpTransport();
const alertArea = document.getElementById('alert');
const errors = new ErrorHub((text) => {
  alertArea.textContent = text ?? '';
  alertArea.hidden = text === null;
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
