// SPORTident card images through `varnel-tool decode-si` and through the
// `sportident` npm package: cards per second of each, and every card on which
// the two disagree. Started by bench/scripts/decode-peer, which installs the
// package into a temporary folder; see there for the usage.
//
// Both sides do the same work per card, each in its own process: read the
// image file, decode it, print one JSON line. The package's times are the
// station's 12-hour clock in seconds; this project's are hundredths since
// midnight (the afternoon flag adds 12 h) with sub-seconds where a card keeps
// them, so times are compared in whole seconds modulo 12 hours. Markers
// (360000000 and above) and the package's null both mean "no time".

'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

// --- the package's side, run as a child process -----------------------------

function peerDecoders(peerDir) {
  const t = (name) => require(path.join(peerDir, 'lib/SiCard/types', name));
  return {
    5: t('SiCard5').siCard5StorageDefinition,
    6: t('SiCard6').siCard6StorageDefinition,
    7: t('PCard').pCardStorageDefinition,
    8: t('SiCard8').siCard8StorageDefinition,
    9: t('SiCard9').siCard9StorageDefinition,
    10: t('ModernSiCard').modernSiCardStorageDefinition,
  };
}

function peerRun(peerDir, version, files) {
  const define = peerDecoders(peerDir)[version];
  const field = (storage, name) => {
    if (!(name in storage.locations)) return null;
    const v = storage.get(name);
    return v === undefined ? null : v.value;
  };
  const out = [];
  const t0 = process.hrtime.bigint();
  for (const f of files) {
    const storage = define([...fs.readFileSync(f)]);
    const punches = field(storage, 'punches') || [];
    out.push(JSON.stringify({
      number: field(storage, 'cardNumber'),
      start: field(storage, 'startTime'),
      finish: field(storage, 'finishTime'),
      check: field(storage, 'checkTime'),
      punches: punches.map((p) => [p.code, p.time]),
    }));
  }
  process.stdout.write(out.join('\n') + '\n');
  process.stderr.write(`decode-ns ${process.hrtime.bigint() - t0}\n`);
}

// --- synthetic card images -------------------------------------------------

