#include "RandomQueries.h"
#include "store/Node.h"
#include "store/QueryIndexPlan.h"
#include "store/QueryRunner.h"
#include "store/TreeStore.h"

#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <random>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace vexlo::server;
using json = nlohmann::json;
using vexlo::server::test::randomKey;
using vexlo::server::test::randomSpec;
using vexlo::server::test::sortValue;
namespace fs = std::filesystem;

namespace {

// Boards like the rankings: r/$season/all and r/$season/today/$date, indexed by two children
// and by value; r/fixed is a literal beside the wildcard and so not a board.
std::shared_ptr<const QueryIndexPlan> boardPlan()
{
    auto plan = std::make_shared<QueryIndexPlan>();
    for (const std::vector<std::string>& pattern : {std::vector<std::string> {"r", "$season", "all"},
             std::vector<std::string> {"r", "$season", "today", "$date"}}) {
        plan->add(pattern, IndexOrder {QuerySpec::OrderBy::Child, Path::parse("s")});
        plan->add(pattern, IndexOrder {QuerySpec::OrderBy::Child, Path::parse("n/x")});
        plan->add(pattern, IndexOrder {QuerySpec::OrderBy::Value, {}});
    }
    plan->addLevel({"r", "fixed"});
    return plan;
}

const std::vector<std::string> BOARDS = {"/r/s1/all", "/r/s1/today/d1", "/r/s2/all", "/r/s2/today/d2", "/r/fixed/all"};

// An entry; now and then one that lacks the ordered child or is not an object at all.
json entry(std::mt19937& random)
{
    switch (std::uniform_int_distribution<int>(0, 9)(random)) {
    case 0:
        return sortValue(random).is_null() ? json(7) : sortValue(random);
    case 1:
        return {{"n", {{"y", 1}}}, {"pad", 1}};
    default:
        return {{"s", sortValue(random)}, {"n", {{"x", sortValue(random)}}}, {"pad", 1}};
    }
}

constexpr int KEYS = 4000;

std::string key(std::mt19937& random)
{
    return randomKey(random, KEYS);
}

json board(std::mt19937& random, int children)
{
    json value = json::object();
    for (int i = 0; i < children; ++i)
        value["k" + std::to_string(i)] = entry(random);
    return value;
}

class DeclaredIndexTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/vexlo-index-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = pattern;
    }
    void TearDown() override { fs::remove_all(base); }

    // Builds are held back here until the test runs them, so queries and writes meet builds in
    // progress at every step.
    TreeStoreOptions options(bool durable)
    {
        TreeStoreOptions o;
        if (durable)
            o.dataDir = base / "db";
        o.sync = false;
        o.seed = 5;
        o.indexes = boardPlan();
        o.runIndexBuild = [this](std::function<void()> job) { held.push_back(std::move(job)); };
        return o;
    }

    // Runs some held builds (a random subset, in random order), or all of them.
    void runBuilds(std::mt19937& random, bool all)
    {
        std::shuffle(held.begin(), held.end(), random);
        std::size_t keep = all ? 0 : std::uniform_int_distribution<std::size_t>(0, held.size())(random);
        std::vector<std::function<void()>> run(held.begin() + static_cast<std::ptrdiff_t>(keep), held.end());
        held.resize(keep);
        for (auto& job : run)
            job();
    }

    static void expectScanAnswers(TreeStore& store, const std::string& at, const QuerySpec& spec, int step)
    {
        Path path = Path::parse(at);
        NodePtr reference = nodeFromJson(store.get(path));
        ASSERT_EQ(store.query(path, spec), runQuery(reference.get(), spec)) << "step " << step << " at " << at;
    }

    // Each declared board that exists has its three indexes (r/fixed/all is not declared).
    static std::size_t existingBoards(TreeStore& store)
    {
        return static_cast<std::size_t>(std::count_if(BOARDS.begin(), BOARDS.end(),
            [&](const std::string& at) { return at != "/r/fixed/all" && !store.get(Path::parse(at)).is_null(); }));
    }

    fs::path base;
    std::vector<std::function<void()>> held;
};

