// Feeds paths, JSON bodies and query parameters into the tree store and checks that whatever
// it accepts leaves a tree that obeys the data model. Input: one byte choosing the operation,
// then "path\nquery-value\nbody".
#include "store/JsonBody.h"
#include "store/Node.h"
#include "store/TreeStore.h"

#include <cstdlib>
#include <string_view>

using namespace vexlo::server;
using json = nlohmann::json;

namespace {

// No stored object may be empty or hold a null, at any depth.
void checkModel(const json& value)
{
    if (value.is_object()) {
        if (value.empty())
            std::abort();
        for (const json& child : value) {
            if (child.is_null())
                std::abort();
            checkModel(child);
        }
    } else if (value.is_array()) {
        for (const json& child : value)
            checkModel(child.is_null() ? json(1) : child); // holes read back as null
    }
}

std::string_view takeLine(std::string_view& rest)
{
    std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static TreeStore store(TreeStoreOptions {.clock = [] { return int64_t {1'700'000'000'000}; }, .seed = 1});
    static int writes = 0;
    // Every event must serialise (dump() throws on text that is not UTF-8).
    static ListenerId listener = store.subscribe({}, [](const StreamEvent& event) { (void)event.payload(); });
    (void)listener;
    if (++writes % 10000 == 0)
        store.set({}, nullptr); // keep the shared tree small
    uint8_t op = data[0];
    std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string_view pathText = takeLine(rest);
    std::string_view queryText = takeLine(rest);
    try {
        Path path = Path::parse(pathText);
        switch (op % 4) {
        case 0: {
            PreparedWrite write = store.prepareSet(path, parseBody(rest));
            json echo = write.echo();
            store.apply(std::move(write));
            if (store.get(path) != echo)
                std::abort();
            break;
        }
        case 1: {
            PreparedWrite write = store.prepareUpdate(path, parseBody(rest, BodyKind::Update));
            std::vector<PreparedWrite::Entry> entries = write.entries();
            store.apply(std::move(write));
            for (const PreparedWrite::Entry& entry : entries) {
                if (store.get(entry.path) != renderArrays(entry.value))
                    std::abort();
            }
            break;
        }
        case 2: {
            std::string key = store.push(path, parseBody(rest));
            if (key.size() != 20)
                std::abort();
            break;
        }
        case 3: {
            std::map<std::string, std::string> parameters;
            parameters["orderBy"] = std::string(queryText);
            parameters[op & 4 ? "startAt" : "equalTo"] = std::string(rest.substr(0, rest.find('\n')));
            parameters[op & 8 ? "limitToLast" : "limitToFirst"] = std::to_string(1 + op / 16);
            if (std::optional<QuerySpec> spec = QuerySpec::fromParameters(parameters)) {
                json result = store.query(path, *spec);
                if (result.size() > 1u + op / 16)
                    std::abort();
            }
            break;
        }
        }
    } catch (const StoreError&) {
        // Refused input is fine; it must have changed nothing, which checkModel covers below.
    }
    json tree = store.get({});
    checkModel(tree);
    (void)tree.dump(); // what a GET would send must serialise
    return 0;
}
