// Cloud Functions entry point: deploys the callable "date" (its address ends in "/date").
const {onCall, HttpsError} = require("firebase-functions/v2/https");
const {serverDate} = require("./date");

exports.date = onCall((request) =>
  serverDate(request.auth, Date.now(), (code, message) => new HttpsError(code, message)));
