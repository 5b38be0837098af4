#pragma once
// The display and animation helpers every screen uses: visibility and touch of editor-drawn
// objects, library assets by name, pre-rendering vector artwork into bitmaps at `_appScale`
// pixels a point, duplicating rendered objects for list rows, the standard in-game dialog, the
// standard animations (stamp, bounce, two blink slots) and the date values.
//
// Not for: random numbers (runtime/Random.h has getRandomNum and shuffleArray), layout of any
// particular screen, anything that waits (animations are tweens of the App's engine).
//
// Traps:
// - `remove`, `disposeDialog` and `convertObjectToBitmap` may be called from inside a touch
//   handler of the very object they destroy: destruction goes through the stage, which defers
//   it to the end of the dispatch.
// - `_dic` is keyed weakly: an entry goes with its bitmap, and a new object that happens to get
//   a dead one's address never sees the old record.
// - Filter blur values are in the object's own points here, so a bitmap rendered at _appScale
//   already gets its filters scaled; convertToBitmap does not scale them a second time.
// - `remove` with releasePixels frees pixel data shared with every duplicate of that bitmap.

#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Clock.h"
#include "runtime/Container.h"
#include "runtime/Events.h"
#include "runtime/TextField.h"
#include "runtime/TweenEngine.h"

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexlo {

class SymbolLibrary;

// Where a pre-rendered bitmap sits and where the object it replaced sat (stage points, in the
// parent's space). gap = new position - old position.
struct BitmapGeometry {
    double gapX = 0;
    double gapY = 0;
    double newX = 0;
    double newY = 0;
    double newW = 0;
    double newH = 0;
    double oldX = 0;
    double oldY = 0;
    double oldW = 0;
    double oldH = 0;

    nlohmann::json toJson() const;
};

// A record keyed by display object with weak keys.
class WeakObjectMap {
public:
    void set(DisplayObject const& key, BitmapGeometry value);
    // Null when absent or when the key died (even if a new object now has its address).
    BitmapGeometry const* find(DisplayObject const& key) const;
    bool erase(DisplayObject const& key);
    // Live entries only.
    std::size_t size() const;

private:
    struct Entry {
        std::weak_ptr<char> alive;
        BitmapGeometry value;
    };
    void purge() const;

    mutable std::unordered_map<DisplayObject const*, Entry> _entries;
};

class DisplayUtils {
public:
    static constexpr char const* DIALOG_NAME = "dialog";

    // root: the top of the game's display list (where dialogs go). library may be null when no
    // assets are created by name.
    DisplayUtils(Container& root, TweenEngine& tweens, Clock& clock, SymbolLibrary const* library, double appScale);

    double appScale() const { return _appScale; }
    WeakObjectMap const& dic() const { return _dic; }

    // ---- visibility and touch ----
    void show(std::vector<DisplayObject*> const& list);
    void hide(std::vector<DisplayObject*> const& list);
    void hideWithout(Container& container, std::vector<DisplayObject*> const& kept);
    void disableTouchAll(DisplayObject& container);
    // Returns the id that removeMouseListener takes.
    HandlerId addMouseListener(DisplayObject& object, EventType event, EventHandler handler);
    void removeMouseListener(DisplayObject& object, EventType event, HandlerId handler);

    // ---- assets and objects ----
    // Attached at the top of the parent, named (and so registered) when name is not "".
    // Throws SceneError for an unknown asset.
    DisplayObject& addAsset(
        std::string const& className, std::string const& name, Container& parent, double x = 0, double y = 0);
    std::unique_ptr<DisplayObject> addAsset(
        std::string const& className, std::string const& name, double x = 0, double y = 0);
    // Nothing for null. Stops the object's tweens, frees a bitmap's pixels when asked, detaches
    // the object (its name registration goes with it) and destroys it.
    void remove(DisplayObject* object, bool releasePixels = true);
    static std::size_t getObjectLength(nlohmann::json const& record);
    template <class Map> static std::size_t getObjectLength(Map const& record) { return record.size(); }

    // ---- pre-rendering ----
    // Hides the object and returns a bitmap that covers it exactly and looks like it (filters,
    // colour transform and opacity are in the pixels), with _appScale pixels a point (placed in
    // the object's parent space).
    std::unique_ptr<Bitmap> convertToBitmap(DisplayObject& object);
    // Puts the bitmap in the object's place (parent, index, name) and takes the object out of the
    // display list; the pixels keep it, so that a renderer of another device scale draws it again
    // at its own (and the same for a button's pictures below).
    // Throws std::invalid_argument for an object without a parent.
    Bitmap& convertObjectToBitmap(DisplayObject& object);
    void convertButtonToBitmap(Button& button);
    void convertAllButtonsToBitmap(Container& container);
    static void scaleFilters(DisplayObject& object, double factor);
    // Where convertToBitmap draws the object: its points to the picture's pixels.
    Matrix pictureTransform(DisplayObject const& object) const;

    // ---- duplication for list rows (inserted right below the source, named, placed) ----
    // Throws std::invalid_argument when the source has no parent.
    Bitmap& duplicateBitmap(Bitmap& source, std::string const& name, double x, double y);
    TextField& duplicateTextField(TextField& source, std::string const& name, double x, double y);
    Button& duplicateButton(Button& source, std::string const& name, double x, double y);

    // ---- text ----
    // alignment: "", "left", "center" or "right".
    static void setExistingTextColor(
        std::vector<TextField*> const& fields, std::uint32_t color, std::string const& alignment = "");
    static void setExistingTextSpacing(std::vector<TextField*> const& fields, double letterSpacing);
    // A text that dialogs and alerts lay out by: word-wrapped in `width`, centred, as tall as
    // its lines, taking no touches, named and added to the parent at (x, y). The format's
    // alignment is set to centre.
    static TextField& addCentredText(Container& parent, std::string const& name, std::string const& text,
        TextFormat format, double x, double y, double width);

    // ---- animation ----
    TweenHandle stamp(DisplayObject& object, std::function<void()> done = {});
    TweenHandle bounce(DisplayObject& object, double x, double y, double width, double height, double ratio = 0.5);
    void startBlink(DisplayObject& object);
    void stopBlink();
    void startBlink2(DisplayObject& object);
    void stopBlink2();
    TweenHandle const& blinkJob() const { return _blinkJob.job; }
    TweenHandle const& blinkJob2() const { return _blinkJob2.job; }

    // ---- dates ----
    // "20250307": the local calendar date of the time (ms since the epoch; default now).
    std::string getDateString(std::optional<double> dateMs = std::nullopt) const;
    // Days since the time, unrounded (negative for a time in the future).
    double getDaysFrom(double dateMs) const;

    // ---- dialog ----
    // A container named "dialog": a backdrop that swallows touches and a rounded panel with the
    // title, the message and one or two buttons. An empty handler closes the dialog.
    std::unique_ptr<Container> createDialog(std::string const& title, std::string const& message,
        std::string const& firstLabel, EventHandler firstHandler = {}, std::string const& secondLabel = "",
        EventHandler secondHandler = {});
    // Attaches a dialog at the top of the root under "dialog", replacing one that is open, and
    // lets touches through the root so that its buttons can be reached.
    Container& attachDialog(std::unique_ptr<Container> dialog);
    // Closes the root's "dialog" when there is one.
    void disposeDialog(Event* event = nullptr);

private:
    struct BlinkSlot {
        TweenHandle job;
        WeakHandle<DisplayObject> target;
    };
    void startBlinkIn(BlinkSlot& slot, DisplayObject& object);
    void stopBlinkIn(BlinkSlot& slot);
    void destroy(std::unique_ptr<DisplayObject> object);
    std::unique_ptr<Bitmap> copyBitmap(Bitmap const& source) const;

    Container& _root;
    TweenEngine& _tweens;
    Clock& _clock;
    SymbolLibrary const* _library;

    WeakObjectMap _dic;
    BlinkSlot _blinkJob;
    BlinkSlot _blinkJob2;
    double _appScale;
};

} // namespace vexlo
