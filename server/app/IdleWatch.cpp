#include "app/IdleWatch.h"

#include <utility>

namespace vexlo::server {

namespace {

// Hands everything to the real responder and ends the use once: at the answer, at the end of the
// stream it opened, or when it is dropped unanswered.
class TrackedResponder final : public Responder {
public:
    TrackedResponder(std::shared_ptr<Responder> inner, IdleWatch& watch)
        : _inner(std::move(inner))
        , _watch(watch)
    {
        _watch.begin();
    }
    ~TrackedResponder() override { finish(); }

    void respond(HttpResponse response) override
    {
        _inner->respond(std::move(response));
        finish();
    }

    std::shared_ptr<EventStreamSink> openEventStream(std::function<void()> onClosed) override
    {
        // The stream is a use of its own that outlives this responder: hand it over.
        _handedToStream.store(true);
        IdleWatch& watch = _watch;
        auto sink = _inner->openEventStream([&watch, onClosed = std::move(onClosed)] {
            watch.end();
            if (onClosed)
                onClosed();
        });
        if (!sink) {
            // Refused (the request was already answered): no stream will end the use.
            _handedToStream.store(false);
            finish();
        }
        return sink;
    }

    bool isHead() const override { return _inner->isHead(); }

private:
    void finish()
    {
        if (_handedToStream.load())
            return;
        if (!_ended.exchange(true))
            _watch.end();
    }

    std::shared_ptr<Responder> _inner;
    IdleWatch& _watch;
    std::atomic<bool> _ended {false};
    std::atomic<bool> _handedToStream {false};
};

} // namespace

std::shared_ptr<Responder> IdleWatch::track(std::shared_ptr<Responder> responder)
{
    return std::make_shared<TrackedResponder>(std::move(responder), *this);
}

void IdleWatch::begin()
{
    _open.fetch_add(1);
}

void IdleWatch::end()
{
    // The time is set before the count drops, so that idleMs never sees a closed use with an old time.
    _lastUseMs.store(_clock.nowMs());
    _open.fetch_sub(1);
}

int64_t IdleWatch::idleMs() const
{
    if (_open.load() > 0)
        return 0;
    int64_t const idle = _clock.nowMs() - _lastUseMs.load();
    return idle > 0 ? idle : 0;
}

} // namespace vexlo::server
