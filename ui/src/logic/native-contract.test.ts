// native.ts against contract/bridge.json, the one declaration of what crosses the bridge, which the
// native side's table is checked against too (tests/app/bridge_contract_test.cpp). The wrappers'
// calls are typed by native.ts's tables, so this holds those tables and the calls made to the
// declaration.
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, test } from 'vitest';

import { kCommands, kEvents, kFailureCodes, failureCode } from './native';

interface Contract {
  failure_codes: string[];
  commands: { name: string; lane: string; args: Record<string, string>; answer: string }[];
  events: { name: string; payload: Record<string, string> }[];
}

const contract = JSON.parse(readFileSync(resolve(process.cwd(), '../contract/bridge.json'), 'utf8')) as Contract;
const nativeSource = readFileSync(resolve(process.cwd(), 'src/logic/native.ts'), 'utf8');

describe('the page side of the bridge', () => {
  test('declares every command with the arguments of the contract', () => {
    const declared = Object.fromEntries(contract.commands.map(({ name, args }) => [name, args]));
    expect(kCommands).toEqual(declared);
  });

  test('declares every event with the payload of the contract', () => {
    const declared = Object.fromEntries(contract.events.map(({ name, payload }) => [name, payload]));
    expect(kEvents).toEqual(declared);
  });

  test('knows the failure codes of the contract, in its order', () => {
    expect([...kFailureCodes]).toEqual(contract.failure_codes);
  });

  // A declared command that no wrapper calls is either dead in the contract or missing here.
  test('has a wrapper calling each declared command', () => {
    const called = new Set([...nativeSource.matchAll(/\binvoke(?:Blob)?\(\s*'([^']+)'/g)].map((match) => match[1]));
    expect([...called].sort()).toEqual(contract.commands.map(({ name }) => name).sort());
  });
});

describe('failureCode', () => {
  test.each([
    ['a failure of the bridge', { code: 'no_credential_store', message: 'No Secret Service is available: …' }, 'no_credential_store'],
    ['a code the contract does not know', { code: 'no_such_code', message: 'x' }, null],
    ['a plain text, whatever it says', 'No Secret Service is available', null],
    ['an Error', new Error('not_recording'), null],
    ['nothing', null, null],
  ])('reads %s', (_what, failure, code) => {
    expect(failureCode(failure)).toBe(code);
  });
});
