#include "app/ServerApp.h"

#include "app/AnalyticsCollector.h"
#include "app/IdleWatch.h"
#include "app/RateLimiter.h"
#include "app/StaticFiles.h"
#include "app/WorkerThread.h"
#include "auth/AccountStore.h"
#include "auth/AuthService.h"
#include "auth/SecretFile.h"
#include "auth/SigningKey.h"
#include "auth/TokenIssuer.h"
#include "auth/TokenVerifier.h"
#include "functions/DateFunction.h"
#include "http/DatabaseService.h"
#include "http/HttpServer.h"
#include "http/JsonText.h"
#include "http/LoopPoster.h"
#include "http/RequestAuthenticator.h"
#include "http/RequestTarget.h"
#include "http/ServerLog.h"
#include "http/StreamHub.h"
#include "rules/RuleTree.h"
#include "rules/RulesEngine.h"
#include "rules/RulesIndexPlan.h"
#include "store/TreeStore.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <malloc.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexlo::server {

namespace {

void prepareDataDir(const std::filesystem::path& dir)
{
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec)
        throw std::runtime_error("cannot use the data folder " + dir.string() + ": " + ec.message());
    ::chmod(dir.c_str(), 0700);
    std::filesystem::path probe = dir / ".write-test";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot use the data folder " + dir.string() + ": " + std::strerror(errno));
    ::close(fd);
    ::unlink(probe.c_str());
}

HttpResponse jsonResponse(int status, const nlohmann::json& body)
{
    return HttpResponse::json(status, jsonText(body));
}

// Bodies of everything but database writes and analytics: sign-up, refresh, lookup and the
// function take a few hundred bytes.
constexpr size_t SMALL_BODY_BYTES = 64 * 1024;
constexpr const char* TOO_MANY_SIGN_UPS_TEXT = "TOO_MANY_ATTEMPTS_TRY_LATER";

// Whether the rules refuse an unauthenticated write at `keys` and everywhere below, whatever the
// data: every .write on the way down and below says so (see Expression::neverAllowsAnonymous).
bool nobodyMayWriteBelow(const RuleNode& node)
{
    if (node.write && !node.write->neverAllowsAnonymous())
        return false;
    for (auto& [key, child] : node.children)
        if (!nobodyMayWriteBelow(*child))
            return false;
    return !node.wildcard || nobodyMayWriteBelow(*node.wildcard);
}

bool nobodyMayWrite(const RuleNode& root, const std::vector<std::string>& keys)
{
    const RuleNode* node = &root;
    for (const std::string& key : keys) {
        if (node->write && !node->write->neverAllowsAnonymous())
            return false;
        node = node->child(key);
        if (!node)
            return true; // no rules below: nothing on the way granted the write
    }
    return nobodyMayWriteBelow(*node);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The answer to a browser's preflight for the addresses a web page posts to: any origin, POST,
// and the headers the web clients of the Auth API and of callables send.
HttpResponse preflightResponse()
{
    HttpResponse response {204, "", "", {}};
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    response.headers.emplace_back("Access-Control-Allow-Headers",
        "Content-Type, Authorization, X-Client-Version, X-Firebase-Client, X-Firebase-GMPID, X-Firebase-Locale, "
        "X-Firebase-AppCheck, Firebase-Instance-ID-Token");
    response.headers.emplace_back("Access-Control-Max-Age", "3600");
    return response;
}

} // namespace

