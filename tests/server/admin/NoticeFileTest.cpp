// notice set / show: the alert texts of the notice file, edited in place with every other key
// kept, and served by the server at once.
#include "AdminTestSupport.h"

#include <fstream>

#include <sys/stat.h>

namespace vexlo::admin::test {
namespace {

// These tests put a config.json into the server's data folder, let the notice commands edit or
// print it and then compare the file itself. They check the content, the order of keys, the file
// mode and, for refused requests, that the text has not changed. Arguments that make no sense give
// exit code 2, while a file that cannot be edited gives 1. The fixture supplies the path and the
// helpers that write and read the raw text.
class NoticeFileTest : public AdminToolTest {
protected:
    // This can use server because members of the base class are constructed before those of the
    // derived class.
    std::filesystem::path const file = server.storeDir() / "config.json";

    // Replaces the whole file. The temporary stream closes at the end of the statement, so a
    // command run next sees the complete text.
    void putFile(std::string const& text) { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }

    // Returns the exact bytes, unparsed, so that even a file with broken JSON can be compared
    // before and after a command.
    std::string fileText() const
    {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(NoticeFileTest, SettingAnAlertKeepsTheOtherKeysInTheirOrderAndTheServerServesIt)
{
    putFile(R"({"zeta": 1, "alert_Android_en": "old", "alpha": {"x": [1, 2]}})");
    ::chmod(file.c_str(), 0640);
    auto const run = admin({"notice", "set", "--ja", "本日メンテナンス\n10:00〜12:00", "--en", "Maintenance today"});
    ASSERT_EQ(run.exitCode, 0) << run;
    // ordered_json keeps keys in file order, whereas plain json sorts them and would hide a
    // reordering. The existing English alert is replaced in its place between zeta and alpha, and
    // the new Japanese one goes to the end.
    auto const written = nlohmann::ordered_json::parse(fileText());
    EXPECT_EQ(written.dump(),
        nlohmann::ordered_json::parse(R"({"zeta": 1, "alert_Android_en": "Maintenance today",
        "alpha": {"x": [1, 2]}, "alert_Android_ja": "本日メンテナンス\n10:00〜12:00"})")
            .dump());
    // The word struct is needed because the function stat has the same name. The mode check
    // catches an edit that would leave the file with default permissions instead of the 0640 set
    // above.
    struct stat status { };
    ASSERT_EQ(::stat(file.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);

    auto const served = server.request("GET", "/static/config.json");
    ASSERT_EQ(served.status, 200);
    EXPECT_EQ(served.json()["alert_Android_ja"], "本日メンテナンス\n10:00〜12:00");
    // Nothing was left beside it.
    for (auto const& entry : std::filesystem::directory_iterator(server.storeDir()))
        EXPECT_EQ(entry.path().filename().string().find(".config.json"), std::string::npos) << entry.path();
}

TEST_F(NoticeFileTest, ClearingTakesOnlyThatAlertAway)
{
    putFile(R"({"alert_Android_ja": "ja", "alert_Android_en": "en", "other": true})");
    auto const run = admin({"notice", "set", "--clear-ja"});
    ASSERT_EQ(run.exitCode, 0) << run;
    EXPECT_EQ(json::parse(fileText()), json::parse(R"({"alert_Android_en": "en", "other": true})"));
    // show prints the whole object, including keys such as other that are not alerts.
    auto const shown = admin({"notice", "show"});
    EXPECT_EQ(json::parse(shown.out), json::parse(R"({"alert_Android_en": "en", "other": true})"));
}

TEST_F(NoticeFileTest, AFileThatIsNotAJsonObjectIsLeftAsItIs)
{
    struct Case {
        std::string text;
        char const* mentions;
    };
    // The first text breaks off inside a string, and the second is valid JSON but an array. The
    // third is a valid object with 100000 nested arrays, far past the limit of 64 levels, and must
    // end in an error message and not in exhausted recursion.
    Case const cases[] = {
        {R"({"alert_Android_en": "half)", "not a JSON object"},
        {"[1, 2]", "not a JSON object"},
        {R"({"deep": )" + std::string(100000, '[') + std::string(100000, ']') + "}", "nested deeper than 64 levels"},
    };
    for (auto const& c : cases) {
        putFile(c.text);
        auto const run = admin({"notice", "set", "--en", "new"});
        EXPECT_EQ(run.exitCode, 1) << run.err;
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        // Comparing the raw text shows that the unusable file was neither repaired nor replaced by
        // a new one holding just the alert.
        EXPECT_EQ(fileText(), c.text);
    }
}

TEST_F(NoticeFileTest, AnyFileMayBeNamedAndAMissingOneIsCreated)
{
    TempDir elsewhere;
    auto const copy = elsewhere.path() / "config.json";
    // Neither a backend nor a credential is passed: with --notice-file the command needs only the
    // file. The folder exists but the file does not, so it is created with the one alert as its
    // content.
    auto const run = bare({"notice", "set", "--en", "Hello", "--notice-file", copy.string()});
    ASSERT_EQ(run.exitCode, 0) << run;
    std::ifstream in(copy);
    EXPECT_EQ(json::parse(in), json::parse(R"({"alert_Android_en": "Hello"})"));
}

TEST_F(NoticeFileTest, ContradictoryOrEmptyRequestsAreRefused)
{
    putFile("{}");
    // The rows ask for no change at all, for setting and clearing the same alert, for an empty
    // text (taking an alert away is what --clear-ja is for) and for an option this command does
    // not have.
    std::vector<std::string> const cases[] = {
        {"notice", "set"},
        {"notice", "set", "--en", "x", "--clear-en"},
        {"notice", "set", "--ja", ""},
        {"notice", "set", "--mode", "normalMode"},
    };
    for (auto const& words : cases)
        EXPECT_EQ(admin(words).exitCode, 2) << words.back();
    EXPECT_EQ(fileText(), "{}");
    // A hosted backend has no server folder to find the file in.
    auto const hosted = bare({"notice", "set", "--en", "x", "--backend", "https://example-rtdb.example.com"});
    // The message has to name --notice-file, since that option is the way to say which file is
    // meant when the backend is not local.
    EXPECT_EQ(hosted.exitCode, 2) << hosted;
    EXPECT_NE(hosted.err.find("--notice-file"), std::string::npos) << hosted;
}

} // namespace
} // namespace vexlo::admin::test
