// Starts the real demo service and the real client as child processes and drives the page in Debian's
// Chromium. Every wait here waits on an event (a printed line, a response, an element), never on a sleep.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, readFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { before, after, afterEach } from 'node:test';
import { chromium } from 'playwright-core';

export const REPO = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
export const BUILD_DIR = process.env.TAVRINO_BUILD_DIR || path.join(REPO, 'build');

const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];

// A start-up that prints nothing for this long has failed; it is a guard, not a wait.
const START_LIMIT_MS = 60_000;

function binary(name) {
  const file = path.join(BUILD_DIR, name);
  if (!existsSync(file)) {
    throw new Error(`${file} is missing: build the client and the demo service first (or set TAVRINO_BUILD_DIR)`);
  }
  return file;
}

// Resolves with the first match of `pattern` in the child's stdout; rejects if the child ends first.
function waitForLine(child, pattern, what) {
  return new Promise((resolve, reject) => {
    const seen = [];
    let stderr = '';
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    const lines = createInterface({ input: child.stdout });
    const timer = setTimeout(() => fail(`no "${what}" line within ${START_LIMIT_MS / 1000} s`), START_LIMIT_MS);
    function fail(reason) {
      clearTimeout(timer);
      lines.close();
      reject(new Error(`${reason}\nstdout:\n${seen.join('\n')}\nstderr:\n${stderr}`));
    }
    lines.on('line', (line) => {
      seen.push(line);
      const match = line.match(pattern);
      if (!match) return;
      clearTimeout(timer);
      // Keep draining stdout so a chatty child never blocks on a full pipe.
      lines.removeAllListeners('line');
      lines.on('line', () => {});
      resolve(match);
    });
    child.once('exit', (code, signal) => fail(`ended (code ${code}, signal ${signal}) before printing "${what}"`));
  });
}

function stopChild(child) {
  if (!child || child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    const force = setTimeout(() => child.kill('SIGKILL'), 5000);
    child.once('exit', () => { clearTimeout(force); resolve(); });
    child.kill('SIGTERM');
  });
}

export async function startDemoService(extraArgs = []) {
  const child = spawn(binary('tavrino-demo-service'), ['--port', '0', ...extraArgs], { stdio: ['ignore', 'pipe', 'pipe'] });
  const match = await waitForLine(child, /^listening on (\d+)/, 'listening on <port>');
  const url = `http://127.0.0.1:${match[1]}`;
  return { child, url, stop: () => stopChild(child) };
}

export async function startClient(serviceUrl) {
  const home = mkdtempSync(path.join(tmpdir(), 'tavrino-e2e-home-'));
  const child = spawn(binary('tavrino'), ['--no-browser'], {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, VANTEL_SERVER_URL: serviceUrl, VANTEL_CLIENT_HOME: home },
  });
  let match;
  try {
    match = await waitForLine(child, /화면 주소: (http:\/\/127\.0\.0\.1:\d+)/, '화면 주소');
  } catch (error) {
    rmSync(home, { recursive: true, force: true });
    // A client already listening on 8781-8790 makes a new one hand over to it and end quietly.
    throw new Error(`${error.message}\n(is another client already running on 127.0.0.1:8781-8790?)`);
  }
  return {
    child,
    home,
    url: match[1],
    stop: async () => {
      await stopChild(child);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  const profile = mkdtempSync(path.join(tmpdir(), 'tavrino-e2e-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
    viewport: { width: 1360, height: 900 },
    locale: 'ko-KR',
  });
  context.setDefaultTimeout(60_000);
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// Console errors fail a test. A refused request is logged by Chromium as "Failed to load resource ... status
// of 400"; a test that provokes one on purpose names that status with `allowStatus`.
export function watchConsole(page) {
  const errors = [];
  const allowed = new Set();
  page.on('console', (message) => { if (message.type() === 'error') errors.push(message.text()); });
  page.on('pageerror', (error) => errors.push(`page error: ${error.message}`));
  return {
    allowStatus(status) { allowed.add(status); },
    assertClean() {
      const unexpected = errors.filter((text) => {
        const status = text.match(/Failed to load resource: the server responded with a status of (\d{3})/);
        return !(status && allowed.has(Number(status[1])));
      });
      errors.length = 0;
      allowed.clear();
      assert.deepEqual(unexpected, [], 'console errors on the page');
    },
  };
}

// One demo service, one client with a fresh data folder, one browser page with a console guard.
export async function startSession({ demoArgs = [] } = {}) {
  const service = await startDemoService(demoArgs);
  let client;
  let browser;
  try {
    client = await startClient(service.url);
    browser = await launchBrowser();
  } catch (error) {
    if (client) await client.stop();
    await service.stop();
    throw error;
  }
  const page = browser.context.pages()[0] || await browser.context.newPage();
  const consoleGuard = watchConsole(page);
  return {
    service,
    client,
    browser,
    page,
    consoleGuard,
    async api(pathAndQuery, body) {
      const response = await fetch(client.url + pathAndQuery, body === undefined ? {} : {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body),
      });
      return { status: response.status, body: await response.json() };
    },
    // Changes the demo service's behaviour at once (failures, delay, rows, offered version).
    async configureService(settings) {
      const response = await fetch(`${service.url}/_demo/config`, {
        method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(settings),
      });
      assert.equal(response.status, 200, `demo service refused ${JSON.stringify(settings)}`);
    },
    readDataFile(name) {
      return JSON.parse(readFileSync(path.join(client.home, name), 'utf8'));
    },
    async stop() {
      await browser.close();
      await client.stop();
      await service.stop();
    },
  };
}

// The preamble of every browser-test file: one session for the whole file, started before its first test and
// stopped after its last, with the console checked after each test. The returned object is empty until the
// session has started, then holds its members.
export function useSession(options) {
  const session = {};
  before(async () => { Object.assign(session, await startSession(options)); });
  after(async () => { if (session.stop) await session.stop(); });
  afterEach(() => session.consoleGuard.assertClean());
  return session;
}

// An amount in whole won as the page writes it in full: "1,234,560,000원".
export const exactWon = (value) => `${new Intl.NumberFormat('ko-KR').format(Math.round(value))}원`;

// The dashboard is shown once the progress line is gone and the lists are counted (a remembered filter may
// leave the chosen list empty).
export async function openDashboard(page, url) {
  if (url) await page.goto(url);
  await page.waitForFunction(() => {
    const progress = document.getElementById('progress');
    const counted = document.getElementById('list-count');
    return progress && progress.hidden && counted && counted.textContent !== '';
  });
}

// A datetime-local value `days` from now at `hour`:00, local time.
export function localInputValue(days, hour) {
  const d = new Date();
  d.setDate(d.getDate() + days);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}T${pad(hour)}:00`;
}
