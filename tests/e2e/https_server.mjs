// A small HTTPS server for browser tests: a throw-away CA and a server certificate for
// 127.0.0.1 and localhost, made with openssl in a temporary folder, and a fixed table of routes.
// The program under test trusts the CA through its own root-certificate setting, so nothing is
// installed into the machine's trust store.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { tmpdir } from "node:os";
import path from "node:path";

// Arguments as one line; none of them holds a blank.
function openssl(folder, line) {
  execFileSync("openssl", line.split(" "), { cwd: folder, stdio: ["ignore", "ignore", "pipe"] });
}

function makeCertificates(folder) {
  openssl(
    folder,
    "req -x509 -newkey rsa:2048 -nodes -days 2 -keyout ca.key -out ca.pem -subj /CN=pelvaro-test-ca " +
      "-addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign",
  );
  openssl(
    folder,
    "req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost",
  );
  writeFileSync(
    path.join(folder, "server.ext"),
    [
      "basicConstraints=CA:FALSE",
      "keyUsage=critical,digitalSignature,keyEncipherment",
      "extendedKeyUsage=serverAuth",
      "subjectAltName=IP:127.0.0.1,DNS:localhost",
      "",
    ].join("\n"),
  );
  openssl(
    folder,
    "x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -out server.pem " +
      "-extfile server.ext",
  );
  return {
    caPem: readFileSync(path.join(folder, "ca.pem"), "utf8"),
    key: readFileSync(path.join(folder, "server.key")),
    cert: readFileSync(path.join(folder, "server.pem")),
  };
}

/**
 * Starts a server on 127.0.0.1 with a free port. `routes` maps a path (without the query) to
 * `{ status = 200, headers = {}, body | file | stream }`: `body` is a string or Buffer, `file` a
 * path read on every request, `stream` an `(response) => void` that writes the body itself after
 * the head (slow or endless downloads); a function `(request) => route` is called per request. Unknown paths get
 * 404. `throttle: { bytes, ms }` sends the body in pieces of that size with that pause between
 * them, so a client's progress can be watched. The table may be changed after the start (`server.routes[path] = ...`); every request
 * is recorded in `requests` as `{ method, path, headers }`.
 */
export async function startHttpsServer(routes = {}) {
  const folder = mkdtempSync(path.join(tmpdir(), "pelvaro-https-"));
  let certificates;
  try {
    certificates = makeCertificates(folder);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
  const requests = [];
  const table = { ...routes };
  const server = createServer(
    { key: certificates.key, cert: certificates.cert },
    (request, response) => {
      const requestPath = new URL(request.url, "https://127.0.0.1").pathname;
      requests.push({ method: request.method, path: requestPath, headers: request.headers });
      let route = table[requestPath];
      if (typeof route === "function") route = route(request);
      if (!route) {
        response.writeHead(404, { "Content-Type": "text/plain" });
        response.end("not found");
        return;
      }
      if (route.stream) {
        response.writeHead(route.status ?? 200, route.headers ?? {});
        route.stream(response);
        return;
      }
      const body = route.file !== undefined ? readFileSync(route.file) : (route.body ?? "");
      const buffer = Buffer.isBuffer(body) ? body : Buffer.from(String(body));
      response.writeHead(route.status ?? 200, {
        "Content-Length": String(buffer.length),
        ...(route.headers ?? {}),
      });
      if (request.method === "HEAD") return response.end();
      if (!route.throttle) return response.end(buffer);
      const { bytes, ms } = route.throttle;
      let at = 0;
      const timer = setInterval(() => {
        if (response.destroyed) return clearInterval(timer);
        response.write(buffer.subarray(at, at + bytes));
        at += bytes;
        if (at >= buffer.length) {
          clearInterval(timer);
          response.end();
        }
      }, ms);
      response.on("close", () => clearInterval(timer));
    },
  );
  await new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(0, "127.0.0.1", resolve);
  });
  const port = server.address().port;
  return {
    port,
    caPem: certificates.caPem,
    routes: table,
    requests,
    url: (routePath = "/") => `https://127.0.0.1:${port}${routePath}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}
