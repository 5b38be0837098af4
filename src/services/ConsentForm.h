#pragma once
// The desktop's privacy-consent form: a panel over everything that asks whether the game's ads
// may use this device's data for personalised ads, with two answers. It only asks; the stand-in
// service keeps the answer.
//
// NOTE: `answered` runs from a button's tap and may destroy the form; the form touches nothing
// of itself after calling it.

#include <functional>

namespace vexlo {

class App;
class Container;

class ConsentForm {
public:
    static constexpr char const* OVERLAY_NAME = "mc_consentForm";
    using Answered = std::function<void(bool consented)>;

    ConsentForm(App& app, Answered answered);
    ~ConsentForm();
    ConsentForm(ConsentForm const&) = delete;
    ConsentForm& operator=(ConsentForm const&) = delete;

private:
    void answer(bool consented);

    App& _app;
    Answered _answered;
    Container* _overlay = nullptr;
};

} // namespace vexlo
