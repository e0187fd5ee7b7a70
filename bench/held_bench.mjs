// Held connections against the page's pings: the real program with N connections held open (silent, or
// sending one byte of a head that never ends each second), while /api/ping is asked one request after
// another. Run by hand (not in CI), inside a private network namespace because the program takes the
// fixed ports 8781-8790:
//
//   unshare -n sh -c 'ip link set lo up && node bench/held_bench.mjs [--held 5000] [--mode silent|trickle]'
//   # the Windows build, with a Wine prefix of its own (its server must start inside the namespace):
//   unshare -n sh -c 'ip link set lo up && WINEPREFIX=$PWD/build-win/bench-prefix \
//     node bench/held_bench.mjs --program build-win/tavrino.exe --runner wine --held 1000'
//
// Options: --head S and --body S set the program's read time-outs (default 30 and 30); --seconds S how
// long the pings run once every connection is held (default 15, and never past the first time-out);
// --after S how long after the last held connection ended its resident memory is read again (default 10).
//
// It prints one line: the first ping's time (it waits behind every held connection in the accept
// queue), the pings' p50, p99 and worst time, the p99 and worst of the pings after the first, the longest stretch without an answer (the
// worst time, or the gap between two answers when a ping failed), the resident memory before and while
// holding (VmRSS of the program's process; under Wine the sockets also live in the Wine server, which is
// not counted) and --after seconds after the last held connection ended, the threads while holding, and how late the held connections were closed after their
// head time-out (the worst, and how many were later than 1 s or never closed).
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));

function option(name, fallback) {
  const at = process.argv.indexOf(`--${name}`);
  return at > 0 && process.argv[at + 1] ? process.argv[at + 1] : fallback;
}
const PROGRAM = option('program', path.join(here, '..', 'build', 'tavrino'));
const RUNNER = option('runner', '');
const HELD = Number(option('held', '5000'));
const MODE = option('mode', 'silent');
const HEAD_TIME = Number(option('head', '30'));
const BODY_TIME = Number(option('body', '30'));
const SECONDS = Number(option('seconds', '15'));
const AFTER = Number(option('after', '10'));
const PORT = 8781;

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function processStatus(pid, field) {
  try {
    const line = readFileSync(`/proc/${pid}/status`, 'utf8').split('\n').find((l) => l.startsWith(`${field}:`));
    return line ? Number.parseInt(line.slice(field.length + 1), 10) : NaN;
  } catch {
    return NaN;
  }
}

