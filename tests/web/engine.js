// Test helper: one engine of the web build with every line it writes kept,
// and a way to wait for the line a test expects.
'use strict';
const path = require('path');

const script = path.resolve(process.env.TARNWICK_WASM || path.join(__dirname, '..', '..', 'build', 'wasm', 'tarnwick.js'));

class Engine {
  static async start() {
    const e = new Engine();
    e.exited = new Promise(resolve => { e.exitCode = resolve; });
    e.module = await require(script)({ onExit: code => e.exitCode(code) });
    e.module.listen((line, stream) => e.receive(line, stream));
    return e;
  }

  constructor() {
    this.lines = [];      // [text, stream] in the order written
    this.waiters = [];
  }

  receive(line, stream) {
    this.lines.push([line, stream]);
    this.waiters = this.waiters.filter(w => !w.check());
  }

  post(text) { this.module.post(text); }

  // Resolves with the first line from index `from` on that matches `pattern`
  // (and the lines up to it); rejects after `ms` milliseconds.
  waitFor(pattern, { from = 0, ms = 60000 } = {}) {
    return new Promise((resolve, reject) => {
      const waiter = {
        check: () => {
          for (let i = from; i < this.lines.length; ++i)
            if (pattern.test(this.lines[i][0])) {
              clearTimeout(waiter.timer);
              resolve({ line: this.lines[i][0], lines: this.lines.slice(from, i + 1).map(l => l[0]), index: i });
              return true;
            }
          return false;
        },
      };
      if (waiter.check())
        return;
      waiter.timer = setTimeout(() => {
        this.waiters = this.waiters.filter(w => w !== waiter);
        reject(new Error(`no line matching ${pattern} within ${ms} ms; last lines:\n` +
                         this.lines.slice(-10).map(l => l[0]).join('\n')));
      }, ms);
      this.waiters.push(waiter);
    });
  }

  // Posts a command and waits for the line that ends its answer.
  async ask(command, pattern, options = {}) {
    const from = this.lines.length;
    this.post(command);
    return this.waitFor(pattern, { from, ...options });
  }
}

module.exports = { Engine, script };
