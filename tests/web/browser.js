// Headless Chromium driven over the DevTools protocol on a pipe
// (--remote-debugging-pipe: messages are JSON, each ended by a NUL byte), so
// that no package beyond Node itself is needed.
'use strict';
const {spawn} = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

class Browser {
  static async launch() {
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'mirquand-chromium-'));
    const flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                   '--disable-component-update', '--disable-sync', '--remote-debugging-pipe',
                   '--user-data-dir=' + profile, '--hide-scrollbars', '--mute-audio'];
    if (process.getuid && process.getuid() === 0) flags.push('--no-sandbox');
    const child = spawn(process.env.CHROMIUM || 'chromium', flags.concat(['about:blank']),
                        {stdio: ['ignore', 'ignore', 'pipe', 'pipe', 'pipe']});
    child.stderr.on('data', () => {});
    return new Browser(child, profile);
  }

  constructor(child, profile) {
    this.child = child;
    this.profile = profile;
    this.nextId = 1;
    this.pending = new Map();
    this.listeners = [];
    let buffered = Buffer.alloc(0);
    child.stdio[4].on('data', data => {
      buffered = Buffer.concat([buffered, data]);
      for (let end; (end = buffered.indexOf(0)) >= 0; buffered = buffered.subarray(end + 1)) {
        const message = JSON.parse(buffered.subarray(0, end).toString());
        if (message.id && this.pending.has(message.id)) {
          const {resolve, reject, method} = this.pending.get(message.id);
          this.pending.delete(message.id);
          if (message.error) reject(new Error(method + ': ' + message.error.message));
          else resolve(message.result);
        } else if (message.method) {
          for (const listener of this.listeners) listener(message);
        }
      }
    });
    this.exited = new Promise(resolve => child.on('exit', resolve));
  }

  send(method, params = {}, sessionId = undefined) {
    const id = this.nextId++;
    const message = {id, method, params};
    if (sessionId) message.sessionId = sessionId;
    this.child.stdio[3].write(JSON.stringify(message) + '\0');
    return new Promise((resolve, reject) => this.pending.set(id, {resolve, reject, method}));
  }

  // A new tab, as a page session.
  async newPage() {
    const {targetId} = await this.send('Target.createTarget', {url: 'about:blank'});
    const {sessionId} = await this.send('Target.attachToTarget', {targetId, flatten: true});
    const page = new Page(this, sessionId, targetId);
    await page.send('Page.enable');
    await page.send('Runtime.enable');
    await page.send('Log.enable');
    return page;
  }

  async close() {
    try {
      await Promise.race([this.send('Browser.close'), new Promise(resolve => setTimeout(resolve, 5000))]);
    } catch (error) {
    }
    if (this.child.exitCode === null) this.child.kill('SIGKILL');
    await this.exited;
    // Chromium's helpers may still be writing there for a moment.
    for (let tries = 0;; ++tries) {
      try {
        fs.rmSync(this.profile, {recursive: true, force: true});
        break;
      } catch (error) {
        if (tries >= 50) throw error;
        await new Promise(resolve => setTimeout(resolve, 100));
      }
    }
  }
}

class Page {
  constructor(browser, sessionId, targetId) {
    this.browser = browser;
    this.sessionId = sessionId;
    this.targetId = targetId;
    // The console's errors and the page's uncaught exceptions, and the
    // requests that failed, as text.
    this.problems = [];
    this.events = [];
    browser.listeners.push(message => {
      if (message.sessionId !== sessionId) return;
      this.events.push(message);
      const params = message.params;
      if (message.method === 'Runtime.exceptionThrown') {
        this.problems.push('exception: ' + JSON.stringify(params.exceptionDetails));
      } else if (message.method === 'Runtime.consoleAPICalled' && (params.type === 'error' || params.type === 'assert')) {
        this.problems.push('console.' + params.type + ': ' + params.args.map(arg => arg.value ?? arg.description).join(' '));
      } else if (message.method === 'Log.entryAdded' && params.entry.level === 'error') {
        this.problems.push('log: ' + params.entry.text + (params.entry.url ? ' (' + params.entry.url + ')' : ''));
      }
    });
  }

  send(method, params = {}) { return this.browser.send(method, params, this.sessionId); }

  // The value of an expression in the page (a promise is waited for).
  async evaluate(expression) {
    const result = await this.send('Runtime.evaluate', {expression, awaitPromise: true, returnByValue: true});
    if (result.exceptionDetails) throw new Error('in the page: ' + JSON.stringify(result.exceptionDetails));
    return result.result.value;
  }

  // Waits until the expression is true in the page: polls at a short
  // interval up to a deadline long enough for a busy machine.
  async waitFor(expression, seconds = 120) {
    const deadline = Date.now() + seconds * 1000;
    for (;;) {
      if (await this.evaluate(expression)) return;
      if (Date.now() > deadline) throw new Error('timed out waiting for ' + expression);
      await new Promise(resolve => setTimeout(resolve, 20));
    }
  }

  async setViewport(width, height, deviceScaleFactor = 1, mobile = false) {
    await this.send('Emulation.setDeviceMetricsOverride', {width, height, deviceScaleFactor, mobile});
  }

  async goto(url) {
    const loaded = this.nextEvent('Page.loadEventFired');
    await this.send('Page.navigate', {url});
    await loaded;
  }

  nextEvent(method) {
    return new Promise(resolve => {
      const listener = message => {
        if (message.sessionId === this.sessionId && message.method === method) {
          this.browser.listeners.splice(this.browser.listeners.indexOf(listener), 1);
          resolve(message.params);
        }
      };
      this.browser.listeners.push(listener);
    });
  }

  // A PNG of the viewport in device pixels.
  async screenshot() {
    const {data} = await this.send('Page.captureScreenshot', {format: 'png'});
    return Buffer.from(data, 'base64');
  }

  async key(key, code = key) {
    await this.send('Input.dispatchKeyEvent', {type: 'keyDown', key, code});
    await this.send('Input.dispatchKeyEvent', {type: 'keyUp', key, code});
  }
}

module.exports = {Browser};
