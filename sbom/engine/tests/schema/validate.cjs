// Checks CycloneDX 1.7 JSON files against the official schema; prints the errors and exits 1 when one is invalid.
'use strict';
const fs = require('fs');
const { Validation, Spec } = require('@cyclonedx/cyclonedx-library');

async function main(files) {
  const validator = new Validation.JsonValidator(Spec.Version.v1dot7);
  let failed = 0;
  for (const file of files) {
    const errors = await validator.validate(fs.readFileSync(file, 'utf8'));
    if (errors === null) {
      console.log(`valid: ${file}`);
    } else {
      failed++;
      console.log(`invalid: ${file}\n${JSON.stringify(errors, null, 2)}`);
    }
  }
  return failed === 0 ? 0 : 1;
}

main(process.argv.slice(2)).then((code) => process.exit(code), (err) => {
  console.log(`error: ${err && err.stack ? err.stack : err}`);
  process.exit(2);
});
