/*
 * Exercises the path from scene JSON to live display objects: a library loads definitions from
 * text, a file or a directory, then creates object trees from them by name. The tests cover a
 * sample scene placed on a stage and rendered, the independence of created trees, and the messages
 * for rejected input. They also pin down when things are resolved: a bad property or an unreadable
 * picture fails at loading, while a reference to another symbol is followed only at creation.
 * Tests that need pictures of their own write them to a temporary directory first.
 */
#include "runtime/SceneLoader.h"

#include "runtime/Bitmap.h"
#include "runtime/Button.h"
#include "runtime/Renderer.h"
#include "runtime/Shape.h"
#include "runtime/Stage.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <filesystem>
#include <fstream>

#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace vexlo {
namespace {

std::string const SAMPLE = std::string(VEXLO_SOURCE_ASSETS) + "/test-scenes/sample.json";

TEST(SceneLoaderTest, SampleSceneBuildsItsNamedTree)
{
    SymbolLibrary library;
    library.loadFile(SAMPLE);
    Stage stage;
    // The stage sits above the screen, so the paths below begin with the screen's own name.
    stage.addChild(library.createScreen("mc_sample"));
    auto& title = stage.requireAs<TextField>("mc_sample.tf_title");
    EXPECT_EQ(title.text(), "数当てゲーム");
    EXPECT_EQ(title.textFormat().size, 56);
    EXPECT_TRUE(title.textFormat().bold);
    EXPECT_EQ(title.textFormat().align, TextAlign::Center);
    // An ASSERT, because the next line indexes the first filter and must not run on an empty list.
    ASSERT_EQ(title.filters().size(), 1u);
    // std::get throws if the filter holds another type, so this line checks the kind of filter as
    // well as its colour.
    EXPECT_EQ(std::get<GlowFilter>(title.filters()[0]).color, 0xFF6600u);
    auto& button = stage.requireAs<Button>("mc_sample.btn_ok");
    EXPECT_DOUBLE_EQ(button.x(), 200);
    ASSERT_NE(button.downState(), nullptr);
    auto& bar = stage.require("mc_sample.mc_gauge.bar");
    EXPECT_EQ(bar.mask(), stage.find("mc_sample.mc_gauge.gaugeMask"));
    EXPECT_EQ(stage.requireAs<TextField>("mc_sample.tf_input").maxChars(), 4);
    auto& badge = stage.requireAs<Bitmap>("mc_sample.bmp_badge");
    EXPECT_EQ(badge.bitmapData()->width(), 200); // drawn at 2 pixels a point
    // 200 pixels at 2 pixels a point leave a width of 100 on the stage; the tolerance absorbs
    // rounding from the scaling.
    EXPECT_NEAR(badge.width(), 100, 1e-9);
    EXPECT_FALSE(stage.requireAs<TextField>("mc_sample.tf_message").text().empty());
    EXPECT_GT(stage.requireAs<TextField>("mc_sample.tf_message").numLines(), 1);

    // No pixels are compared here; the check is that the whole sample tree can be drawn without an
    // exception.
    Renderer renderer(1);
    EXPECT_NO_THROW(renderer.render(stage));
}

TEST(SceneLoaderTest, SymbolsAreFreshTreesEveryTime)
{
    SymbolLibrary library;
    library.loadFile(SAMPLE);
    auto a = library.create("OkButton");
    auto b = library.create("OkButton");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a.get(), b.get());
    // Moving one tree must leave the other at its starting position, which would fail if the two
    // shared nodes.
    a->setX(50);
    EXPECT_DOUBLE_EQ(b->x(), 0);
    EXPECT_THROW(library.create("NoSuchSymbol"), SceneError);
    EXPECT_TRUE(library.hasSymbol("IconStar"));
    EXPECT_TRUE(library.hasScreen("mc_sample"));
}

