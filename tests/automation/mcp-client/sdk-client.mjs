// Drives "murmelo --mcp" with the official MCP TypeScript SDK client: a client nobody here wrote
// connects (its own initialize and version check), validates the nine tool descriptors, calls every
// tool, sees "ping" refused, sees no error during the session, and the server exits 0 when its input
// ends. Usage: node sdk-client.mjs <path of murmelo>. Prints PASS/FAIL lines; exits 0 when all passed.
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StdioClientTransport } from '@modelcontextprotocol/sdk/client/stdio.js';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync, rmSync, readdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { isDeepStrictEqual } from 'node:util';

const murmelo = process.argv[2];
if (!murmelo) {
  console.log('usage: node sdk-client.mjs <path of murmelo>');
  process.exit(2);
}

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, '..', '..', 'fixtures', 'mcp');
const scratch = mkdtempSync(join(tmpdir(), 'murmelo-mcp-client-'));
const home = join(scratch, 'home');
const tmp = join(scratch, 'tmp');
mkdirSync(join(home, '.murmelo'), { recursive: true, mode: 0o700 });
mkdirSync(tmp, { mode: 0o700 });
const configPath = join(home, '.murmelo', 'formatting.json');
writeFileSync(configPath, readFileSync(join(fixtures, 'formatting.json')));
writeFileSync(join(home, '.murmelo', 'history.jsonl'), readFileSync(join(fixtures, 'history.jsonl')));

let failures = 0;
function check(name, passed, detail) {
  if (passed) {
    console.log(`PASS mcp-client/${name}`);
  } else {
    failures += 1;
    console.log(`FAIL mcp-client/${name}${detail === undefined ? '' : ': ' + detail}`);
  }
}
const onDisk = () => JSON.parse(readFileSync(configPath, 'utf8'));

// The transport passes only the environment it is given: a scratch home and temporary folder, the
// focus guard requested, drawing offscreen; the sanitizers' options pass through when a build has them.
const env = { HOME: home, TMPDIR: tmp, QM_SELFTEST_FOCUS_GUARD: '1', QT_QPA_PLATFORM: 'offscreen', PATH: process.env.PATH ?? '/usr/bin:/bin' };
for (const key of ['LSAN_OPTIONS', 'ASAN_OPTIONS', 'UBSAN_OPTIONS', 'LANG', 'LC_ALL']) {
  if (process.env[key] !== undefined) env[key] = process.env[key];
}
const transport = new StdioClientTransport({ command: murmelo, args: ['--mcp'], env, stderr: 'pipe' });
let serverStderr = '';
transport.stderr?.on('data', (chunk) => { serverStderr += chunk.toString(); });

const client = new Client({ name: 'murmelo-sdk-test', version: '1.0.0' }, { capabilities: { roots: { listChanged: true } } });
const errors = [];
client.onerror = (error) => errors.push(String(error?.stack ?? error));

async function text(name, args) {
  const result = await client.callTool({ name, arguments: args });
  const content = result.content ?? [];
  if (result.isError || content.length !== 1 || content[0].type !== 'text') {
    throw new Error(`${name}: unexpected result ${JSON.stringify(result)}`);
  }
  return content[0].text;
}

