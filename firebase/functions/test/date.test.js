// Runs with plain Node (node --test): no Firebase packages and no network needed.
const test = require("node:test");
const assert = require("node:assert");
const {serverDate} = require("../date");

const makeError = (code, message) => Object.assign(new Error(message), {code});

test("a signed-in caller gets the server clock", () => {
  assert.deepStrictEqual(serverDate({uid: "abc"}, 1798000000123, makeError), {timestamp: 1798000000123});
});

test("callers without a verified user are refused as unauthenticated", () => {
  for (const auth of [undefined, null, {}, {uid: ""}, {uid: 5}]) {
    assert.throws(() => serverDate(auth, 1, makeError), (e) => e.code === "unauthenticated");
  }
});
