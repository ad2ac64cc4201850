// A game against the engine: the time controls, the search command for
// the engine's move, whether it takes a draw offer, and where a take back
// goes.

// The time controls of the page's list: "clock:SECONDS:INCREMENT" or
// "move:MILLISECONDS"; "custom" takes minutes and seconds of increment.
export function controlFrom(value, customMinutes = 1, customIncrement = 0) {
  if (value === 'custom')
    return { kind: 'clock', base: Math.max(3000, Number(customMinutes) * 60000),
             inc: Math.max(0, Number(customIncrement) * 1000) };
  const [kind, a, b] = value.split(':');
  return kind === 'clock' ? { kind, base: Number(a) * 1000, inc: Number(b) * 1000 } : { kind, ms: Number(a) };
}

// "5+3" as players write a clock (minutes + seconds), "2 s a move".
export function controlName(control) {
  if (control.kind === 'move')
    return `${control.ms / 1000} s a move`;
  return `${control.base / 60000}+${control.inc / 1000}`;
}

// The words after "go" for the engine's move: the clocks and increments,
// or the fixed time a move.
export function goCommand(control, clock) {
  if (!clock)
    return 'movetime ' + control.ms;
  const left = c => Math.max(1, Math.round(clock.left(c)));
  return `wtime ${left('white')} btime ${left('black')} winc ${clock.inc} binc ${clock.inc}`;
}

// The engine takes a draw when its own last score (centipawns from its
// side, or a mate) says it is not better: at most a fifth of a pawn up, or
// any worse. Without a score of its own it has nothing to judge by and
// plays on.
export const DrawAcceptMargin = 20;
export function drawAccepted(score) {
  if (!score)
    return false;
  if ('mate' in score)
    return score.mate < 0;
  return score.cp <= DrawAcceptMargin;
}

// Where a take back goes in the game `tree` for the player of `color`: to
// the player's last move made (the engine's answer to it going too), so
// that it is the player's move again; null when there is nothing to take
// back.
export function takeBackTarget(tree, color) {
  const line = tree.mainline();
  for (let ply = line.length - 2; ply >= 0; --ply)
    if (line[ply].pos.turn === color)
      return line[ply];
  return null;
}
