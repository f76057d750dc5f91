// Peer of bench_script_runtime: the same script text through
// vm.Script.runInContext, calls per second. Run: node --jitless script_runtime_node.js
'use strict';
const vm = require('vm');
function measure(text, seconds) {
  const context = vm.createContext({ event: { rc: false } });
  const script = new vm.Script(text);
  let calls = 0;
  const end = process.hrtime.bigint() + BigInt(seconds * 1e9);
  while (process.hrtime.bigint() < end) {
    for (let i = 0; i < 1000; ++i) script.runInContext(context);
    calls += 1000;
  }
  return calls / seconds;
}
for (const text of ['event.rc = true; 1', 'event.rc = true']) {
  console.log(`${JSON.stringify(text)}: ${Math.round(measure(text, 2))} calls/s`);
}