async function startProgram() {
  const home = mkdtempSync(path.join(os.tmpdir(), 'held-bench-'));
  const command = RUNNER ? [RUNNER, PROGRAM, '--no-browser'] : [PROGRAM, '--no-browser'];
  const child = spawn(command[0], command.slice(1), {
    env: {
      ...process.env,
      VANTEL_CLIENT_HOME: home,
      TAVRINO_READ_TIMES: `${HEAD_TIME} ${BODY_TIME}`,
      WINEDEBUG: '-all',
      // Wine names no owner for this Linux process's sockets: the Windows program must let other users
      // in (peer_check_bench measures the check itself under Wine). The Linux program keeps the check on.
      ...(RUNNER ? { TAVRINO_ALLOW_OTHER_USERS: '1' } : {}),
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  child.stdout.on('data', (chunk) => { output += chunk; });
  child.stderr.on('data', (chunk) => { process.stderr.write(chunk); });
  const until = Date.now() + 120_000;
  while (!output.includes(`127.0.0.1:${PORT}`)) {
    if (Date.now() > until || child.exitCode !== null) throw new Error(`no banner: ${output}`);
    await sleep(50);
  }
  return { child, home };
}

// One GET /api/ping on a new connection; its time in ms, or null when it failed or took over 60 s.
function ping() {
  return new Promise((resolve) => {
    const started = performance.now();
    const socket = net.connect(PORT, '127.0.0.1');
    let received = '';
    const give = (value) => { socket.destroy(); clearTimeout(limit); resolve(value); };
    const limit = setTimeout(() => give(null), 60_000);
    socket.setNoDelay(true);
    socket.on('connect', () => socket.write(`GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\n\r\n`));
    socket.on('data', (chunk) => { received += chunk; });
    socket.on('end', () => give(received.startsWith('HTTP/1.0 200 OK') ? performance.now() - started : null));
    socket.on('error', () => give(null));
  });
}

// Opens the held connections a batch at a time; each notes when it opened and when the program closed it.
async function holdConnections() {
  const held = [];
  const BATCH = 200;
  for (let start = 0; start < HELD; start += BATCH) {
    const batch = [];
    for (let index = start; index < Math.min(HELD, start + BATCH); index++) {
      batch.push(new Promise((resolve) => {
        const entry = { socket: net.connect(PORT, '127.0.0.1'), openedAt: 0, closedAt: 0 };
        entry.socket.on('connect', () => { entry.openedAt = performance.now(); resolve(entry); });
        entry.socket.on('data', () => {});
        entry.socket.on('close', () => { entry.closedAt = performance.now(); });
        entry.socket.on('error', () => { if (!entry.openedAt) resolve(entry); });
      }));
    }
    held.push(...await Promise.all(batch));
  }
  return held;
}

// One byte a second on every held connection, of a head that never ends.
function trickle(held) {
  const head = `GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:${PORT}\r\nX-Slow: ${'a'.repeat(4096)}`;
  let sent = 0;
  return setInterval(() => {
    const byte = head[Math.min(sent++, head.length - 1)];
    for (const entry of held) if (!entry.closedAt && entry.openedAt) entry.socket.write(byte);
  }, 1000);
}

function percentile(sorted, fraction) {
  return sorted[Math.min(sorted.length - 1, Math.ceil(fraction * sorted.length) - 1)];
}

const { child, home } = await startProgram();
const pid = child.pid;
for (let warm = 0; warm < 5; warm++) await ping();
const rssBefore = processStatus(pid, 'VmRSS');
const holdStarted = performance.now();
const held = await holdConnections();
const opened = held.filter((entry) => entry.openedAt).length;
const timer = MODE === 'trickle' ? trickle(held) : null;
const firstOpened = Math.min(...held.filter((e) => e.openedAt).map((e) => e.openedAt));
// The pings end a second before the first held connection's time-out.
const pingUntil = Math.min(performance.now() + SECONDS * 1000, firstOpened + (HEAD_TIME - 1) * 1000);
const times = [];
let firstPing = null;
let failed = 0;
let longestGap = 0;
let lastAnswer = performance.now();
let rssHeld = 0;
let threadsHeld = 0;
while (performance.now() < pingUntil) {
  const time = await ping();
  const now = performance.now();
  if (firstPing === null) firstPing = time ?? Infinity;
  if (time === null) failed++;
  else {
    times.push(time);
    longestGap = Math.max(longestGap, time, now - lastAnswer - time);
    lastAnswer = now;
  }
  rssHeld = Math.max(rssHeld, processStatus(pid, 'VmRSS') || 0);
  threadsHeld = Math.max(threadsHeld, processStatus(pid, 'Threads') || 0);
  await sleep(20);
}
longestGap = Math.max(longestGap, performance.now() - lastAnswer);
// Every held connection should be closed by its head time-out; waits until a few seconds after the last.
const lastOpened = Math.max(...held.filter((e) => e.openedAt).map((e) => e.openedAt));
while (performance.now() < lastOpened + (HEAD_TIME + 5) * 1000 && held.some((e) => e.openedAt && !e.closedAt)) await sleep(100);
if (timer) clearInterval(timer);
const lateness = held.filter((e) => e.openedAt).map((e) => (e.closedAt ? (e.closedAt - e.openedAt) / 1000 - HEAD_TIME : Infinity));
const worstLate = Math.max(...lateness);
const lateOverOne = lateness.filter((late) => late > 1).length;
const neverClosed = lateness.filter((late) => late === Infinity).length;
for (const entry of held) entry.socket.destroy();
// The memory of the burst should go back once it is over, with no request to prompt it.
await sleep(AFTER * 1000);
const rssAfter = processStatus(pid, 'VmRSS');
child.kill('SIGKILL');
rmSync(home, { recursive: true, force: true });

// The pings after the first: the steady state once every held connection has been accepted.
const later = times.slice(1).sort((a, b) => a - b);
times.sort((a, b) => a - b);
const ms = (value) => (value === undefined ? '-' : `${value.toFixed(1)} ms`);
console.log([
  `${RUNNER ? 'wine' : 'linux'} ${MODE} held ${opened}/${HELD} (opened in ${((lastOpened - holdStarted) / 1000).toFixed(1)} s)`,
  `first ping ${ms(firstPing)}`,
  `pings ${times.length} (failed ${failed}): p50 ${ms(percentile(times, 0.5))}, p99 ${ms(percentile(times, 0.99))}, worst ${ms(times.at(-1))}`,
  `after the first: p99 ${ms(percentile(later, 0.99))}, worst ${ms(later.at(-1))}`,
  `longest without an answer ${ms(longestGap)}`,
  `RSS ${(rssBefore / 1024).toFixed(1)} MiB before, ${(rssHeld / 1024).toFixed(1)} MiB held (+${((rssHeld - rssBefore) / 1024).toFixed(1)} MiB), ` +
    `${(rssAfter / 1024).toFixed(1)} MiB ${AFTER} s after they ended (${rssAfter >= rssBefore ? '+' : ''}${((rssAfter - rssBefore) / 1024).toFixed(1)} MiB)`,
  `threads held ${threadsHeld}`,
  `closed after the head time-out: worst ${Number.isFinite(worstLate) ? worstLate.toFixed(2) + ' s' : 'never'} late, ${lateOverOne} over 1 s, ${neverClosed} never`,
].join('; '));
process.exit(0);