// The indexed answers equal a full scan's over random writes of every kind, while builds are in
// progress and after they are taken in, and (durable) across restarts from the files.
TEST_P(DeclaredIndexTest, AnswersEqualAFullScanWhateverTheWritesAndBuilds)
{
    const bool durable = GetParam();
    std::mt19937 random(durable ? 77 : 2026);
    auto store = std::make_unique<TreeStore>(options(durable));
    // Large enough to be built off the store's thread, and a small one built in place.
    store->set(Path::parse("/r/s1/all"), board(random, 2200));
    store->set(Path::parse("/r/s1/today/d1"), board(random, 40));
    store->set(Path::parse("/r/fixed/all"), board(random, 300));
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    int restarts = 0;
    for (int step = 0; step < 500; ++step) {
        const std::string& at = BOARDS[static_cast<std::size_t>(pick(static_cast<int>(BOARDS.size())))];
        switch (pick(24)) {
        case 0:
            store->set(Path::parse(at + "/" + key(random)), nullptr);
            break;
        case 1: {
            // Several boards at once, below their common ancestor.
            std::string other = at == "/r/s1/all" ? "today/d1" : "all";
            store->update(Path::parse("/r/s1"),
                {{"all/" + key(random) + "/s", sortValue(random)}, {other + "/" + key(random), entry(random)},
                    {"today/d1/" + key(random), nullptr}});
            break;
        }
        case 2:
            store->set(Path::parse(at + "/" + key(random) + "/n/x"), sortValue(random));
            break;
        case 3:
            // The whole board replaced, now large, now small.
            store->set(Path::parse(at), board(random, pick(2) == 0 ? 2100 + pick(200) : pick(30)));
            break;
        case 4:
            if (pick(6) == 0)
                store->set(Path::parse(at), nullptr); // the board goes with its index
            break;
        case 5:
            if (pick(10) == 0)
                store->set(Path::parse(at), 5); // a board that is not an object
            break;
        case 6:
            if (pick(15) == 0) {
                // The root restored: every board replaced at once.
                json root = {{"r", {{"s1", {{"all", board(random, 2100)}, {"today", {{"d1", board(random, 10)}}}}}}},
                    {"other", 1}};
                store->set(Path::parse("/"), root);
            }
            break;
        case 7:
        case 8:
            runBuilds(random, false);
            break;
        case 9:
            if (durable && pick(8) == 0) {
                // A restart from the files, builds of the old store never run; the new store
                // builds every board again, off its own thread.
                store->sync();
                std::vector<std::function<void()>> old = std::move(held);
                held.clear();
                store.reset();
                for (auto& job : old)
                    job(); // harmless: the store that made them is gone
                store = std::make_unique<TreeStore>(options(durable));
                TreeStore::IndexStats stats = store->indexStats();
                EXPECT_GT(stats.declared, 0u);
                EXPECT_EQ(stats.building, stats.declared) << "at start every index is built off the store's thread";
                ++restarts;
            }
            break;
        default:
            store->set(Path::parse(at + "/" + key(random)), entry(random));
            break;
        }
        if (pick(30) == 0) {
            runBuilds(random, true);
            store->waitForIndexes();
            EXPECT_EQ(store->indexStats().building, 0u) << "step " << step;
            EXPECT_EQ(store->indexStats().declared, 3 * existingBoards(*store)) << "step " << step;
        }
        expectScanAnswers(*store, BOARDS[static_cast<std::size_t>(pick(static_cast<int>(BOARDS.size())))],
            randomSpec(random, KEYS, {200}), step);
        if (HasFatalFailure())
            return;
    }
    if (durable) {
        EXPECT_GT(restarts, 0);
    }
    runBuilds(random, true);
    store->waitForIndexes();
    EXPECT_EQ(store->indexStats().building, 0u);
    EXPECT_EQ(store->indexStats().declared, 3 * existingBoards(*store));
    for (const std::string& at : BOARDS)
        expectScanAnswers(*store, at, randomSpec(random, KEYS, {200}), -1);
}

INSTANTIATE_TEST_SUITE_P(InMemoryAndDurable, DeclaredIndexTest, ::testing::Bool(),
    [](const auto& info) { return info.param ? std::string("Durable") : std::string("InMemory"); });

