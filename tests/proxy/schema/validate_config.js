// Validates core configurations (given as JSON files) against the public JSON Schema of the mihomo
// configuration. Usage: node validate_config.js <node_modules folder> <config.json>...
// Exit code 0: all valid; 1: one is invalid (its errors on standard output); 2: the validator could
// not run.
'use strict';
const path = require('path');
const fs = require('fs');

const [modules, ...configPaths] = process.argv.slice(2);
let Ajv, addFormats, schema;
try {
  Ajv = require(path.join(modules, 'ajv'));
  addFormats = require(path.join(modules, 'ajv-formats'));
  schema = JSON.parse(fs.readFileSync(path.join(modules, 'meta-json-schema', 'schemas', 'meta-json-schema.json'), 'utf8'));
} catch (e) {
  console.log('validator unavailable: ' + e.message);
  process.exit(2);
}
const ajv = new (Ajv.default || Ajv)({ strict: false, allErrors: true });
(addFormats.default || addFormats)(ajv);
const validate = ajv.compile(schema);
let failed = false;
for (const configPath of configPaths) {
  const config = JSON.parse(fs.readFileSync(configPath, 'utf8'));
  if (validate(config)) {
    continue;
  }
  failed = true;
  console.log(`${configPath}:`);
  for (const error of validate.errors.slice(0, 30)) {
    console.log(`  ${error.instancePath || '/'} ${error.message} ${JSON.stringify(error.params)}`);
  }
}
process.exit(failed ? 1 : 0);