TEST(SceneLoaderTest, BrokenFilesNameFileNodeAndProperty)
{
    struct Case {
        char const* text;
        char const* message;
    };
    // Each message holds the file, the path of the node and the property. A named child appears by
    // name, as in A.s, and an unnamed one by its index, as in A.[0]. Properties inside arrays
    // carry their index too, as in figures[0].rect.
    Case const cases[] = {
        {R"({"symbols": {"A": {"kind": "container",)", "broken.json: not valid JSON"},
        {R"([1, 2])", "broken.json: the file must hold one JSON object"},
        {R"({"widgets": {}})", "broken.json: property \"widgets\": unknown top-level property"},
        {R"({"symbols": {"A": {"kind": "sprite"}}})", "broken.json: A: property \"kind\": unknown kind \"sprite\""},
        {R"({"symbols": {"A": {"x": 1}}})", "broken.json: A: property \"kind\": missing"},
        {R"({"symbols": {"A": {"kind": "container", "children": [{"kind": "shape", "name": "s", "colour": 1}]}}})",
            "broken.json: A.s: property \"colour\": unknown property"},
        {R"({"symbols": {"A": {"kind": "container", "x": "10"}}})",
            "broken.json: A: property \"x\": expected a number, got a string"},
        {R"({"screens": {"mc_a": {"kind": "container", "children": [{"kind": "container", "name": "mc_b"}, {"kind": "shape", "name": "mc_b"}]}}})",
            "broken.json: mc_a.mc_b: property \"name\": duplicate child name \"mc_b\""},
        {R"({"symbols": {"A": {"kind": "text", "color": "red"}}})",
            "broken.json: A: property \"color\": expected a colour like \"#RRGGBB\", got \"red\""},
        {R"({"symbols": {"A": {"kind": "text", "align": "middle"}}})",
            "broken.json: A: property \"align\": expected \"left\", \"center\" or \"right\", got \"middle\""},
        {R"({"symbols": {"A": {"kind": "shape", "figures": [{"rect": [0, 0, 10], "fill": 0}]}}})",
            "broken.json: A: property \"figures[0].rect\": expected 4 numbers, got 3"},
        {R"({"symbols": {"A": {"kind": "shape", "figures": [{"rect": [0, 0, 10, 10]}]}}})",
            "broken.json: A: property \"figures[0]\": a figure needs a fill, a gradient or a stroke"},
        {R"({"symbols": {"A": {"kind": "container", "filters": [{"type": "bevel"}]}}})",
            "broken.json: A: property \"filters[0].type\": unknown filter type \"bevel\""},
        {R"({"symbols": {"A": {"kind": "container", "children": [{"kind": "shape", "mask": "m"}]}}})",
            "broken.json: A.[0]: property \"mask\": no sibling named \"m\""},
        {R"({"symbols": {"A": {"kind": "bitmap", "src": "missing.png"}}})",
            "broken.json: A: property \"src\": cannot read PNG"},
        {R"({"symbols": {"A": {"kind": "button"}}})",
            "broken.json: A: property \"up\": a button needs its \"up\" picture"},
        {R"({"screens": {"mc_a": {"kind": "shape"}}})",
            "broken.json: mc_a: property \"kind\": a screen must be a container"},
        {R"({"symbols": {"A": {"kind": "container", "alpha": 2}}})",
            "broken.json: A: property \"alpha\": expected a number from 0 to 1"},
        {R"({"symbols": {"A": {"kind": "container", "name": "a.b"}}})",
            "broken.json: A: property \"name\": a name cannot contain \".\""},
    };
    for (auto const& c : cases) {
        // A new library for each case, so that the emptiness checks at the end speak about this
        // file alone.
        SymbolLibrary library;
        try {
            // The last argument is the directory for relative picture paths. It is meant not to
            // exist, so that missing.png cannot be read.
            library.loadText(c.text, "broken.json", "/nonexistent");
            ADD_FAILURE() << "no error for " << c.text;
        } catch (SceneError const& e) {
            // rfind with position 0 can match only at the very start, so this is a prefix test. It
            // lets the real message go on with details, such as those of the JSON parser, without
            // the table having to repeat them.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
            EXPECT_EQ(e.file(), "broken.json");
        }
        // A broken file adds nothing.
        EXPECT_TRUE(library.symbolNames().empty());
        EXPECT_TRUE(library.screenNames().empty());
    }
}

