// The peer: the official CycloneDX 1.7 schema through ajv (as @cyclonedx/cyclonedx-library sets it up), timed.
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

async function main(packagesDir, file, runs) {
  const req = createRequire(path.join(packagesDir, 'package.json'));
  const { Validation, Spec } = req('@cyclonedx/cyclonedx-library');
  const text = fs.readFileSync(file, 'utf8');
  const validator = new Validation.JsonValidator(Spec.Version.v1dot7);
  let t = process.hrtime.bigint();
  let errors = await validator.validate(text);  // the first call compiles the schema
  const firstMs = Number(process.hrtime.bigint() - t) / 1e6;
  const times = [];
  for (let i = 0; i < runs; i++) {
    t = process.hrtime.bigint();
    errors = await validator.validate(text);
    times.push(Number(process.hrtime.bigint() - t) / 1e6);
  }
  times.sort((a, b) => a - b);
  console.log(JSON.stringify({ firstMs, bestMs: times[0], medianMs: times[Math.floor(times.length / 2)],
                               valid: errors === null }));
}

main(process.argv[2], process.argv[3], Number(process.argv[4] || 10)).catch((err) => {
  console.log(JSON.stringify({ error: String(err && err.stack ? err.stack : err) }));
  process.exit(2);
});
