#include "runtime/TweenEngine.h"

#include <algorithm>
#include <utility>

namespace vexlo {

namespace {

// Frame times summed in seconds lose a few ulps; a step that is this close to its end has
// ended, so that a 1 s call fires on the 60th frame and not the 61st.
constexpr double END_TOLERANCE_SECONDS = 1e-9;

} // namespace

struct TweenEngine::Job {
    TweenId id = 0;
    Tween tween;
    double delayLeft = 0;
    std::size_t position = 0; // index of the current step in play order
    double stepElapsed = 0;
    int playsDone = 0;
    bool backward = false;
    bool ended = false;
    bool hasTracks = false;
    double playSeconds = 0;
    std::vector<char> resolved; // per step: `to` start values read

    bool isAlive() const
    {
        if (tween._hasOwner && tween._owner.expired())
            return false;
        if (!hasTracks)
            return true;
        for (auto const& step : tween._steps) {
            for (auto const& track : step.tracks) {
                switch (track.kind) {
                case TweenTrack::Kind::Property:
                    if (!track.target.expired())
                        return true;
                    break;
                case TweenTrack::Kind::Number:
                case TweenTrack::Kind::Setter:
                    if (!track.hasOwner || !track.owner.expired())
                        return true;
                    break;
                }
            }
        }
        return false;
    }

    // Compared by lifetime token, not address: the same object seen through another base
    // class has another address.
    bool animates(std::weak_ptr<char> const& object) const
    {
        auto const same = [&](std::weak_ptr<char> const& token) {
            return !token.owner_before(object) && !object.owner_before(token);
        };
        if (tween._hasOwner && same(tween._owner))
            return true;
        for (auto const& step : tween._steps) {
            for (auto const& track : step.tracks) {
                if (same(track.kind == TweenTrack::Kind::Property ? track.target.token() : track.owner))
                    return true;
            }
        }
        return false;
    }

    std::size_t stepIndex() const { return backward ? tween._steps.size() - 1 - position : position; }

    // Reads the start values of `to` tracks the first time their step begins.
    void resolve(std::size_t index)
    {
        if (resolved[index])
            return;
        resolved[index] = 1;
        for (auto& track : tween._steps[index].tracks) {
            if (!track.fromCurrent)
                continue;
            if (track.kind == TweenTrack::Kind::Property) {
                if (Tweenable* target = track.target.get())
                    track.from = target->tweenValue(track.property);
            } else if (track.kind == TweenTrack::Kind::Number && !track.owner.expired()) {
                track.from = *track.number;
            }
        }
    }

    // Sets every live track of a step to its value at `progress` of the step's time.
    void apply(std::size_t index, double progress, bool reversed) const
    {
        TweenStep const& step = tween._steps[index];
        double const eased = applyEase(step.ease, reversed ? 1 - progress : progress);
        for (auto const& track : step.tracks) {
            double const value = track.from + (track.to - track.from) * eased;
            switch (track.kind) {
            case TweenTrack::Kind::Property:
                if (Tweenable* target = track.target.get())
                    target->setTweenValue(track.property, value);
                break;
            case TweenTrack::Kind::Number:
                if (!track.owner.expired())
                    *track.number = value;
                break;
            case TweenTrack::Kind::Setter:
                if (!track.hasOwner || !track.owner.expired())
                    track.setter(value);
                break;
            }
        }
    }

    // Consumes up to `seconds`; true when the last play ended.
    bool advance(double seconds)
    {
        if (delayLeft > 0) {
            if (seconds < delayLeft - END_TOLERANCE_SECONDS) {
                delayLeft -= seconds;
                return false;
            }
            seconds = std::max(0.0, seconds - delayLeft);
            delayLeft = 0;
        }
        std::size_t const count = tween._steps.size();
        if (count == 0)
            return true;
        for (;;) {
            std::size_t const index = stepIndex();
            resolve(index);
            double const duration = tween._steps[index].seconds;
            double const left = duration - stepElapsed;
            if (seconds < left - END_TOLERANCE_SECONDS) {
                stepElapsed += seconds;
                apply(index, stepElapsed / duration, backward);
                return false;
            }
            // The step ends within this time; the rest goes on to the next step.
            seconds = std::max(0.0, seconds - left);
            stepElapsed = 0;
            apply(index, 1, backward);
            if (ended)
                return false; // a setter aborted this job
            if (++position < count)
                continue;
            position = 0;
            ++playsDone;
            if (tween._repeat != REPEAT_FOREVER && playsDone > tween._repeat)
                return true;
            if (tween._yoyo)
                backward = !backward;
            // A play that takes no time would repeat forever within one step.
            if (playSeconds <= 0)
                return false;
        }
    }

