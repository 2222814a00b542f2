'use strict';
// The measuring loop every Node.js benchmark shares: a row and its floor (or peer) run in
// alternating batches of about BATCH_CPU_NS of process CPU time each, and each figure is the
// median of its batches. Prints one tab-separated line:
//   row  ns_per_op  floor_name  floor_ns_per_op  allocs_per_op
const ROUNDS = 15;
const BATCH_CPU_NS = 20e6;

function cpuNanoseconds() {
  const { user, system } = process.cpuUsage();
  return (user + system) * 1000;
}

// Keeps every result alive, so that no call is optimised away.
let sink = 0;

function batchNsPerOp(operation, iterations) {
  const start = cpuNanoseconds();
  for (let i = 0; i < iterations; i++) sink += operation() === undefined ? 0 : 1;
  return (cpuNanoseconds() - start) / iterations;
}

// Iterations for a batch of about BATCH_CPU_NS, found by doubling (which also warms up).
function calibrate(operation) {
  let iterations = 1;
  for (;;) {
    const start = cpuNanoseconds();
    batchNsPerOp(operation, iterations);
    const elapsed = cpuNanoseconds() - start;
    if (elapsed >= BATCH_CPU_NS / 4) return Math.max(1, Math.round((iterations * BATCH_CPU_NS) / elapsed));
    iterations *= 2;
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function measure(row, operation, floorName, floor) {
  const rowIterations = calibrate(operation);
  const floorIterations = calibrate(floor);
  const rowTimes = [];
  const floorTimes = [];
  for (let round = 0; round < ROUNDS; round++) {
    rowTimes.push(batchNsPerOp(operation, rowIterations));
    floorTimes.push(batchNsPerOp(floor, floorIterations));
  }
  console.log([row, median(rowTimes).toFixed(1), floorName, median(floorTimes).toFixed(1), '-'].join('\t'));
}

// Read at exit, so that the results stay observable.
process.on('exit', () => {
  if (sink < 0) console.log(sink);
});

module.exports = { measure };
