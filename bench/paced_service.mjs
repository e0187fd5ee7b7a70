// The dashboard at the network's pace: a stand-in for the remote service that sends one recorded gzip
// answer of /v1/data at a set rate, as a network of that speed delivers it, against the real client. Run
// by hand (client_bench runs it), inside a private network namespace because the client takes the fixed
// ports 8781-8790:
//
//   unshare -n sh -c 'ip link set lo up && node bench/paced_service.mjs --answer answer.gz \
//     [--client build/tavrino] [--rates 0,4,40] [--loads 5]'
//
// --answer names the gzip body of the service's /v1/data answer; --rates are in MB/s (10^6 bytes), 0 for
// as fast as the socket takes it. For each rate it loads /api/data --loads times (after one load that is
// not counted) and prints the medians of: the service's last byte after the request, the page's first
// byte and its last byte, both after the service's last byte, and the client's CPU time per load.
//
// The figure to read: the page's first byte after the service's last byte, as a share of the page's first
// byte when the service answers at full speed (rate 0): the part of the client's own work that still waits
// for the whole answer. All times are taken on this process's one clock. On a loaded machine the wall
// times wait for a core; the same figure in the client's CPU time (what it spent after the service's last
// byte until its first byte, against what it spent until its first byte at full speed) is printed beside.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}
const ANSWER = readFileSync(option('answer', ''));
const CLIENT = option('client', path.join(here, '..', 'build', 'tavrino'));
const RATES = option('rates', '0,4,40').split(',').map(Number);
const LOADS = Number(option('loads', '5'));
// Each tick sends what the rate allows since the answer began: no drift, whatever the timer's lateness.
const TICK_MS = 2;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

let rate = 0;
let lastByteAt = 0;
let lastByteCpu = 0;
let clientPid = 0;

// Sends the answer at `rate`, and notes when its last byte was handed to the kernel.
function sendPaced(response) {
  response.writeHead(200, {
    'Content-Type': 'application/json',
    'Content-Encoding': 'gzip',
    'Content-Length': ANSWER.length,
  });
  const finish = () => {
    lastByteAt = performance.now();
    lastByteCpu = cpuMs(clientPid);
  };
  if (rate === 0) {
    response.end(ANSWER, finish);
    return;
  }
  const started = performance.now();
  let sent = 0;
  const tick = () => {
    const due = Math.min(ANSWER.length, Math.floor(((performance.now() - started) / 1000) * rate * 1e6));
    if (due > sent) {
      const piece = ANSWER.subarray(sent, due);
      sent = due;
      if (sent === ANSWER.length) {
        response.end(piece, finish);
        return;
      }
      response.write(piece);
    }
    setTimeout(tick, TICK_MS);
  };
  tick();
}

const service = http.createServer((request, response) => {
  request.resume();
  request.on('end', () => {
    if (request.url === '/v1/data') sendPaced(response);
    else {
      response.writeHead(404, { 'Content-Type': 'application/json' });
      response.end('{"error": "not found"}');
    }
  });
});
await new Promise((resolve) => service.listen(0, '127.0.0.1', resolve));

// The client's user and system CPU time so far, all its threads (ended ones too), in ms; counted in
// clock ticks of 10 ms, so single loads are read as a mean over several.
function cpuMs(pid) {
  const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / 100;
}
function statusKb(pid, field) {
  const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
  return Number.parseInt(line.slice(field.length + 1), 10);
}

const home = mkdtempSync(path.join(os.tmpdir(), 'paced-bench-'));
const client = spawn(CLIENT, ['--no-browser'], {
  env: { ...process.env, VANTEL_SERVER_URL: `http://127.0.0.1:${service.address().port}`, VANTEL_CLIENT_HOME: home },
  stdio: ['ignore', 'pipe', 'inherit'],
});
let banner = '';
client.stdout.on('data', (chunk) => { banner += chunk; });
while (!/127\.0\.0\.1:(\d+)/.test(banner)) {
  if (client.exitCode !== null) throw new Error(`the client ended: ${banner}`);
  await sleep(20);
}
const clientPort = Number(banner.match(/127\.0\.0\.1:(\d+)/)[1]);
clientPid = client.pid;