// Declared in the order of construction; ~ServerApp tears them down in a deliberate order.
struct ServerParts {
    ServerSettings settings;
    const ServerClock& clock;
    // Before everything that serves: event streams end their use in it until the very end.
    IdleWatch idle;
    std::string adminSecret;
    std::unique_ptr<SigningKey> key;
    std::unique_ptr<TokenVerifier> verifier;
    std::unique_ptr<TokenIssuer> issuer;
    std::unique_ptr<AccountStore> accounts;
    std::unique_ptr<AuthService> auth;
    std::unique_ptr<RulesEngine> rules;
    std::shared_ptr<const RuleNode> rulesTree;
    bool rulesReadClaims = true;
    std::unique_ptr<TreeStore> store;
    std::shared_ptr<LoopPoster> poster = std::make_shared<LoopPoster>();
    std::unique_ptr<RequestAuthenticator> authenticator;
    std::unique_ptr<StreamHub> hub;
    std::unique_ptr<DatabaseService> database;
    std::unique_ptr<DateFunction> date;
    std::unique_ptr<StaticFiles> staticFiles;
    std::unique_ptr<AnalyticsCollector> analytics;
    std::unique_ptr<RateLimiter> signUpLimiter;
    std::unique_ptr<RateLimiter> analyticsLimiter;
    std::unique_ptr<WorkerThread> worker;
    // Serialises first "put"s of streams, away from the database's queue and from sign-ups.
    std::unique_ptr<WorkerThread> streamWorker;
    std::unique_ptr<HttpServer> server;
    std::shared_ptr<SerialQueue> databaseQueue;
    std::mutex analyticsMutex;
    std::string keySetBody;
    bool stopping = false;

    ServerParts(ServerSettings s, const ServerClock& c)
        : settings(std::move(s))
        , clock(c)
        , idle(c)
    {
    }

    bool fromOperator(const RequestTarget& target) const;
    void stopWhenIdle();

    void route(HttpRequest&& request, std::shared_ptr<Responder> responder);
    Admission admit(const HttpRequest& head);
    enum class AuthCall { SignUp, Refresh, Lookup };
    void authRequest(
        AuthCall call, HttpRequest&& request, const RequestTarget& target, std::shared_ptr<Responder> responder);
    void shutdown();
};

bool ServerParts::fromOperator(const RequestTarget& target) const
{
    const std::string* auth = target.parameter("auth");
    return auth && !adminSecret.empty() && auth->size() == adminSecret.size()
        && CRYPTO_memcmp(auth->data(), adminSecret.data(), auth->size()) == 0;
}

void ServerParts::stopWhenIdle()
{
    int64_t const limitMs = settings.exitWhenIdleSeconds * 1000;
    if (stopping || limitMs <= 0 || idle.idleMs() < limitMs)
        return;
    logLine(LogLevel::Info,
        "no game has used the server for " + std::to_string(settings.exitWhenIdleSeconds) + " s: stopping");
    shutdown();
}

void ServerParts::route(HttpRequest&& request, std::shared_ptr<Responder> responder)
{
    RequestTarget target = RequestTarget::parse(request.target);
    const std::string& path = target.path;
    // Only the games' own traffic keeps a server that stops when idle running: the matcher inside
    // it and the operator's tools both come with the admin secret.
    if (settings.exitWhenIdleSeconds > 0 && !fromOperator(target))
        responder = idle.track(std::move(responder));
    // The query string is left out on purpose: it carries ID tokens and the admin secret.
    if (logLevel() >= LogLevel::Debug)
        logLine(LogLevel::Debug, request.method + " " + path);

    bool authAddress
        = path == ServerApp::SIGN_UP_PATH || path == ServerApp::REFRESH_PATH || path == ServerApp::LOOKUP_PATH;
    if ((authAddress || path == ServerApp::DATE_PATH) && request.method == "OPTIONS") {
        responder->respond(preflightResponse());
    } else if (authAddress) {
        AuthCall call = path == ServerApp::SIGN_UP_PATH ? AuthCall::SignUp
            : path == ServerApp::REFRESH_PATH           ? AuthCall::Refresh
                                                        : AuthCall::Lookup;
        authRequest(call, std::move(request), target, std::move(responder));
    } else if (path == ServerApp::KEY_SET_PATH) {
        HttpResponse response = HttpResponse::json(200, keySetBody);
        response.headers.emplace_back("Cache-Control", "public, max-age=3600");
        responder->respond(std::move(response));
    } else if (path == ServerApp::DATE_PATH) {
        CallableReply reply = date->call(request.method, request.header("content-type"),
            request.header("authorization"), request.hasHeader("authorization"), request.body);
        responder->respond(jsonResponse(reply.status, reply.body));
    } else if (auto file = staticFiles->handle(request.method, path)) {
        responder->respond(std::move(*file));
    } else if (path == "/analytics/collect" || path == "/mp/collect") {
        if (request.method == "POST") {
            std::lock_guard lock(analyticsMutex);
            analytics->collect(request.body);
        }
        responder->respond(HttpResponse {204, "", "", {}});
    } else if (path == "/analytics/debug/collect" || path == "/debug/mp/collect") {
        responder->respond(jsonResponse(200, AnalyticsCollector::validate(request.body)));
    } else if (startsWith(path, "/identitytoolkit.googleapis.com/")
        || startsWith(path, "/securetoken.googleapis.com/")) {
        // The Auth clients read every failure from the Auth API's error shape, an unknown
        // address's too.
        responder->respond(jsonResponse(404, AuthService::error(404, "NOT_FOUND").body));
    } else if (path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0) {
        database->handle(std::move(request), target, std::move(responder));
    } else {
        responder->respond(DatabaseService::error(404, "Not found"));
    }
}

