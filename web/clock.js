// A chess clock: time left for each side, the running side's going down,
// an increment added to a side's time when it has moved. `now` gives
// milliseconds (performance.now in the page; a test passes its own).

export class Clock {
  constructor(baseMs, incMs, now = () => performance.now()) {
    this.inc = incMs;
    this.now = now;
    this.remaining = { white: baseMs, black: baseMs };
    this.running = null;
    this.since = 0;
  }

  start(color) {
    this.running = color;
    this.since = this.now();
  }

  // Milliseconds left to `color` now (negative once its flag has fallen).
  left(color) {
    return this.remaining[color] - (this.running === color ? this.now() - this.since : 0);
  }

  // `color` has moved: its time stops, gains the increment, and the other
  // side's starts.
  moved(color) {
    this.remaining[color] = this.left(color) + this.inc;
    this.start(color === 'white' ? 'black' : 'white');
  }

  stop() {
    if (this.running)
      this.remaining[this.running] = this.left(this.running);
    this.running = null;
  }

  // The side whose time is up, or null.
  flagged() { return this.running && this.left(this.running) <= 0 ? this.running : null; }

  // The clock as plain data at wall time `wall` (Date.now()), and back: the
  // time that passed in between is taken from the side that was running.
  toJSON(wall = Date.now()) {
    return { white: this.left('white'), black: this.left('black'), inc: this.inc, running: this.running, wall };
  }

  static fromJSON(data, wall = Date.now(), now = () => performance.now()) {
    const clock = new Clock(0, data.inc, now);
    clock.remaining = { white: data.white, black: data.black };
    if (data.running) {
      clock.remaining[data.running] -= Math.max(0, wall - data.wall);
      clock.start(data.running);
    }
    return clock;
  }
}

// "4:05", "0:09.3" under ten seconds, "1:02:03" from an hour on.
export function formatClock(ms) {
  ms = Math.max(0, ms);
  if (ms < 10000)
    return '0:0' + (Math.floor(ms / 100) / 10).toFixed(1);
  const s = Math.floor(ms / 1000);
  const two = n => String(n).padStart(2, '0');
  return s >= 3600 ? `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}`
                   : `${Math.floor(s / 60)}:${two(s % 60)}`;
}
