// Plays games between two UCI engine processes exactly as a GUI does: clocks with
// increment, "position startpos moves ..." every turn, every move checked by an
// independent rules library, games adjudicated at mate, stalemate, repetition, the
// 50-move rule and insufficient material. Reports illegal moves, crashes, missing
// bestmoves and time losses.
//
//   node scripts/selfplay/match.mjs [--games N] [--base MS] [--inc MS] [--first CMD] [--second CMD]
//                                   [--option NAME=VALUE ...] [--moves]
//                                   [--go1 LIMIT] [--go2 LIMIT] [--random-plies N] [--seed S]
// --go1/--go2 replace that engine's clock by a fixed limit ("depth 5", "movetime 500"); with
// --random-plies each game pair starts from its own N random legal plies (both colours once).
import { spawn } from 'node:child_process';
import { Chess } from 'chess.js';

const args = process.argv.slice(2);
const opt = (name, fallback) => {
  const i = args.indexOf(name);
  return i >= 0 ? args[i + 1] : fallback;
};
const games = Number(opt('--games', 12));
const base = Number(opt('--base', 3000));
const inc = Number(opt('--inc', 50));
const defaultEngine = new URL('../../build/release/bin/zelto17', import.meta.url).pathname;
const commands = [opt('--first', defaultEngine), opt('--second', defaultEngine)];
const options = args.flatMap((a, i) => (a === '--option' ? [args[i + 1]] : []));
// --moves prints each game's moves after its result.
const showMoves = args.includes('--moves');
const fixedGo = [opt('--go1', null), opt('--go2', null)];
const randomPlies = Number(opt('--random-plies', 0));
let seed = Number(opt('--seed', 1)) >>> 0;
// A small seeded generator so a match can be replayed.
function random() {
  seed = (seed + 0x6d2b79f5) >>> 0;
  let t = seed;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
let opening = [];
let lastMoves = [];
// A move may come this late before it counts as a loss on time (process and pipe latency).
const GRACE_MS = 100;

class Engine {
  constructor(command, name) {
    this.name = name;
    this.proc = spawn(command, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.buffer = '';
    this.waiters = [];
    this.exited = null;
    this.proc.stdout.on('data', (d) => {
      this.buffer += d.toString();
      let nl;
      while ((nl = this.buffer.indexOf('\n')) >= 0) {
        const line = this.buffer.slice(0, nl);
        this.buffer = this.buffer.slice(nl + 1);
        for (const w of [...this.waiters]) w(line);
      }
    });
    this.proc.on('exit', (code, signal) => {
      this.exited = { code, signal };
      for (const w of [...this.waiters]) w(null);
    });
  }
  send(line) {
    if (!this.exited) this.proc.stdin.write(line + '\n');
  }
  // Resolves with the first line matching `re`, or null on time-out or exit.
  waitFor(re, timeoutMs) {
    return new Promise((resolve) => {
      if (this.exited) return resolve(null);
      const done = (value) => {
        clearTimeout(timer);
        this.waiters = this.waiters.filter((w) => w !== waiter);
        resolve(value);
      };
      const waiter = (line) => {
        if (line === null) done(null);
        else if (re.test(line)) done(line);
      };
      const timer = setTimeout(() => done(null), timeoutMs);
      this.waiters.push(waiter);
    });
  }
  async init() {
    this.send('uci');
    if (!(await this.waitFor(/^uciok$/, 10000))) throw new Error(`${this.name}: no uciok`);
    for (const o of options) {
      const [name, value] = o.split('=');
      this.send(`setoption name ${name} value ${value}`);
    }
    this.send('isready');
    if (!(await this.waitFor(/^readyok$/, 10000))) throw new Error(`${this.name}: no readyok`);
  }
  quit() {
    this.send('quit');
    this.proc.stdin.end();
  }
}

function uciToMove(uci) {
  return { from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci.length > 4 ? uci[4] : undefined };
}

const faults = { illegal: 0, crash: 0, missingBestmove: 0, timeLoss: 0 };
let firstScore = 0;
const results = { '1-0': 0, '0-1': 0, '1/2-1/2': 0 };

async function playGame(index) {
  // Colours alternate; engines are fresh processes per game so a crash costs one game.
  const white = new Engine(commands[index % 2], `engine ${(index % 2) + 1}`);
  const black = new Engine(commands[(index + 1) % 2], `engine ${((index + 1) % 2) + 1}`);
  const players = [white, black];
  const limits = [fixedGo[index % 2], fixedGo[(index + 1) % 2]];
  if (index % 2 === 0) {
    // A new random opening for each pair of games, kept away from lines that end at once.
    do {
      const c = new Chess();
      opening = [];
      for (let i = 0; i < randomPlies && !c.isGameOver(); i++) {
        const legal = c.moves({ verbose: true });
        const m = legal[Math.floor(random() * legal.length)];
        c.move(m);
        opening.push(m.from + m.to + (m.promotion ?? ''));
      }
      if (!c.isGameOver()) break;
    } while (true);
  }
  try {
    await white.init();
    await black.init();
    for (const e of players) e.send('ucinewgame');
    const chess = new Chess();
    const moves = [];
    for (const m of opening) {
      chess.move(uciToMove(m));
      moves.push(m);
    }
    lastMoves = moves;
    const clock = [base, base];
    while (true) {
      if (chess.isCheckmate()) return chess.turn() === 'w' ? '0-1' : '1-0';
      if (chess.isStalemate() || chess.isThreefoldRepetition() || chess.isInsufficientMaterial() ||
          chess.isDraw()) return '1/2-1/2';
      const side = chess.turn() === 'w' ? 0 : 1;
      const engine = players[side];
      engine.send(`position startpos${moves.length ? ' moves ' + moves.join(' ') : ''}`);
      if (limits[side]) engine.send(`go ${limits[side]}`);
      else engine.send(`go wtime ${clock[0]} btime ${clock[1]} winc ${inc} binc ${inc}`);
      const start = Date.now();
      const line = await engine.waitFor(/^bestmove /, limits[side] ? 600000 : clock[side] + 5000);
      const used = Date.now() - start;
      if (line === null) {
        if (engine.exited) {
          faults.crash++;
          console.log(`game ${index + 1}: ${engine.name} exited (${JSON.stringify(engine.exited)})`);
        } else {
          faults.missingBestmove++;
          console.log(`game ${index + 1}: ${engine.name} gave no bestmove`);
        }
        return side === 0 ? '0-1' : '1-0';
      }
      if (!limits[side]) clock[side] -= used;
      if (clock[side] < -GRACE_MS) {
        faults.timeLoss++;
        console.log(`game ${index + 1}: ${engine.name} lost on time (${clock[side]} ms)`);
        return side === 0 ? '0-1' : '1-0';
      }
      clock[side] = Math.max(clock[side], 0) + inc;
      const uci = line.split(/\s+/)[1];
      let ok = false;
      try {
        ok = chess.move(uciToMove(uci)) !== null;
      } catch {
        ok = false;
      }
      if (!ok) {
        faults.illegal++;
        console.log(`game ${index + 1}: ${engine.name} played illegal ${uci} in ${chess.fen()}`);
        return side === 0 ? '0-1' : '1-0';
      }
      moves.push(uci);
    }
  } finally {
    for (const e of players) e.quit();
  }
}

for (let i = 0; i < games; i++) {
  const result = await playGame(i);
  results[result]++;
  // Engine 1 plays white in the even games.
  const whitePoints = result === '1-0' ? 1 : result === '0-1' ? 0 : 0.5;
  firstScore += i % 2 === 0 ? whitePoints : 1 - whitePoints;
  console.log(`game ${i + 1}: ${result}`);
  if (showMoves) console.log(`  moves: ${lastMoves.join(' ')}`);
}
console.log(`results: ${JSON.stringify(results)}`);
console.log(`engine 1 scored ${firstScore} of ${games}`);
console.log(`faults: ${JSON.stringify(faults)}`);
process.exit(Object.values(faults).some((n) => n > 0) ? 1 : 0);
