// Checks that the frontend's api names exactly the program's commands, each with the program's
// argument keys in the program's order, and passes its arguments to them by position.
// Usage: node api_matches_command_table.mjs <frontend folder> <print-command-table program>
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";

const [frontend, printer] = process.argv.slice(2).map((arg) => path.resolve(arg));
const ts = createRequire(path.join(frontend, "package.json"))("typescript");

// The api module with a recording invoke in place of the transport.
const source = readFileSync(path.join(frontend, "src/api.ts"), "utf8");
const js = ts.transpileModule(source, {
  compilerOptions: { module: ts.ModuleKind.ESNext, target: ts.ScriptTarget.ES2022 },
}).outputText;
const stubbed = js.replace(
  /import\s*\{\s*invoke\s*\}\s*from\s*"\.\/ipc\/transport";/,
  "const invoke = (command, args = {}) => globalThis.__calls.push({ command, args });",
);
if (stubbed === js) throw new Error("api.ts no longer imports invoke from ./ipc/transport");
globalThis.__calls = [];
const { api } = await import("data:text/javascript," + encodeURIComponent(stubbed));

const problems = [];
const fromApi = new Map();
for (const [method, fn] of Object.entries(api)) {
  const placeholders = Array.from({ length: fn.length }, (_, i) => `arg${i}`);
  globalThis.__calls = [];
  fn(...placeholders);
  if (globalThis.__calls.length !== 1) {
    problems.push(`${method} calls invoke ${globalThis.__calls.length} times`);
    continue;
  }
  const { command, args } = globalThis.__calls[0];
  const keys = Object.keys(args);
  keys.forEach((key, i) => {
    if (args[key] !== placeholders[i])
      problems.push(`${method}: key ${key} does not get argument ${i + 1}`);
  });
  if (keys.length !== placeholders.length)
    problems.push(`${method} takes ${fn.length} arguments, sends ${keys.length}`);
  if (fromApi.has(command))
    problems.push(`${command} is called by ${fromApi.get(command).method} and ${method}`);
  fromApi.set(command, { method, keys });
}

const table = JSON.parse(execFileSync(printer, { encoding: "utf8" }));
const fromProgram = new Map(table.map((entry) => [entry.name, entry.keys]));
for (const [name, keys] of fromProgram) {
  const called = fromApi.get(name);
  if (!called) problems.push(`no api method calls ${name}`);
  else if (JSON.stringify(called.keys) !== JSON.stringify(keys))
    problems.push(
      `${called.method} sends ${name} the keys [${called.keys}], the program reads [${keys}]`,
    );
}
for (const [name, called] of fromApi)
  if (!fromProgram.has(name))
    problems.push(`${called.method} calls ${name}, which the program does not have`);

if (problems.length > 0) {
  console.error(problems.join("\n"));
  process.exit(1);
}
console.log(`${fromApi.size} commands agree`);