Admission ServerParts::admit(const HttpRequest& head)
{
    Admission admission;
    admission.maxBodyBytes = SMALL_BODY_BYTES;
    RequestTarget target = RequestTarget::parse(head.target);
    const std::string& path = target.path;
    if (path == "/analytics/collect" || path == "/mp/collect") {
        // The collector drops such bodies unread anyway, and never reports a problem; a client
        // over its share is dropped the same way, before its body is read.
        if (head.method == "POST" && !analyticsLimiter->allow(head.remoteAddress))
            admission.refusal = HttpResponse {204, "", "", {}};
        else if (auto length = head.header("content-length"); !length.empty() && length.size() < 20
                 && std::stoull(std::string(length)) >= AnalyticsCollector::MAX_BODY_BYTES)
            admission.refusal = HttpResponse {204, "", "", {}};
        admission.maxBodyBytes = AnalyticsCollector::MAX_BODY_BYTES;
        return admission;
    }
    if (path == "/analytics/debug/collect" || path == "/debug/mp/collect") {
        admission.maxBodyBytes = 2 * AnalyticsCollector::MAX_BODY_BYTES;
        return admission;
    }
    if (path.size() < 5 || path.compare(path.size() - 5, 5, ".json") != 0 || startsWith(path, "/static/"))
        return admission;

    std::string method = head.method;
    std::string override(head.header("x-http-method-override"));
    if (auto* parameter = target.parameter("x-http-method-override"); parameter && override.empty())
        override = *parameter;
    if (method == "POST" && !override.empty()) {
        method = override;
        for (char& c : method)
            c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    if (method != "PUT" && method != "POST" && method != "PATCH" && method != "DELETE")
        return admission;
    // A write: who sends it decides how large it may be, and whether its body is read at all.
    auto authenticated = authenticator->authenticateRequest(
        target.parameter("auth"), head.header("authorization"), head.remoteAddress);
    if (auto* failure = std::get_if<std::string>(&authenticated)) {
        admission.refusal = DatabaseService::error(401, *failure);
        return admission;
    }
    admission.identity = std::get<std::shared_ptr<const RequestIdentity>>(std::move(authenticated));
    const RulesAuth& auth = admission.identity->auth;
    if (auth.isOperator()) {
        admission.maxBodyBytes = settings.maxBodyBytes;
        return admission;
    }
    if (auth.kind == RulesAuth::Kind::Anonymous) {
        if (auto keys = databaseKeys(path); keys && nobodyMayWrite(*rulesTree, *keys)) {
            admission.refusal = DatabaseService::error(401, PERMISSION_DENIED_TEXT);
            return admission;
        }
    }
    admission.maxBodyBytes = settings.maxPlayerBodyBytes;
    return admission;
}

void ServerParts::authRequest(
    AuthCall call, HttpRequest&& request, const RequestTarget& target, std::shared_ptr<Responder> responder)
{
    if (request.method != "POST") {
        responder->respond(jsonResponse(404, AuthService::error(404, "Not Found").body));
        return;
    }
    const std::string* key = target.parameter("key");
    std::string apiKey = key ? *key : std::string();
    if (call == AuthCall::SignUp && !signUpLimiter->allow(request.remoteAddress)) {
        // The Auth API's own answer to too many new accounts from one place.
        responder->respond(jsonResponse(400, AuthService::error(400, TOO_MANY_SIGN_UPS_TEXT).body));
        return;
    }
    std::string contentType(request.header("content-type"));
    // Signing and the account file's flush would stall every stream for milliseconds.
    worker->post([this, call, apiKey = std::move(apiKey), contentType = std::move(contentType),
                     body = std::move(request.body), responder = std::move(responder)]() mutable {
        AuthReply reply;
        try {
            reply = call == AuthCall::SignUp ? auth->signUp(apiKey, body)
                : call == AuthCall::Refresh  ? auth->refresh(apiKey, contentType, body)
                                             : auth->lookup(apiKey, body);
        } catch (const std::exception& e) {
            logLine(LogLevel::Error, std::string("an auth request failed: ") + e.what());
            reply = AuthService::error(500, "INTERNAL");
        }
        responder->respond(jsonResponse(reply.status, reply.body));
    });
}

void ServerParts::shutdown()
{
    if (stopping)
        return;
    stopping = true;
    logLine(LogLevel::Info, "shutting down");
    hub->closeAll();
    server->drain(std::chrono::seconds(5), [this] { server->stop(); });
}

ServerApp::ServerApp(ServerSettings settings, const ServerClock& clock)
    : _parts(std::make_unique<ServerParts>(std::move(settings), clock))
{
    ServerParts& p = *_parts;
    const auto& dir = p.settings.dataDir;
    prepareDataDir(dir);
    p.key = std::make_unique<SigningKey>(SigningKey::loadOrCreate(dir / "signing-key.pem"));
    p.adminSecret
        = trimmedSecret(readOrCreateSecretFile(dir / "admin-secret", [] { return randomAlphanumeric(40) + "\n"; }));
    if (p.adminSecret.size() < 16)
        throw std::runtime_error(
            "the admin secret in " + (dir / "admin-secret").string() + " is shorter than 16 characters");
    p.verifier = std::make_unique<TokenVerifier>(p.settings.projectId);
    p.verifier->addKey(p.key->kid(), p.key->certificatePem());
    p.keySetBody = nlohmann::json {{p.key->kid(), p.key->certificatePem()}}.dump();
    p.issuer = std::make_unique<TokenIssuer>(*p.key, p.settings.projectId, p.settings.tokenLifetimeSeconds);
    p.accounts = std::make_unique<AccountStore>(dir / "accounts.jsonl");
    p.auth = std::make_unique<AuthService>(*p.accounts, *p.issuer, *p.verifier, p.clock, p.settings.apiKey);
    try {
        p.rules = std::make_unique<RulesEngine>(RulesEngine::fromFile(p.settings.rulesFile));
        std::ifstream rulesIn(p.settings.rulesFile);
        std::stringstream rulesText;
        rulesText << rulesIn.rdbuf();
        p.rulesTree = parseRuleTree(rulesText.str(), p.settings.rulesFile.string());
        p.rulesReadClaims = rulesText.str().find("auth.token") != std::string::npos;
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot load the rules: ") + e.what());
    }

    TreeStoreOptions storeOptions;
    storeOptions.dataDir = dir / "db";
    storeOptions.clock = [&clock] { return clock.nowMs(); };
    storeOptions.sync = p.settings.sync;
    storeOptions.repair = p.settings.repair;
    // The rules' ".indexOn" locations: built at start on helper threads, then kept current.
    storeOptions.indexes = std::make_shared<const QueryIndexPlan>(rulesIndexPlan(*p.rulesTree));
    // Durable writes are committed on the database's queue, where every read and write runs.
    storeOptions.post = [poster = p.poster](std::function<void()> task) { return poster->post(std::move(task)); };
    try {
        p.store = std::make_unique<TreeStore>(std::move(storeOptions));
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("cannot open the database in ") + (dir / "db").string() + ": " + e.what());
    }
    for (const std::string& note : p.store->startNotes())
        logLine(LogLevel::Warn, "database: " + note);
    // The declared indexes are complete before the port opens, so that the first query after a
    // start is as quick as any other and no write started with it waits behind a build.
    p.store->waitForIndexes();

    HttpServerOptions httpOptions;
    httpOptions.bindAddress = p.settings.bindAddress;
    httpOptions.port = p.settings.port;
    httpOptions.maxBodyBytes = p.settings.maxBodyBytes;
    httpOptions.streamBacklogBytes = p.settings.streamBacklogBytes;
    httpOptions.threads = p.settings.threads;
    // Requests are routed only once run() starts the pool, after everything below exists.
    httpOptions.maxConnectionsPerAddress = p.settings.maxConnectionsPerAddress;
    httpOptions.headerTimeout = std::chrono::milliseconds(p.settings.headerTimeoutMs);
    p.server = std::make_unique<HttpServer>(
        httpOptions,
        [&p](HttpRequest&& request, std::shared_ptr<Responder> r) { p.route(std::move(request), std::move(r)); },
        [&p](const HttpRequest& head) { return p.admit(head); });
    p.databaseQueue = p.server->makeSerialQueue();
    p.poster->attach(p.databaseQueue);

    p.authenticator = std::make_unique<RequestAuthenticator>(*p.verifier, p.adminSecret, p.clock, p.rulesReadClaims);
    p.authenticator->setAcceptEmulatorOwner(p.settings.acceptEmulatorOwner);
    p.streamWorker = std::make_unique<WorkerThread>();
    StreamHubOptions hubOptions;
    hubOptions.keepAliveMs = p.settings.keepAliveMs;
    hubOptions.rulesTree = p.rulesTree;
    hubOptions.maxStreamsPerUser = p.settings.maxStreamsPerUser;
    hubOptions.offload = [worker = p.streamWorker.get()](std::function<void()> work) { worker->post(std::move(work)); };
    p.hub = std::make_unique<StreamHub>(*p.store, *p.rules, p.clock, std::move(hubOptions), p.poster);
    p.database = std::make_unique<DatabaseService>(*p.store, *p.rules, *p.hub, *p.authenticator, p.clock, p.poster);
    p.date = std::make_unique<DateFunction>(*p.verifier, p.clock);
    p.staticFiles = std::make_unique<StaticFiles>(dir);
    p.staticFiles->ensureNoticeFile();
    p.analytics = std::make_unique<AnalyticsCollector>(dir / "analytics.jsonl", p.clock, p.settings.analyticsMaxBytes);
    p.signUpLimiter = std::make_unique<RateLimiter>(p.clock, p.settings.signUpsPerHour, 3600 * 1000);
    p.analyticsLimiter = std::make_unique<RateLimiter>(p.clock, p.settings.analyticsPostsPerMinute, 60 * 1000);
    p.worker = std::make_unique<WorkerThread>();

    p.server->every(std::chrono::milliseconds(p.settings.sweepIntervalMs), p.databaseQueue, [&p] {
        p.hub->sweep();
        p.stopWhenIdle();
    });
    // Bursts (thousands of streams opening at once) leave freed heap pages behind; hand them back
    // so that the resident size follows what is really in use.
    p.server->every(std::chrono::seconds(5), nullptr, [] { ::malloc_trim(0); });
    p.server->onTerminateSignal(p.databaseQueue, [&p](int) { p.shutdown(); });
}

ServerApp::~ServerApp()
{
    ServerParts& p = *_parts;
    // Order matters: no new auth work, every applied write on disk (its answer posted), nothing
    // posted any more, then the transport (which runs what was posted), then what it served.
    p.worker.reset();
    p.streamWorker.reset();
    if (p.store)
        p.store->sync();
    p.poster->detach();
    // The queue is a strand of the server's context: it must go before the context does.
    p.databaseQueue.reset();
    p.server.reset();
    p.hub.reset();
    p.database.reset();
    p.store.reset();
}

uint16_t ServerApp::port() const
{
    return _parts->server->port();
}

void ServerApp::run()
{
    _parts->server->run();
}

void ServerApp::stop()
{
    ServerParts* p = _parts.get();
    p->databaseQueue->post([p] { p->shutdown(); });
}

void ServerApp::handle(HttpRequest&& request, std::shared_ptr<Responder> responder)
{
    _parts->route(std::move(request), std::move(responder));
}

const std::string& ServerApp::adminSecret() const
{
    return _parts->adminSecret;
}

size_t ServerApp::openStreams() const
{
    return _parts->hub->openStreams();
}

} // namespace vexlo::server