let exitCode = null;
try {
  await client.connect(transport);
  const serverProcess = transport._process;
  const exited = new Promise((resolve) => serverProcess.once('exit', (code, signal) => resolve({ code, signal })));
  const info = client.getServerVersion();
  check('initialize', info?.name === 'murmelo' && typeof info?.version === 'string', JSON.stringify(info));
  check('capabilities', client.getServerCapabilities()?.tools !== undefined);

  // A notification the server does not handle gets no answer: an answer to it would reach onerror
  // before the answer to the next request.
  await client.sendRootsListChanged();

  const { tools } = await client.listTools();
  const names = tools.map((t) => t.name);
  check('tools/list', isDeepStrictEqual(names, ['get_preferences', 'set_preference', 'add_substitutions', 'add_vocabulary',
    'remove_entries', 'set_app_rule', 'list_app_rules', 'remove_app_rule', 'search_history']), names.join(','));

  const prefs = JSON.parse(await text('get_preferences', {}));
  check('get_preferences', prefs.substitutionCount === 3 && prefs.vocabularyCount === 3 && prefs.formatting.spokenCommands === false,
    JSON.stringify(prefs));

  check('set_preference', (await text('set_preference', { name: 'leadingSpace', value: true })) === 'leadingSpace is now on.' &&
    onDisk().leadingSpace === true);
  check('set_preference refused', (await text('set_preference', { name: 'leadingspace', value: true })).startsWith(
    'Unknown preference "leadingspace". Valid names: '));

  const added = await text('add_substitutions', { entries: [{ heard: 'kenn', intended: 'Ken' }, { heard: 'Colvane', intended: 'x' }] });
  check('add_substitutions', added === 'Added 1 correction, skipped 1 already present or empty.' &&
    onDisk().substitutions.some((s) => s.heard === 'kenn' && s.intended === 'Ken') && onDisk().substitutions.length === 4, added);

  const words = await text('add_vocabulary', { words: ['Beta', 'ALPHA'] });
  check('add_vocabulary', words === 'Added 1 word to the vocabulary (4 total).' &&
    isDeepStrictEqual(onDisk().vocabulary, ['alpha', 'Beta', 'Calvane', 'zeta']), words + ' ' + JSON.stringify(onDisk().vocabulary));

  const removed = await text('remove_entries', { heard: ['KENN'], words: ['zeta', 'nothing'] });
  check('remove_entries', removed === 'Removed 1 correction(s) and 1 vocabulary word(s).' &&
    onDisk().substitutions.length === 3 && !onDisk().vocabulary.includes('zeta'), removed);

  const rule = await text('set_app_rule', { bundleID: 'com.anthropic.claudefordesktop', name: 'Claude', removeFillers: false });
  check('set_app_rule', rule === 'In Claude: fillers removed off. Everything else is inherited.' &&
    onDisk().appRules.at(-1).bundleID === 'com.anthropic.claudefordesktop', rule);

  const listed = JSON.parse(await text('list_app_rules', {}));
  check('list_app_rules', listed.active.length === 4 &&
    !listed.suggested.some((s) => s.bundleID === 'com.anthropic.claudefordesktop') &&
    listed.suggested.every((s) => typeof s.why === 'string' && typeof s.would === 'string'), JSON.stringify(listed));

  const gone = await text('remove_app_rule', { bundleID: 'com.example.app' });
  check('remove_app_rule', gone === 'com.example.app now inherits the global preferences.' &&
    !onDisk().appRules.some((r) => r.bundleID === 'com.example.app'), gone);
  check('remove_app_rule refused', (await text('remove_app_rule', { bundleID: 'com.example.app' })) === 'No rule for com.example.app.');

  const found = JSON.parse(await text('search_history', { query: 'hello', limit: 5 }));
  check('search_history', isDeepStrictEqual(found.map((r) => r.text), ['say hello to Ken', 'Hello Calvane team']) &&
    found[0].app === 'Mail' && found[0].delivered === true && found[0].at === '2026-12-01T09:10:00Z', JSON.stringify(found));
  check('search_history nothing', (await text('search_history', { query: 'zebra' })) === 'Nothing matching.');
  check('unknown tool', (await text('wipe_everything', {})) === 'Unknown tool "wipe_everything".');

  let pingError = null;
  try {
    await client.ping();
  } catch (error) {
    pingError = error;
  }
  check('ping refused', pingError?.code === -32601 && String(pingError?.message).endsWith('Unknown method "ping"'),
    String(pingError));

  // Kept last: every other field of the fixture came through all those saves.
  const final = onDisk();
  check('other fields kept', final.timeStyle === 'long' && final.houseNumbers === false &&
    isDeepStrictEqual(final.declined, ['w:gonna']) && final.polishPlaces?.mail === 'tidy', JSON.stringify(final));

  // The end of input ends the server, with status 0.
  serverProcess.stdin.end();
  const end = await exited;
  exitCode = end.code;
  check('server exits 0 at the end of its input', end.code === 0, JSON.stringify(end));
  await client.close();
  check('no client error during the session', errors.length === 0, errors.join('\n'));
} catch (error) {
  check('session', false, String(error?.stack ?? error));
  await client.close().catch(() => {});
}

const leftovers = readdirSync(join(home, '.murmelo')).filter((n) => n.includes('unreadable'));
check('no file copied aside', leftovers.length === 0, leftovers.join(','));
if (failures > 0 && serverStderr) console.log('server standard error:\n' + serverStderr);
rmSync(scratch, { recursive: true, force: true });
console.log(failures === 0 ? 'mcp-client: all passed' : `mcp-client: ${failures} failed (server exit ${exitCode})`);
process.exit(failures === 0 ? 0 : 1);
