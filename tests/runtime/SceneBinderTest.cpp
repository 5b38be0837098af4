/*
 * Checks how objects in a built screen are found by dotted path and bound to typed handles, and
 * what a failed lookup reports. The fixture builds a new screen from inline JSON before each test
 * body runs, so both tests walk the same small tree: mc_s holds mc_a, which holds the text tf_b.
 * One test follows a successful binding, the other compares the error text of failing ones.
 */
#include "runtime/SceneBinder.h"

#include "runtime/Button.h"
#include "runtime/SceneLoader.h"
#include "runtime/SymbolLibrary.h"
#include "runtime/TextField.h"

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace vexlo {
namespace {

class SceneBinderTest : public ::testing::Test {
protected:
    SceneBinderTest()
    {
        library.loadText(R"({"screens": {"mc_s": {"kind": "container", "children": [
            {"kind": "container", "name": "mc_a", "children": [{"kind": "text", "name": "tf_b"}]}]}}})",
            "scenes/mc_s.json");
        screen = library.createScreen("mc_s");
    }

    // Declared before the screen so that it is constructed first and outlives it: members are
    // destroyed in reverse order.
    SymbolLibrary library;
    std::unique_ptr<Container> screen;
};

TEST_F(SceneBinderTest, BindsTheSceneObjectAndAMemberUsedBeforeThatThrows)
{
    SceneBinder const binder(*screen, "scenes/mc_s.json", "mc_s");
    Bound<TextField> text;
    EXPECT_FALSE(text.bound());
    EXPECT_THROW(text->setText("x"), LookupError);
    binder.under("mc_a").bind(text, "tf_b");
    // Comparing addresses shows that the handle refers to the object inside the tree and not to a
    // copy.
    EXPECT_EQ(&*text, &screen->require("mc_a.tf_b"));
}

TEST_F(SceneBinderTest, AMissingOrMistypedObjectNamesTheFileAndTheFullPath)
{
    SceneBinder const binder(*screen, "scenes/mc_s.json", "mc_s");
    struct Case {
        std::function<void()> bind;
        std::string path;
        std::string problem;
    };
    // Lookups are relative to the binder they are called on, but the reported path starts at the
    // screen: under("mc_a") with "tf_b" gives mc_s.mc_a.tf_b. Looking below a text, as in
    // tf_b.tf_c, counts as a missing object, not as a wrong type.
    Case const cases[] = {
        {[&] { binder.get<TextField>("mc_a.tf_x"); }, "mc_s.mc_a.tf_x", "no such object"},
        {[&] { binder.get<TextField>("mc_a.tf_b.tf_c"); }, "mc_s.mc_a.tf_b.tf_c", "no such object"},
        {[&] { binder.under("mc_a").get<Button>("tf_b"); }, "mc_s.mc_a.tf_b", "a text where a button belongs"},
        {[&] { binder.under("mc_a.tf_b"); }, "mc_s.mc_a.tf_b", "a text where a container belongs"},
        {[&] { binder.under("mc_a").under("mc_x"); }, "mc_s.mc_a.mc_x", "no such object"},
    };
    for (Case const& c : cases) {
        try {
            c.bind();
            ADD_FAILURE() << c.path << " was bound";
        } catch (SceneError const& error) {
            EXPECT_EQ(error.file(), "scenes/mc_s.json");
            EXPECT_EQ(error.nodePath(), c.path);
            EXPECT_EQ(std::string(error.what()), "scenes/mc_s.json: " + c.path + ": " + c.problem);
        }
    }
}

} // namespace
} // namespace vexlo
