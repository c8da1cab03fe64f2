// Compiles the "parameters" schema of every tool of a chat-completions body with ajv and
// validates sample arguments against it. Input (stdin): {"tools": [...], "samples":
// {name: {"valid": [...], "invalid": [...]}}}. Output: one line of JSON per tool:
// {"name", "compiled", "error", "valid": [bools], "invalid": [bools]}.
import Ajv from 'ajv';
import { readFileSync } from 'node:fs';

const input = JSON.parse(readFileSync(0, 'utf8'));
const ajv = new Ajv({ strict: true, allErrors: true });
for (const tool of input.tools) {
  const name = tool.function.name;
  const samples = input.samples[name] ?? { valid: [], invalid: [] };
  const out = { name, compiled: false, error: null, valid: [], invalid: [] };
  try {
    const validate = ajv.compile(tool.function.parameters);
    out.compiled = true;
    out.valid = samples.valid.map((value) => validate(value));
    out.invalid = samples.invalid.map((value) => validate(value));
  } catch (e) {
    out.error = String(e.message);
  }
  console.log(JSON.stringify(out));
}