function prng(seed) {
  // mulberry32: small, deterministic, good enough to spread test values
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function makeFamilies(rand) {
  const int = (lo, hi) => lo + Math.floor(rand() * (hi - lo + 1));
  const word = () => int(0, 43199); // seconds on the station's 12-hour clock
  const put16 = (img, at, v) => { img[at] = v >> 8; img[at + 1] = v & 0xff; };
  const put24 = (img, at, v) => { img[at] = (v >> 16) & 0xff; img[at + 1] = (v >> 8) & 0xff; img[at + 2] = v & 0xff; };
  const put32 = (img, at, v) => { img[at] = (v >>> 24) & 0xff; put24(img, at + 1, v); };
  // One card in ten comes from an event with codes above 255 (kept in bits
  // 6..7 of TD); there, about one punch in three has such a code.
  let highCodes = false;
  const newCard = () => { highCodes = rand() < 0.1; };
  const code = () => (highCodes && rand() < 0.3 ? int(256, 767) : int(31, 255));
  // TD: bits 6..7 code above 255, bits 4..5 week counter, bits 1..3 weekday, bit 0 afternoon
  const record = (img, at, c, withWeek) => {
    const td = ((c >> 8) << 6) | ((withWeek ? int(0, 3) : 0) << 4) | (int(0, 6) << 1) | int(0, 1);
    img[at] = td; img[at + 1] = c & 0xff; put16(img, at + 2, word());
  };
  const empty = (img, at) => img.fill(0xee, at, at + 4);
  // start/finish/check: a station code, or no record at all
  const special = (img, at, withWeek, fraction) => {
    if (rand() < 0.15) return empty(img, at);
    record(img, at, int(1, 30), withWeek);
    if (fraction) { img[at] |= 0x80; img[at + 1] = int(0, 255); } // sub-second in 1/256 s
  };

  const si5 = () => {
    newCard();
    const img = new Array(128).fill(0);
    img[0] = 0xaa;
    const series = int(1, 4);
    const low = int(1, 65000);
    put16(img, 4, low); img[6] = series;
    put16(img, 17, low);
    const n = int(0, 36); // punches 31..36 keep a code and no time
    const t = () => (rand() < 0.15 ? 0xeeee : word());
    put16(img, 19, t()); put16(img, 21, t()); put16(img, 25, t());
    img[23] = n + 1; img[24] = 0x56;
    for (let i = 1; i <= 30; ++i) {
      const r = Math.floor((i - 1) / 5) + 2, c = i % 5 || 5, p = 16 * r + 3 * c;
      if (i <= n) { img[p - 2] = int(31, 255); put16(img, p - 1, word()); } else { img[p - 2] = 0; put16(img, p - 1, 0xeeee); }
    }
    for (let i = 31; i <= n; ++i) img[16 * (i - 29)] = int(31, 255);
    return img;
  };
  const si6 = () => {
    newCard();
    const img = new Array(1024).fill(0);
    img.fill(0x01, 0, 4); img.fill(0xed, 4, 8); img[8] = 0x55; img[9] = 0xaa;
    put32(img, 10, int(500000, 999999));
    const n = int(0, 64);
    img[18] = n;
    special(img, 20, false); special(img, 24, false); special(img, 28, false); special(img, 32, false);
    img.fill(0x20, 48, 88);
    img.fill(0xee, 768, 1024);
    for (let i = 0; i < n; ++i) record(img, 768 + 4 * i, code(), false);
    if (n) img.splice(36, 4, ...img.slice(768 + 4 * (n - 1), 768 + 4 * n)); else empty(img, 36);
    return img;
  };
  // SICard 8 family and SICard 10 family: the same block 0, punches at `first`
  const modern = (type, lo, hi, size, first, max, fraction) => () => {
    newCard();
    const img = new Array(size).fill(0);
    for (let i = 0; i < 4; ++i) img[i] = int(0, 255);
    img.fill(0xea, 4, 8);
    special(img, 8, true); special(img, 12, true, fraction); special(img, 16, true, fraction);
    const n = int(0, max);
    img[22] = n; img[24] = type; put24(img, 25, int(lo, hi));
    img.fill(0xee, first, size);
    for (let i = 0; i < n; ++i) record(img, first + 4 * i, code(), true);
    if (size === 1024) { img.fill(0, 128, 384); img.fill(0xee, 384, 512); }
    return img;
  };
  return [
    { name: 'SICard 5', version: 5, make: si5 },
    { name: 'SICard 6', version: 6, make: si6 },
    { name: 'pCard', version: 7, make: modern(4, 4000000, 4999999, 256, 176, 20) },
    { name: 'SICard 8', version: 8, make: modern(2, 2000001, 2999999, 256, 136, 30) },
    { name: 'SICard 9', version: 9, make: modern(1, 1000000, 1999999, 256, 56, 50) },
    { name: 'SICard 10', version: 10, make: modern(15, 7000001, 7999999, 1024, 512, 128) },
    { name: 'SICard 11', version: 10, make: modern(15, 9000001, 9999999, 1024, 512, 128) },
    { name: 'SIAC', version: 10, make: modern(15, 8000001, 8999999, 1024, 512, 128, true) },
  ];
}

// --- comparison --------------------------------------------------------------

const HALF_DAY = 43200;
const ours = (codeZeit) => (codeZeit >= 360000000 ? null : Math.floor(codeZeit / 100) % HALF_DAY);
const theirs = (t) => (t === null || t === undefined ? null : t % HALF_DAY);

function normaliseProduct(line, version) {
  const c = JSON.parse(line);
  const n = version === 5 ? Math.max(0, Math.min(c.PostenZeiger - 1, 36)) : c.PostenZeiger;
  return {
    number: c.ChipNr,
    start: ours(c.StartStempel.CodeZeit),
    finish: ours(c.ZielStempel.CodeZeit),
    check: ours(c.CHeckStempel.CodeZeit),
    count: n,
    punches: c.Posten.map((p) => [p.CodeNr, ours(p.CodeZeit)]),
  };
}

function normalisePeer(line) {
  const c = JSON.parse(line);
  return {
    number: c.number,
    start: theirs(c.start),
    finish: theirs(c.finish),
    check: theirs(c.check),
    count: c.punches.length,
    punches: c.punches.map(([code, t]) => [code, theirs(t)]),
  };
}

// Each difference with the kind it belongs to, for the summary.
function differences(a, b) {
  const d = [];
  const add = (kind, text) => d.push({ kind, text });
  if (a.number !== b.number)
    add(b.number === a.number + 100000 ? 'number: 100000 added for series 1' : 'number', `number ${a.number} / ${b.number}`);
  for (const k of ['start', 'finish', 'check']) if (a[k] !== b[k]) add(k, `${k} ${a[k]} / ${b[k]}`);
  if (a.count !== b.count) add('punch count', `punches ${a.count} / ${b.count}`);
  const n = Math.min(a.punches.length, b.punches.length);
  for (let i = 0; i < n; ++i) {
    const [ca, ta] = a.punches[i], [cb, tb] = b.punches[i];
    if (ca !== cb)
      add(ca > 255 && cb === (ca & 0xff) ? 'code above 255: only its low byte' : 'code', `punch ${i + 1} code ${ca} / ${cb}`);
    if (ta !== tb) add('punch time', `punch ${i + 1} time ${ta} / ${tb}`);
  }
  return d;
}

// --- the run -----------------------------------------------------------------

// Wall time, and the CPU time (user + system) of the child from GNU time:
// on a shared machine the CPU time says more about the program than the wall.
const GNU_TIME = '/usr/bin/time';
function timed(cmd, args, work) {
  const cpuFile = path.join(work, 'cpu.txt');
  const t0 = process.hrtime.bigint();
  const r = spawnSync(GNU_TIME, ['-f', '%U %S', '-o', cpuFile, cmd, ...args], { encoding: 'utf8', maxBuffer: 1 << 30 });
  const ns = Number(process.hrtime.bigint() - t0);
  if (r.status !== 0) throw new Error(`${cmd} ${args.slice(0, 3).join(' ')}: exit ${r.status}\n${r.stderr}`);
  const [user, sys] = fs.readFileSync(cpuFile, 'utf8').trim().split('\n').pop().split(' ').map(Number);
  return { ns, cpuNs: (user + sys) * 1e9, out: r.stdout.split('\n').filter((l) => l), err: r.stderr };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function main() {
  const args = Object.fromEntries(
    process.argv.slice(2).reduce((acc, a, i, all) => (a.startsWith('--') ? acc.concat([[a.slice(2), all[i + 1]]]) : acc), []));
  const tool = args.tool, peerDir = args.peer, work = args.work;
  const perFamily = Number(args.cards || 2000), rounds = Number(args.rounds || 3);

  const groups = [];
  const fam = makeFamilies(prng(20261213));
  for (const f of fam) {
    const dir = path.join(work, f.name.replace(/ /g, ''));
    fs.mkdirSync(dir, { recursive: true });
    const files = [];
    for (let i = 0; i < perFamily; ++i) {
      const file = path.join(dir, `${String(i).padStart(5, '0')}.bin`);
      fs.writeFileSync(file, Buffer.from(f.make()));
      files.push(file);
    }
    groups.push({ name: f.name, version: f.version, extra: [], files, synthetic: true });
  }
  if (args.fixtures && fs.existsSync(args.fixtures)) {
    const byVersion = {};
    for (const f of fs.readdirSync(args.fixtures).filter((n) => n.endsWith('.image.bin')).sort()) {
      const v = /_si5_/.test(f) ? 5 : /_si6_/.test(f) ? 6 : /_si8_/.test(f) ? 8 : /_si9_/.test(f) ? 9 : 10;
      const key = f.includes('192p') ? '6-192p' : String(v);
      (byVersion[key] = byVersion[key] || { v, files: [] }).files.push(path.join(args.fixtures, f));
    }
    for (const [key, g] of Object.entries(byVersion))
      groups.push({ name: `captures v${key}`, version: g.v, extra: key.endsWith('192p') ? ['--ext192'] : [], files: g.files, synthetic: false });
  }

  console.log(`cards per family: ${perFamily}, rounds: ${rounds} (median), node ${process.version}`);
  console.log('                          cards per second of wall time              per second of CPU time');
  console.log('group              cards   varnel-tool  sportident (decode only)  ratio   varnel-tool  sportident  ratio');
  let sumCards = 0, sumOurs = 0, sumPeer = 0, sumOursCpu = 0, sumPeerCpu = 0;
  const disagreements = [];
  const kinds = new Map(); // "group: kind" -> cards
  for (const g of groups) {
    const oursNs = [], peerNs = [], peerLoopNs = [], oursCpu = [], peerCpu = [];
    let oursOut, peerOut;
    for (let r = 0; r < rounds; ++r) {
      const a = timed(tool, ['decode-si', '--card-version', String(g.version), ...g.extra, ...g.files], work);
      const b = timed(process.execPath, [__filename, '--peer-run', peerDir, String(g.version), ...g.files], work);
      oursNs.push(a.ns); peerNs.push(b.ns); oursCpu.push(a.cpuNs); peerCpu.push(b.cpuNs);
      peerLoopNs.push(Number((/decode-ns (\d+)/.exec(b.err) || [0, 0])[1]));
      oursOut = a.out; peerOut = b.out;
    }
    const n = g.files.length;
    const rate = (ns) => n / (ns / 1e9);
    const o = median(oursNs), p = median(peerNs), oc = median(oursCpu), pc = median(peerCpu);
    if (g.synthetic) { sumCards += n; sumOurs += o; sumPeer += p; sumOursCpu += oc; sumPeerCpu += pc; }
    const cell = (x, w) => String(x).padStart(w);
    console.log(`${g.name.padEnd(18)} ${cell(n, 5)}   ${cell(rate(o).toFixed(0), 11)}  ${cell(rate(p).toFixed(0), 10)} ${cell(rate(median(peerLoopNs)).toFixed(0), 14)}  ${cell((p / o).toFixed(2), 5)}   ${cell(oc ? rate(oc).toFixed(0) : '-', 11)}  ${cell(pc ? rate(pc).toFixed(0) : '-', 10)}  ${cell(oc ? (pc / oc).toFixed(2) : '-', 5)}`);
    if (oursOut.length !== n || peerOut.length !== n) {
      disagreements.push(`${g.name}: ${oursOut.length} lines from varnel-tool, ${peerOut.length} from sportident for ${n} images`);
      continue;
    }
    for (let i = 0; i < n; ++i) {
      const d = differences(normaliseProduct(oursOut[i], g.version), normalisePeer(peerOut[i]));
      if (!d.length) continue;
      disagreements.push(`${g.name} ${path.basename(g.files[i])}: ${d.map((x) => x.text).join('; ')}`);
      for (const k of new Set(d.map((x) => x.kind))) kinds.set(`${g.name}: ${k}`, (kinds.get(`${g.name}: ${k}`) || 0) + 1);
    }
  }
  const all = (ns) => (sumCards / (ns / 1e9)).toFixed(0);
  console.log(`${'all synthetic'.padEnd(18)} ${String(sumCards).padStart(5)}   ${all(sumOurs).padStart(11)}  ${all(sumPeer).padStart(10)} ${''.padStart(14)}  ${(sumPeer / sumOurs).toFixed(2).padStart(5)}   ${all(sumOursCpu).padStart(11)}  ${all(sumPeerCpu).padStart(10)}  ${(sumPeerCpu / sumOursCpu).toFixed(2).padStart(5)}`);
  console.log(`\ndisagreements by kind (cards):`);
  for (const [k, n] of kinds) console.log(`  ${k}: ${n}`);
  console.log(`\ndisagreements (varnel-tool / sportident; times in seconds mod 12 h): ${disagreements.length} cards`);
  for (const d of disagreements) console.log('  ' + d);
}

if (process.argv[2] === '--peer-run') peerRun(process.argv[3], Number(process.argv[4]), process.argv.slice(5));
else main();