TEST(SceneLoaderTest, SymbolReferencesResolveAtCreationAndCyclesStop)
{
    SymbolLibrary library;
    library.loadText(R"({"symbols": {"Outer": {"kind": "container", "children": [
            {"kind": "symbol", "symbol": "Inner", "name": "mc_inner", "x": 5}]}}})",
        "outer.json");
    // Loading accepted the reference to Inner although nothing defines it yet; only creation needs
    // it. This is what lets files that refer to each other be loaded in either order.
    EXPECT_THROW(library.create("Outer"), SceneError); // Inner not loaded yet
    library.loadText(
        R"({"symbols": {"Inner": {"kind": "shape", "figures": [{"circle": [0, 0, 5], "fill": 0}]}}})", "inner.json");
    auto outer = library.create("Outer");
    // The static_cast is unchecked and holds because Outer is declared with kind container in the
    // JSON above.
    auto& inner = static_cast<Container&>(*outer).require("mc_inner");
    // The reference leaves no wrapper node: the child is the Shape that Inner describes, carrying
    // the name and the x of 5 given by the reference.
    EXPECT_EQ(inner.kind(), ObjectKind::Shape);
    EXPECT_DOUBLE_EQ(inner.x(), 5);

    library.loadText(
        R"({"symbols": {"Loop": {"kind": "container", "children": [{"kind": "symbol", "symbol": "Loop"}]}}})",
        "loop.json");
    try {
        // Loop contains itself, so building it would recurse without end. Loading succeeds and the
        // error comes from creation, once the nesting gets too deep.
        library.create("Loop");
        FAIL();
    } catch (SceneError const& e) {
        EXPECT_NE(std::string(e.what()).find("too deeply"), std::string::npos) << e.what();
    }
    // The same name twice is refused, with the first file named.
    try {
        // Relies on Inner having been loaded from inner.json earlier in this test, since the
        // message must name that file.
        library.loadText(R"({"symbols": {"Inner": {"kind": "container"}}})", "again.json");
        FAIL();
    } catch (SceneError const& e) {
        EXPECT_NE(std::string(e.what()).find("already defined in inner.json"), std::string::npos) << e.what();
    }
}

TEST(SceneLoaderTest, PngBitmapsLoadRelativeToTheirFileAndAreShared)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    auto const dir = std::filesystem::temp_directory_path() / ("vexlo-scene-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    BitmapData png(4, 3);
    png.fill(0xFF00FF00);
    png.writePng((dir / "pic.png").string());
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before loadDirectory reads it.
    std::ofstream((dir / "pics.json").string())
        << R"({"symbols": {"Pic": {"kind": "bitmap", "src": "pic.png", "smoothing": false, "pixelSnapping": "never"}}})";
    SymbolLibrary library;
    library.loadDirectory(dir.string());
    auto a = library.create("Pic");
    auto b = library.create("Pic");
    // Deleting the files before the checks means the pixels read below must already be in memory.
    std::filesystem::remove_all(dir);
    auto& bitmapA = static_cast<Bitmap&>(*a);
    EXPECT_EQ(bitmapA.bitmapData()->width(), 4);
    EXPECT_EQ(bitmapA.bitmapData()->pixel(1, 1), 0xFF00FF00u);
    EXPECT_FALSE(bitmapA.smoothing());
    EXPECT_EQ(bitmapA.pixelSnapping(), PixelSnapping::Never);
    // The two Bitmap objects are separate but point to one BitmapData, so drawing into it through
    // one would show in the other.
    EXPECT_EQ(bitmapA.bitmapData().get(), static_cast<Bitmap&>(*b).bitmapData().get());
}

TEST(SceneLoaderTest, EveryCommonPropertyReachesTheObject)
{
    SymbolLibrary library;
    // Paired properties get different values, such as x 1 with y 2 and scaleX 2 with scaleY 3, so
    // that a mix-up between the two would show.
    library.loadText(R"({"symbols": {"All": {"kind": "container", "name": "mc_all", "x": 1, "y": 2,
            "scaleX": 2, "scaleY": 3, "rotation": 45, "alpha": 0.5, "visible": false, "mouseEnabled": false,
            "mouseChildren": false, "cacheAsBitmap": true,
            "colorTransform": {"redMultiplier": 0.5, "alphaOffset": 10},
            "filters": [{"type": "dropShadow", "distance": 3, "angle": 90, "blurX": 2, "blurY": 2}]}}})",
        "all.json");
    auto object = library.create("All");
    auto& c = static_cast<Container&>(*object);
    EXPECT_EQ(c.name(), "mc_all");
    // The position is read from the matrix to show that scale and rotation leave the translation
    // alone: x0 and y0 stay exactly 1 and 2.
    EXPECT_EQ(c.localMatrix().x0, 1);
    EXPECT_EQ(c.localMatrix().y0, 2);
    EXPECT_DOUBLE_EQ(c.scaleX(), 2);
    EXPECT_DOUBLE_EQ(c.scaleY(), 3);
    EXPECT_DOUBLE_EQ(c.rotation(), 45);
    EXPECT_DOUBLE_EQ(c.alpha(), 0.5);
    EXPECT_FALSE(c.visible());
    EXPECT_FALSE(c.mouseEnabled());
    EXPECT_FALSE(c.mouseChildren());
    EXPECT_TRUE(c.cacheAsBitmap());
    EXPECT_DOUBLE_EQ(c.colorTransform().redMultiplier, 0.5);
    EXPECT_DOUBLE_EQ(c.colorTransform().alphaOffset, 10);
    EXPECT_DOUBLE_EQ(std::get<DropShadowFilter>(c.filters()[0]).distance, 3);
}

} // namespace
} // namespace vexlo
