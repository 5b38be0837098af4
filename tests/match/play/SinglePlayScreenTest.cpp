// The single-play screen: its record block in either language and its way in and out.

#include "MatchApp.h"
#include "app/Covers.h"
#include "app/SoundEffects.h"
#include "progression/HomeScreen.h"
#include "runtime/Button.h"
#include "runtime/TextField.h"

#include <optional>
#include <stdexcept>

namespace vexlo::testing {

class SinglePlayScreenTest : public MatchApp, public ::testing::WithParamInterface<char const*> {
protected:
    std::string language() const override { return GetParam(); }
};

// The level and record columns are one block centred on the screen, whatever width the
// language gives the record lines, and neither runs into the other.
TEST_P(SinglePlayScreenTest, RecordColumnsAreCentredAsAPair)
{
    app->data.record(RuleMode::Normal)["Lv2"] = {12, 345, 6};
    openSinglePlay();
    auto const& levels = as<TextField>("mc_singlePlay.tf_levels");
    auto const& records = as<TextField>("mc_singlePlay.tf_records");
    double const left = levels.boundsIn(nullptr).x + TextField::GUTTER;
    double const levelsRight = left + levels.textWidth();
    double const recordsLeft = records.boundsIn(nullptr).x + TextField::GUTTER;
    double const right = recordsLeft + records.textWidth();
    EXPECT_NEAR((left + right) / 2, Stage::WIDTH / 2, 3);
    EXPECT_GT(recordsLeft, levelsRight + 20);
    EXPECT_LE(records.textWidth(), records.boxWidth());
    EXPECT_LE(records.textHeight(), records.boxHeight()) << "all five lines fit";
    bool const japanese = std::string(GetParam()) == "ja";
    EXPECT_NE(records.text().find(japanese ? "12勝 345敗 6分" : "12W 345L 6D"), std::string::npos);
    EXPECT_EQ(text("mc_singlePlay.tf_recordTitle"), japanese ? "戦歴" : "Record");
    if (!japanese) {
        EXPECT_EQ(text("mc_singlePlay.tf_title"), "[ Single Player ]\nSelect AI Level");
    }
}

// The first text of a button's picture.
TextField const& labelOf(DisplayObject const* picture)
{
    auto const* container = displayCast<Container const>(picture);
    EXPECT_TRUE(container);
    for (int i = 0; container && i < container->numChildren(); ++i) {
        if (auto const* field = displayCast<TextField const>(&container->childAt(i)))
            return *field;
    }
    throw std::runtime_error("a level button without a label");
}

// "Lv N" and its stars start in one column on all five buttons, pressed or not, and the
// longest label sits in the middle of its button. (The screen draws its buttons from
// pictures made at the launch, so the labels are read from a fresh copy of the screen.)
TEST_P(SinglePlayScreenTest, LevelLabelsStartInOneColumn)
{
    auto const screen = app->library.createScreen("mc_singlePlay");
    std::optional<double> column;
    for (int level = 1; level <= 5; ++level) {
        auto const& button = screen->requireAs<Button>("btn_" + std::to_string(level));
        for (DisplayObject const* picture : {button.upState(), button.downState()}) {
            TextField const& label = labelOf(picture);
            EXPECT_EQ(label.text().rfind("Lv" + std::to_string(level), 0), 0u) << label.text();
            // Where the first letter is drawn, whatever the alignment of the box.
            double const start = button.x() + label.x() + TextField::GUTTER
                + (label.textFormat().align == TextAlign::Center
                        ? (label.boxWidth() - 2 * TextField::GUTTER - label.textWidth()) / 2
                        : 0);
            if (!column)
                column = start;
            EXPECT_NEAR(start, *column, 0.5) << "Lv" << level;
            if (level == 5) {
                EXPECT_NEAR(start + label.textWidth() / 2, button.x() + button.width() / 2, 12)
                    << "the longest one centred";
            }
        }
    }
}

TEST_P(SinglePlayScreenTest, BackReturnsToATouchableHome)
{
    openSinglePlay();
    EXPECT_TRUE(app->covers.coverShown()) << "the panel sits on the cover";
    tap("mc_singlePlay.btn_back");
    EXPECT_FALSE(shown("mc_singlePlay"));
    EXPECT_FALSE(app->covers.coverShown());
    openSinglePlay();
    tap("mc_singlePlay.btn_5");
    advance(1.1);
    EXPECT_EQ(flow()._cpuLevel, 5);
    EXPECT_FALSE(shown("mc_home"));
    EXPECT_FALSE(shown("mc_singlePlay"));
}

// Escape is the back button while the screen's buttons listen, and nothing once a level is
// chosen: the match being set up under the cover is not cut short.
TEST_P(SinglePlayScreenTest, EscapeGoesBackOnlyWhileTheButtonsListen)
{
    openSinglePlay();
    int const clicks = played(SoundEffects::_clickSE);
    key(KeyCode::Escape);
    EXPECT_FALSE(shown("mc_singlePlay"));
    EXPECT_TRUE(app->home.homeListenersAttached());
    EXPECT_EQ(played(SoundEffects::_clickSE), clicks + 1) << "the back button's click";

    openSinglePlay();
    tap("mc_singlePlay.btn_2");
    key(KeyCode::Escape);
    advance(1.1);
    EXPECT_TRUE(flow()._duringGame);
    EXPECT_FALSE(app->home.homeListenersAttached());
}

INSTANTIATE_TEST_SUITE_P(Languages, SinglePlayScreenTest, ::testing::Values("ja", "en"));

} // namespace vexlo::testing