// One /api/data: when its first and last bytes came, and how many bytes it had.
function load() {
  return new Promise((resolve, reject) => {
    const asked = performance.now();
    const askedCpu = cpuMs(clientPid);
    let firstByte = 0;
    let firstByteCpu = 0;
    let bytes = 0;
    http.get({ host: '127.0.0.1', port: clientPort, path: '/api/data' }, (response) => {
      firstByte = performance.now();
      firstByteCpu = cpuMs(clientPid);
      response.on('data', (chunk) => { bytes += chunk.length; });
      response.on('end', () => {
        if (response.statusCode !== 200) reject(new Error(`status ${response.statusCode}`));
        resolve({ asked, askedCpu, firstByte, firstByteCpu, lastByte: performance.now(), bytes });
      });
    }).on('error', reject);
  });
}

const mean = (values) => values.reduce((sum, value) => sum + value, 0) / values.length;
const rows = [];
let fullSpeed = null;
let answerBytes = 0;
for (const rateNow of RATES) {
  rate = rateNow;
  await load();
  const serviceLast = [];
  const firstAfter = [];
  const lastAfter = [];
  const firstFromAsked = [];
  const cpuToFirst = [];
  const cpuAfterLast = [];
  const cpuBefore = cpuMs(client.pid);
  for (let index = 0; index < LOADS; index++) {
    const timing = await load();
    answerBytes = timing.bytes;
    serviceLast.push(lastByteAt - timing.asked);
    firstAfter.push(timing.firstByte - lastByteAt);
    lastAfter.push(timing.lastByte - lastByteAt);
    firstFromAsked.push(timing.firstByte - timing.asked);
    cpuToFirst.push(timing.firstByteCpu - timing.askedCpu);
    cpuAfterLast.push(timing.firstByteCpu - lastByteCpu);
  }
  const cpu = (cpuMs(client.pid) - cpuBefore) / LOADS;
  const row = {
    rateNow, serviceLast: median(serviceLast), firstAfter: median(firstAfter), lastAfter: median(lastAfter),
    first: median(firstFromAsked), cpuToFirst: mean(cpuToFirst), cpuAfterLast: mean(cpuAfterLast), cpu,
  };
  if (rateNow === 0) fullSpeed = row;
  rows.push(row);
}
const peak = statusKb(client.pid, 'VmHWM');
const resident = statusKb(client.pid, 'VmRSS');
// Most of the idle program's RSS is shared libraries' pages (about 11 MiB); its own memory is this part.
const anonymous = statusKb(client.pid, 'RssAnon');
client.kill('SIGTERM');
service.close();
rmSync(home, { recursive: true, force: true });

const ms = (value) => `${value.toFixed(1)} ms`;
const answerMib = answerBytes / 1048576;
console.log(`paced service: gzip answer ${ANSWER.length} bytes, page answer ${answerBytes} bytes, ${LOADS} loads a rate (medians)`);
const share = (part, whole) => (whole ? (part / whole).toFixed(2) : '-');
for (const row of rows) {
  console.log(
    `${row.rateNow ? `${row.rateNow} MB/s` : 'full speed'}: service's last byte ${ms(row.serviceLast)} after the request; ` +
      `page's first byte ${ms(row.first)} after the request, ${ms(row.firstAfter)} after the service's last byte ` +
      `= ${share(row.firstAfter, fullSpeed?.first)} x the first byte at full speed; ` +
      `page's last byte ${ms(row.lastAfter)} after the service's last; ` +
      `client CPU: ${ms(row.cpuToFirst)} to the first byte, ${ms(row.cpuAfterLast)} of it after the service's last byte ` +
      `= ${share(row.cpuAfterLast, fullSpeed?.cpuToFirst)} x the CPU to the first byte at full speed (means); ${ms(row.cpu)} a whole load`,
  );
}
console.log(`paced service: client RSS ${(resident / 1024).toFixed(1)} MiB after = ${(resident / 1024 / answerMib).toFixed(2)} x answer ` +
  `(anonymous ${(anonymous / 1024).toFixed(1)} MiB = ${(anonymous / 1024 / answerMib).toFixed(2)} x), ` +
  `peak ${(peak / 1024).toFixed(1)} MiB = ${(peak / 1024 / answerMib).toFixed(2)} x answer`);
process.exit(0);
