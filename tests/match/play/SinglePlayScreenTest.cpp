// The single-play screen: its record block in either language and its way in and out.

#include "MatchApp.h"
#include "app/Covers.h"
#include "app/SoundEffects.h"
#include "progression/HomeScreen.h"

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
