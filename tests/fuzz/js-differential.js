'use strict';
// The npm package's JavaScript codec against the C++ and Go codecs, over message files (a fuzz
// corpus, the seeds, kept findings). Each message goes through all three; they must agree:
// - JavaScript refuses exactly what C++ refuses;
// - what both accept, JavaScript re-encodes (with the message's own header bytes 1 to 8)
//   to the C++ re-encoding byte for byte;
// - Go accepts what JavaScript accepts, except messages with a UTF-16 string, and writes
//   the JavaScript re-encoding with Go's writer mark 1 and every string in mode 1.
// Disagreeing inputs are copied into findings=<folder> (default: none kept).
// Usage: node js-differential.js cpp=<quorvel-cpp-wirecodec> go=<quorvel-wirecodec>
//        [findings=<folder>] <file or folder>...
// Prints "js-differential: N inputs, A accepted, R refused, D disagreements"; exits 1 on any.
const childProcess = require('child_process');
const fs = require('fs');
const path = require('path');
const quorvel = require('../../nodejs/package');

const options = {};
const inputs = [];
for (const argument of process.argv.slice(2)) {
  const match = /^(cpp|go|findings)=(.*)$/s.exec(argument);
  if (match) options[match[1]] = match[2];
  else inputs.push(argument);
}
if (!options.cpp || !options.go || inputs.length === 0) {
  console.error('usage: node js-differential.js cpp=<driver> go=<driver> [findings=<folder>] <file or folder>...');
  process.exit(2);
}

function messageFiles(input) {
  if (!fs.existsSync(input)) return [];
  if (!fs.statSync(input).isDirectory()) return [input];
  return fs.readdirSync(input).map((name) => path.join(input, name)).filter((file) => fs.statSync(file).isFile());
}

// One answer line per message: the re-encoding as hex without spaces, or { error }.
function runDriver(driver, messages) {
  const input = messages.map((message) => Buffer.from(message).toString('hex')).join('\n') + '\n';
  const run = childProcess.spawnSync(driver, [], { input, encoding: 'utf8', maxBuffer: 1 << 30 });
  if (run.status !== 0) throw new Error(`${driver} exited with ${run.status}: ${run.stderr}`);
  const lines = run.stdout.split('\n').slice(0, messages.length);
  if (lines.length !== messages.length) throw new Error(`${driver} answered ${lines.length} of ${messages.length} messages`);
  return lines.map((line) => (line.startsWith('error: ') ? { error: line.slice(7) } : { hex: line.replace(/ /g, '') }));
}

function javascript(message) {
  try {
    const tree = quorvel.decode(message);
    const header = Object.assign(quorvel.decodeHeader(message), { writerMark: undefined });
    return { tree, header, hex: Buffer.from(quorvel.encode(tree, header)).toString('hex') };
  } catch (error) {
    if (!(error instanceof quorvel.QuorvelError) || error.code !== 'QUORVEL_DECODE') throw error;
    return { error: error.message };
  }
}

function holdsUtf16(command) {
  return command.payload.some((value) => (value instanceof quorvel.Command ? holdsUtf16(value) : value.type === 'string' && value.mode === 2));
}

function goForm(command) {
  return quorvel.command(command.runtime, command.commandType, command.payload.map((value) => {
    if (value instanceof quorvel.Command) return goForm(value);
    if (value.type !== 'string') return value;
    return value.raw ? quorvel.stringFromBytes(value.raw, 1) : quorvel.string(value.value, 1);
  }));
}

function disagreement(js, cpp, go) {
  if (('error' in js) !== ('error' in cpp)) {
    return 'error' in js ? `JavaScript refuses (${js.error}), C++ accepts` : `C++ refuses (${cpp.error}), JavaScript accepts`;
  }
  if ('error' in js) return go.error ? null : 'JavaScript and C++ refuse, Go accepts';
  if (js.hex !== cpp.hex) return `re-encodings differ: JavaScript ${js.hex}, C++ ${cpp.hex}`;
  if (holdsUtf16(js.tree)) return go.error ? null : 'Go accepts a UTF-16 string';
  if (go.error) return `Go refuses (${go.error}), JavaScript and C++ accept`;
  const expected = Buffer.from(quorvel.encode(goForm(js.tree), Object.assign({}, js.header, { writerMark: 1 }))).toString('hex');
  return go.hex === expected ? null : `Go writes ${go.hex}, JavaScript's Go form is ${expected}`;
}

const files = inputs.flatMap(messageFiles);
const messages = files.map((file) => Uint8Array.from(fs.readFileSync(file)));
const cpp = runDriver(options.cpp, messages);
const go = runDriver(options.go, messages);
let accepted = 0;
const disagreements = [];
messages.forEach((message, i) => {
  const js = javascript(message);
  if (!('error' in js)) accepted++;
  const problem = disagreement(js, cpp[i], go[i]);
  if (problem) disagreements.push({ file: files[i], problem });
});
for (const { file, problem } of disagreements.slice(0, 20)) console.log(`${file}: ${problem}`);
if (options.findings && disagreements.length > 0) {
  fs.mkdirSync(options.findings, { recursive: true });
  for (const { file } of disagreements) fs.copyFileSync(file, path.join(options.findings, path.basename(file)));
}
console.log(`js-differential: ${messages.length} inputs, ${accepted} accepted, ${messages.length - accepted} refused, ` +
  `${disagreements.length} disagreements`);
process.exitCode = disagreements.length > 0 ? 1 : 0;