// A store may close while builds are queued or running: nothing waits forever, nothing reads a
// freed node (the sanitizer run watches the second part).
TEST(DeclaredIndexLifetimeTest, StoreClosesWithBuildsQueuedOrRunning)
{
    std::mt19937 random(9);
    std::vector<std::function<void()>> held;
    {
        TreeStoreOptions options;
        options.indexes = boardPlan();
        options.runIndexBuild = [&held](std::function<void()> job) { held.push_back(std::move(job)); };
        TreeStore store(std::move(options));
        store.set(Path::parse("/r/s1/all"), board(random, 3000));
        ASSERT_EQ(store.indexStats().building, 3u);
    }
    for (auto& job : held)
        job();
    for (int round = 0; round < 5; ++round) {
        TreeStoreOptions options;
        options.indexes = boardPlan();
        TreeStore store(std::move(options));
        store.set(Path::parse("/r/s1/all"), board(random, 20000));
    }
}

// The store's own helper thread builds while writes change and replace the boards.
TEST(DeclaredIndexLifetimeTest, HelperThreadBuildsStayRightUnderWrites)
{
    std::mt19937 random(31);
    TreeStoreOptions options;
    options.indexes = boardPlan();
    TreeStore store(std::move(options));
    const Path at = Path::parse("/r/s3/all");
    for (int step = 0; step < 200; ++step) {
        if (step % 50 == 0)
            store.set(at, board(random, 3000));
        else
            store.set(at.child(key(random)), entry(random));
        if (step % 9 == 0) {
            QuerySpec spec = randomSpec(random, KEYS, {200});
            NodePtr reference = nodeFromJson(store.get(at));
            ASSERT_EQ(store.query(at, spec), runQuery(reference.get(), spec)) << "step " << step;
        }
    }
    store.waitForIndexes();
    EXPECT_EQ(store.indexStats().building, 0u);
    EXPECT_EQ(store.indexStats().declared, 3u);
    QuerySpec spec = *QuerySpec::fromParameters({{"orderBy", "\"s\""}, {"limitToLast", "200"}});
    NodePtr reference = nodeFromJson(store.get(at));
    EXPECT_EQ(store.query(at, spec), runQuery(reference.get(), spec));
}

} // namespace

namespace {

// A query on a board whose index is still being built is answered off the store's thread,
// from the frozen board and the children changed since: the answer is the state at the call,
// whatever is written after it, and the nodes it read are let go on the store's thread.
TEST(DeferredQueryTest, AnswersTheStateAtTheCallFromAHelperThread)
{
    std::mt19937 random(404);
    std::vector<std::function<void()>> held;
    std::mutex postedMutex;
    std::vector<std::function<void()>> posted;
    TreeStoreOptions options;
    options.indexes = boardPlan();
    options.runIndexBuild = [&held](std::function<void()> job) { held.push_back(std::move(job)); };
    options.post = [&](std::function<void()> task) {
        std::lock_guard lock(postedMutex);
        posted.push_back(std::move(task));
        return true;
    };
    TreeStore store(std::move(options));
    const Path at = Path::parse("/r/s1/all");
    store.set(at, board(random, 2500));
    int deferred = 0;
    for (int step = 0; step < 120; ++step) {
        for (int w = 0; w < 3; ++w) {
            if (std::uniform_int_distribution<int>(0, 3)(random) == 0)
                store.set(at.child(key(random)), nullptr);
            else
                store.set(at.child(key(random)), entry(random));
        }
        if (step % 40 == 39) {
            for (auto& job : held)
                job();
            held.clear();
            store.waitForIndexes();
        }
        if (step % 40 == 20)
            store.set(at, board(random, 2100)); // built again, off the thread
        QuerySpec spec = randomSpec(random, KEYS, {200});
        NodePtr reference = nodeFromJson(store.get(at));
        json expected = runQuery(reference.get(), spec);
        std::promise<json> answer;
        std::optional<json> now = store.queryOrDefer(at, spec, [&answer](json value) { answer.set_value(value); });
        // Written after the call: not part of its answer.
        store.set(at.child(key(random)), entry(random));
        if (now) {
            EXPECT_EQ(store.indexStats().building, 0u) << "step " << step;
            ASSERT_EQ(*now, expected) << "step " << step;
        } else {
            ++deferred;
            ASSERT_EQ(answer.get_future().get(), expected) << "step " << step;
        }
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard lock(postedMutex);
            tasks.swap(posted);
        }
        for (auto& task : tasks)
            task();
    }
    EXPECT_GT(deferred, 30);
    for (auto& job : held)
        job();
    store.waitForIndexes();
}

} // namespace
