/*
 * Builds the network pieces of one backend in dependency order and drains them at the end of a
 * run. The constructor shares one event loop and HTTP client among them and hands the auth client
 * to the database, functions and analytics clients, so it must exist before those.
 * finishPendingWork() turns that loop itself until the HTTP client is idle or the limit passes.
 */
#include "net/Backend.h"

#include "runtime/TimerOwner.h"

#include <system_error>

namespace vexlo::net {

Backend::Backend(
    EventLoop& loop, BackendSettings settings, std::filesystem::path const& dataDir, std::filesystem::path serverBinary)
    : _loop(loop)
    , _settings(std::move(settings))
    , _http(loop)
{
    std::error_code ignored;
    std::filesystem::create_directories(dataDir, ignored);
    if (_settings.mode == BackendMode::Local) {
        LocalServerStarter::Options options;
        options.port = _settings.localPort;
        options.serverBinary = serverBinary.empty() ? LocalServerStarter::findServerBinary() : std::move(serverBinary);
        options.dataDir = dataDir;
        _starter = std::make_unique<LocalServerStarter>(loop, _http, options);
        _starter->start();
    }
    _auth = std::make_unique<AuthClient>(loop, _http, _settings, dataDir);
    if (_settings.mode != BackendMode::None)
        _database = std::make_unique<DatabaseClient>(loop, _http, _auth.get(), _settings.databaseUrl);
    _functions = std::make_unique<FunctionsClient>(loop, _http, _auth.get(), _settings.functionsUrl);
    // In None mode the target keeps its defaults and no instance id is loaded or created.
    AnalyticsTarget target;
    if (_settings.mode != BackendMode::None) {
        target.collectUrl = _settings.analyticsCollectUrl();
        target.appInstanceId = AnalyticsClient::loadOrCreateAppInstanceId(dataDir);
    }
    _analytics = std::make_unique<AnalyticsClient>(loop, _http, *_auth, target);
}

Backend::~Backend() = default;

void Backend::finishPendingWork(double limitMs)
{
    // Flushed before the test below, so that requests it starts count as pending.
    _analytics->flush();
    if (!_http.hasPendingWork())
        return;
    TimerOwner const wait;
    EventId const limit = _loop.after(wait, limitMs, [this] { _loop.quit(); });
    EventId const check = _loop.onFrame(wait, [this](double) {
        if (!_http.hasPendingWork())
            _loop.quit();
    });
    _loop.run();
    // Whichever callback ended the loop, the other may still be scheduled and would quit a later
    // run.
    _loop.cancel(limit);
    _loop.cancel(check);
}

} // namespace vexlo::net
