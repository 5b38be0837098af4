// The "date" callable without its Firebase wiring, so that it can be tested with plain Node.
// The game posts {"data": <uid>} with its ID token and expects {"result": {"timestamp": <ms>}}.
// Only signed-in callers get an answer; the callable layer has already verified the token and
// put its claims into `auth`.

/**
 * @param {{uid: string} | undefined} auth the verified caller, or undefined
 * @param {number} nowMs the server's clock in milliseconds since the epoch
 * @param {(code: string, message: string) => Error} makeError builds the callable error
 */
function serverDate(auth, nowMs, makeError) {
  if (!auth || typeof auth.uid !== "string" || auth.uid === "") {
    throw makeError("unauthenticated", "Unauthenticated");
  }
  return {timestamp: nowMs};
}

module.exports = {serverDate};
