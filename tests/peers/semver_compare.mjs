// For a JSON list of version texts (argument 1): npm semver's compareBuild of every pair, null where either text is
// not a strict version, then one row saying which texts are. Strict: semver also takes a leading "v" or "=" and
// surrounding spaces, which the application does not.
import semver from 'semver';

const versions = JSON.parse(process.argv[2]);
const strict = (text) => semver.valid(text) !== null && text === text.trim() && /^[0-9]/.test(text);
const rows = versions.map((a) => versions.map((b) => (strict(a) && strict(b) ? semver.compareBuild(a, b) : null)));
rows.push(versions.map(strict));
console.log(JSON.stringify(rows));