    // Jumps to the end of the last play (for an endless job, of the current one).
    void finish()
    {
        std::size_t const count = tween._steps.size();
        bool lastBackward = backward;
        if (tween._repeat != REPEAT_FOREVER)
            lastBackward = tween._yoyo && tween._repeat % 2 == 1;
        if (!lastBackward) {
            for (std::size_t i = 0; i < count; ++i) {
                resolve(i);
                apply(i, 1, false);
            }
        } else {
            for (std::size_t i = count; i-- > 0;) {
                resolve(i);
                apply(i, 1, true);
            }
        }
    }
};

TweenHandle::TweenHandle(TweenEngine& engine, TweenId id)
    : _engine(&engine)
    , _id(id)
{
}

bool TweenHandle::isRunning() const
{
    TweenEngine* engine = _engine.get();
    return engine && engine->isRunning(_id);
}

void TweenHandle::abort()
{
    if (TweenEngine* engine = _engine.get())
        engine->abort(_id);
}

TweenEngine::TweenEngine() = default;

TweenEngine::~TweenEngine()
{
    detach();
}

TweenHandle TweenEngine::start(Tween tween)
{
    auto job = std::make_unique<Job>();
    job->id = _nextId++;
    job->delayLeft = tween._delay;
    job->resolved.assign(tween._steps.size(), 0);
    for (auto const& step : tween._steps) {
        job->playSeconds += step.seconds;
        job->hasTracks = job->hasTracks || !step.tracks.empty();
    }
    job->tween = std::move(tween);
    // Show the start state at once, so that the frame drawn before the first step does
    // not show the object where it was.
    if (job->delayLeft <= 0 && !job->tween._steps.empty()) {
        job->resolve(0);
        job->apply(0, 0, false);
    }
    TweenHandle handle(*this, job->id);
    if (_stepping > 0)
        _started.push_back(std::move(job));
    else
        _jobs.push_back(std::move(job));
    return handle;
}

TweenHandle TweenEngine::to(WeakHandle<Tweenable> target, double seconds, std::vector<PropertyTo> const& values,
    Ease ease, std::function<void()> onComplete)
{
    Tween tween(seconds, ease);
    for (auto const& value : values)
        tween.to(target, value.property, value.to);
    tween.onComplete(std::move(onComplete));
    return start(std::move(tween));
}

TweenHandle TweenEngine::fromTo(WeakHandle<Tweenable> target, double seconds, std::vector<PropertyFromTo> const& values,
    Ease ease, std::function<void()> onComplete)
{
    Tween tween(seconds, ease);
    for (auto const& value : values)
        tween.fromTo(target, value.property, value.from, value.to);
    tween.onComplete(std::move(onComplete));
    return start(std::move(tween));
}

TweenHandle TweenEngine::delayedCall(Trackable const& owner, double seconds, std::function<void()> action)
{
    return start(Tween(seconds).owner(owner).onComplete(std::move(action)));
}

bool TweenEngine::isRunning(TweenId id) const
{
    auto const running = [id](std::unique_ptr<Job> const& job) { return job->id == id && !job->ended; };
    return std::any_of(_jobs.begin(), _jobs.end(), running) || std::any_of(_started.begin(), _started.end(), running);
}

bool TweenEngine::abort(TweenId id)
{
    bool found = false;
    for (auto* list : {&_jobs, &_started}) {
        for (auto& job : *list) {
            if (job->id == id && !job->ended) {
                job->ended = true;
                found = true;
            }
        }
    }
    removeEnded();
    return found;
}

void TweenEngine::killTweensOf(Trackable const* object)
{
    if (!object)
        return;
    std::weak_ptr<char> const token = object->aliveToken();
    for (auto* list : {&_jobs, &_started}) {
        for (auto& job : *list) {
            if (!job->ended && job->animates(token))
                job->ended = true;
        }
    }
    removeEnded();
}

void TweenEngine::finishAll()
{
    ++_stepping;
    // Jobs started by the completions below land in _started and are left running.
    for (std::size_t i = 0; i < _jobs.size(); ++i) {
        Job& job = *_jobs[i];
        if (job.ended)
            continue;
        job.ended = true;
        if (!job.isAlive())
            continue;
        job.finish();
        if (auto action = std::move(job.tween._onComplete))
            action();
    }
    --_stepping;
    removeEnded();
}

void TweenEngine::pauseAll()
{
    _paused = true;
}

void TweenEngine::resumeAll()
{
    _paused = false;
}

void TweenEngine::step(double seconds)
{
    // A step from inside a completion or setter would advance jobs twice in one frame.
    if (_paused || _stepping > 0)
        return;
    seconds = seconds > 0 ? seconds : 0;
    ++_stepping;
    for (std::size_t i = 0; i < _jobs.size(); ++i) {
        Job& job = *_jobs[i];
        if (job.ended)
            continue;
        if (!job.isAlive()) {
            job.ended = true;
            continue;
        }
        if (job.advance(seconds) && !job.ended) {
            job.ended = true;
            if (auto action = std::move(job.tween._onComplete))
                action();
        }
    }
    --_stepping;
    removeEnded();
}

void TweenEngine::removeEnded()
{
    if (_stepping > 0)
        return;
    std::erase_if(_jobs, [](std::unique_ptr<Job> const& job) { return job->ended; });
    for (auto& job : _started) {
        if (!job->ended)
            _jobs.push_back(std::move(job));
    }
    _started.clear();
}

void TweenEngine::attach(EventLoop& loop)
{
    detach();
    _loop = &loop;
    _frameSubscription = loop.onFrame(*this, [this](double deltaMs) { step(deltaMs / 1000.0); });
}

void TweenEngine::detach()
{
    if (EventLoop* loop = _loop.get())
        loop->cancel(_frameSubscription);
    _loop = {};
    _frameSubscription = 0;
}

std::size_t TweenEngine::runningCount() const
{
    auto const running = [](std::unique_ptr<Job> const& job) { return !job->ended; };
    return static_cast<std::size_t>(
        std::count_if(_jobs.begin(), _jobs.end(), running) + std::count_if(_started.begin(), _started.end(), running));
}

} // namespace vexlo
