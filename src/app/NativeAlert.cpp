/*
 * Shows alerts one at a time from a queue whose front is the alert on screen. show() appends and
 * presents at once only if the queue was empty; otherwise the alert waits. close() removes the
 * front alert and its overlay, runs its callback and then presents the next one.
 */
#include "app/NativeAlert.h"

#include "app/App.h"
#include "app/Localizer.h"
#include "app/ModalPanel.h"
#include "runtime/Button.h"
#include "runtime/Shape.h"

namespace vexlo {

namespace {

constexpr double PANEL_WIDTH = 520;
constexpr double TEXT_MARGIN = 30;
constexpr double BUTTON_WIDTH = 320;
constexpr double BUTTON_HEIGHT = 96;
constexpr double DIM = 0.45;

std::unique_ptr<Shape> pill(double width, double height, std::uint32_t top, std::uint32_t bottom)
{
    auto shape = std::make_unique<Shape>();
    shape->setGradientFill(LinearGradient {{0, 0}, {0, height}, {{0, top, 1}, {1, bottom, 1}}});
    // Half the height as corner radius rounds the ends fully: 48 for a button 96 high.
    shape->drawRoundRect(0, 0, width, height, height / 2);
    return shape;
}

} // namespace

NativeAlert::~NativeAlert() = default;

void NativeAlert::show(std::string title, std::string message, std::string button, Callback callback)
{
    _queue.push_back({std::move(title), std::move(message), std::move(button), std::move(callback)});
    if (_queue.size() == 1)
        present();
}

void NativeAlert::showSaveFailure()
{
    // After the operation whose save failed, never in the middle of it.
    _app.loop.after(_timers, 0, [this] {
        Localizer const& lang = _app.localizer;
        // text() returns a reference to one of its temporary arguments, which live until this
        // statement ends; show() takes its strings by value, so the queue holds its own.
        show(lang.text("保存できませんでした", "Could not save"),
            lang.text("端末の空き容量が足りないなどの理由で、ゲームのデータを保存できませんでした。"
                      "空き容量を確保してください。プレイ内容はこのまま保持され、次に保存できたときに記録されます。",
                "The game could not save your progress, perhaps because the device is full. Please free some "
                "space: your progress is kept and will be saved as soon as saving works again."),
            lang.text("とじる", "Close"));
    });
}

void NativeAlert::present()
{
    // The alert stays in the queue while it is on screen, which makes a show() in the meantime
    // wait.
    Alert const& alert = _queue.front();
    ModalPanel modal(OVERLAY_NAME, PANEL_WIDTH, TEXT_MARGIN, DIM);
    Container& panel = modal.panel();
    std::uint32_t const ink = ModalPanel::INK;
    TextField& title = modal.addText("tf_title", alert.title, 40, 34, true, ink);
    TextField& message
        = modal.addText("tf_message", alert.message, title.y() + title.textHeight() + 24, 28, false, ink);
    // The layout follows the measured texts: a title 40 high puts the message at 40 + 40 + 24 =
    // 104, a message 100 high puts the button at 244, and the panel becomes 244 + 96 + 36 = 376
    // high.
    double const buttonY = message.y() + message.textHeight() + 40;
    auto button = std::make_unique<Button>(
        pill(BUTTON_WIDTH, BUTTON_HEIGHT, 0xFF9A3C, 0xE0542B), pill(BUTTON_WIDTH, BUTTON_HEIGHT, 0xB8431F, 0xB8431F));
    button->setName("btn_close");
    button->setPosition((PANEL_WIDTH - BUTTON_WIDTH) / 2, buttonY);
    Button& closeButton = panel.add(std::move(button));
    TextField& label = modal.addText("tf_button", alert.button, buttonY + 26, 32, true, 0xFFFFFF);
    // The label lies over the button, so it must not take the taps meant for it.
    label.setMouseEnabled(false);
    Shape& backdropShape = modal.backdrop();
    _overlay = &_app.stage.add(modal.finish(buttonY + BUTTON_HEIGHT + 36, 24));
    // A press on the backdrop does nothing; only the button closes the alert.
    _app.displayUtils.addMouseListener(backdropShape, EventType::Press, [](Event&) {});
    _app.displayUtils.addMouseListener(closeButton, EventType::Tap, [this](Event&) { close(); });
}

void NativeAlert::close()
{
    if (_queue.empty())
        return;
    // Moved out before the pop, so the callback outlives its queue entry.
    Alert alert = std::move(_queue.front());
    _queue.pop_front();
    if (_overlay) {
        // NOTE: usually called from the tap on the overlay's own button; the stage defers the
        // destruction to the end of the dispatch.
        _app.stage.destroyChild(*_overlay);
        _overlay = nullptr;
    }
    if (alert.callback)
        alert.callback();
    // If the callback called show() on an empty queue, that alert is already on screen and
    // _overlay is set; presenting again would put up a second overlay for it.
    if (!_queue.empty() && !_overlay)
        present();
}

} // namespace vexlo
