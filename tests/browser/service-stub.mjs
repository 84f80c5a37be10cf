// An outside HTTPS service played on loopback for the page tests: a test certificate authority
// and a certificate for localhost made with the openssl command when the stub starts, a server
// on 127.0.0.1 and ::1 (one port) that answers each request through a handler, and the
// environment that points the program's service hosts at it and makes it trust the authority.

import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';

const NEW_KEY = ['-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes', '-days', '2'];

function makeCertificates(folder) {
  const file = (name) => path.join(folder, name);
  writeFileSync(
    file('authority.cnf'),
    '[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n[dn]\nCN = Vantrel Test Authority\n' +
      '[ext]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\nsubjectKeyIdentifier = hash\n',
  );
  writeFileSync(
    file('localhost.cnf'),
    '[req]\ndistinguished_name = dn\nprompt = no\nx509_extensions = ext\n[dn]\nCN = localhost\n' +
      '[ext]\nbasicConstraints = critical,CA:FALSE\nkeyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n' +
      'subjectAltName = DNS:localhost,IP:127.0.0.1,IP:::1\n',
  );
  const openssl = (args) => execFileSync('openssl', args, { stdio: 'ignore' });
  openssl(['req', '-x509', '-config', file('authority.cnf'), ...NEW_KEY, '-keyout', file('authority.key'), '-out', file('authority.pem')]);
  openssl([
    'req', '-x509', '-config', file('localhost.cnf'), '-CA', file('authority.pem'), '-CAkey', file('authority.key'),
    ...NEW_KEY, '-keyout', file('localhost.key'), '-out', file('localhost.pem'),
  ]);
  mkdirSync(file('no-more-authorities'));
  return { authority: file('authority.pem'), key: readFileSync(file('localhost.key')), cert: readFileSync(file('localhost.pem')) };
}

function listen(server, host, port) {
  return new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, host, () => resolve(server.address().port));
  });
}

// handler(request, body) answers {status, body} (or a promise of it). Every request is kept in
// `requests` as {method, url, body}.
export class ServiceStub {
  static async start(handler) {
    const stub = new ServiceStub();
    stub.folder = mkdtempSync(path.join(os.tmpdir(), 'vantrel-stub-'));
    const { authority, key, cert } = makeCertificates(stub.folder);
    stub.authority = authority;
    stub.requests = [];
    const serve = (request, response) => {
      let body = '';
      request.setEncoding('utf8');
      request.on('data', (chunk) => (body += chunk));
      request.on('end', async () => {
        stub.requests.push({ method: request.method, url: request.url, body });
        const answer = await handler(request, body);
        response.writeHead(answer.status ?? 200, { 'Content-Type': answer.type ?? 'application/json' });
        response.end(answer.body);
      });
    };
    stub.servers = [https.createServer({ key, cert }, serve)];
    stub.port = await listen(stub.servers[0], '127.0.0.1', 0);
    // localhost may resolve to ::1 first: answer there too when this machine has it.
    const v6 = https.createServer({ key, cert }, serve);
    try {
      await listen(v6, '::1', stub.port);
      stub.servers.push(v6);
    } catch {
      v6.close();
    }
    return stub;
  }

  // The program's environment: every outside service on this stub, the test authority trusted.
  environment() {
    const env = { VANTREL_TEST_SERVICE_PORT: String(this.port), SSL_CERT_FILE: this.authority, SSL_CERT_DIR: path.join(this.folder, 'no-more-authorities') };
    for (const service of ['AIRPORT_DATA', 'METAR', 'TAF', 'NOTAM']) env[`VANTREL_TEST_${service}_HOST`] = 'localhost';
    return env;
  }

  async close() {
    await Promise.all(
      this.servers.map((server) => {
        const closed = new Promise((resolve) => server.close(resolve));
        server.closeAllConnections();
        return closed;
      }),
    );
    rmSync(this.folder, { recursive: true, force: true });
  }
}
