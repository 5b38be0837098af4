// Load generator for vexlo-server: N concurrent matches of two players, each player with one
// event stream on its room and writes shaped like the room protocol (ready records, the secret
// number, guesses and acknowledgements). Starts its own server on a free loopback port (or
// uses --port of a running one), then measures:
//   1. memory: the server's resident size before and after all streams are open and idle;
//   2. paced play: every match writes at a steady game-like pace; write-to-event latency is the
//      time from sending a write to the opponent's stream delivering it (p50, p99, max);
//   3. throughput: many connections write as fast as the server acknowledges (durability on),
//      while the streams keep receiving.
// Bounded in count and time, loopback only; raises its own open-file limit.
#include "LoadPieces.h"

#include <csignal>
#include <iostream>

namespace {

using namespace vexlo::bench::load;

struct Options {
    int matches = 5000;
    int paceMs = 1000; // one write per match per pace
    int playSeconds = 20; // paced phase
    int burstSeconds = 5; // throughput phase
    int burstConnections = 128;
    int writeConnections = 64; // paced phase
    uint16_t port = 0; // 0: start our own server
    std::string server = VEXLO_SERVER_BIN;
    bool sync = true;
};

Options parseOptions(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::cerr << arg << " needs a value\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--matches")
            o.matches = std::stoi(value());
        else if (arg == "--pace-ms")
            o.paceMs = std::stoi(value());
        else if (arg == "--play-seconds")
            o.playSeconds = std::stoi(value());
        else if (arg == "--burst-seconds")
            o.burstSeconds = std::stoi(value());
        else if (arg == "--burst-connections")
            o.burstConnections = std::stoi(value());
        else if (arg == "--port")
            o.port = uint16_t(std::stoi(value()));
        else if (arg == "--server")
            o.server = value();
        else if (arg == "--no-sync")
            o.sync = false;
        else {
            std::cout << "Usage: vexlo-bench-server-load [--matches N] [--pace-ms MS] [--play-seconds S]\n"
                         "  [--burst-seconds S] [--burst-connections C] [--no-sync] [--server PATH]\n";
            std::exit(arg == "--help" ? 0 : 2);
        }
    }
    o.matches = std::clamp(o.matches, 1, 20000);
    o.playSeconds = std::clamp(o.playSeconds, 1, 600);
    o.burstSeconds = std::clamp(o.burstSeconds, 0, 600);
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    Options options = parseOptions(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    raiseFileLimit(size_t(options.matches) * 2 + size_t(options.burstConnections) + 200);

    ServerChild server;
    if (options.port == 0)
        server = startServer(options.server, options.sync);
    else
        server.port = options.port;
    uint16_t port = server.port;
    std::cout << "server on port " << port << (options.sync ? " (durable writes)" : " (no sync)") << "\n";

    auto t0 = Clock::now();
    std::vector<User> users = signUpAll(port, options.matches * 2);
    double signUpSeconds = std::chrono::duration<double>(Clock::now() - t0).count();
    std::cout << "signed up " << users.size() << " players in " << signUpSeconds << " s\n";

    std::vector<Match> matches(size_t(options.matches));
    for (size_t m = 0; m < matches.size(); ++m) {
        matches[m].a = users[m * 2];
        matches[m].b = users[m * 2 + 1];
        matches[m].room = "/games/" + matches[m].a.uid + "_" + matches[m].b.uid;
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    long rssBefore = server.pid > 0 ? residentKiB(server.pid) : -1;
    StreamReader reader(matches, port);
    if (!reader.openAll())
        return 1;
    reader.start();
    auto waitStart = Clock::now();
    while (reader.firstPuts() < matches.size() * 2 && Clock::now() - waitStart < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The server hands freed heap back every 5 s; measure after that, when the streams sit idle.
    std::this_thread::sleep_for(std::chrono::milliseconds(6000));
    long rssStreams = server.pid > 0 ? residentKiB(server.pid) : -1;
    size_t streams = reader.firstPuts();
    std::cout << "open streams: " << streams << " of " << matches.size() * 2 << "\n";
    if (rssBefore > 0)
        std::cout << "server memory: " << rssBefore << " KiB before streams, " << rssStreams << " KiB with " << streams
                  << " idle streams = " << (double(rssStreams - rssBefore) * 1024.0 / double(streams))
                  << " bytes per idle stream\n";

    // Paced play ------------------------------------------------------------------------------
    {
        WriterPool pool(port, 64);
        reader.setRecording(true);
        WriteRun run
            = pacedWrites(pool, matches, int64_t(options.paceMs) * 1'000'000, options.playSeconds, writeRequest);
        size_t sent = run.sent;
        size_t acked = run.acked;
        while (pool.busyCount() > 0)
            acked += size_t(pool.poll(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        reader.setRecording(false);
        double seconds = run.seconds;
        Percentiles latency = percentiles(reader.takeLatencies());
        std::cout << "paced play: " << matches.size() << " matches, " << sent << " writes in " << seconds << " s ("
                  << double(acked) / seconds << " acknowledged/s, " << pool.failures << " failed)\n";
        std::cout << "write-to-event latency over " << latency.count << " timed writes: p50 " << latency.p50
                  << " ms, p99 " << latency.p99 << " ms, max " << latency.max << " ms\n";
    }

    // Throughput ------------------------------------------------------------------------------
    if (options.burstSeconds > 0) {
        WriterPool pool(port, options.burstConnections);
        size_t eventsBefore = reader.events();
        WriteRun run = closedLoopWrites(pool, matches, options.burstSeconds, writeRequest);
        double seconds = run.seconds;
        size_t acked = run.acked;
        while (pool.busyCount() > 0)
            pool.poll(100);
        std::cout << "throughput: " << double(acked) / seconds << " acknowledged writes/s over " << seconds
                  << " s with " << options.burstConnections << " connections (" << pool.failures << " failed), "
                  << double(reader.events() - eventsBefore) / seconds << " stream events/s\n";
    }
    long rssEnd = server.pid > 0 ? residentKiB(server.pid) : -1;
    if (rssEnd > 0)
        std::cout << "server memory at the end: " << rssEnd << " KiB\n";
    std::cout << "streams closed by the server during the run: " << reader.closedStreams() << "\n";

    reader.stop();
    stopServer(server);
    return 0;
}
