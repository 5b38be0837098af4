/*
 * Turns a match record into line-based text and back. `writeTranscript` puts out a version line,
 * the mode, the secrets, an optional result and then one line per event. `parseTranscript` splits
 * the text into lines and words and checks each line against what came before: version first, then
 * mode, because the mode sets how many digits a number has, and the secrets before any move.
 * Parsing stops at the first line that does not fit and reports its number; the transcript is
 * handed over only when the whole text has passed.
 */
#include "rules/MatchTranscript.h"

#include "rules/ItemNames.h"

#include <charconv>

namespace vexlo {

namespace {

constexpr std::size_t MAX_LINE_WORDS = 8;
// A match has ten turns; a record claiming more is damaged, not a longer match.
constexpr int MAX_RECORD_TURN = 10;
// Ten turns with two guesses each and two items per side make 24 events, so a match played to the
// end stays well below this.
constexpr std::size_t MAX_RECORD_EVENTS = 64;

std::vector<std::string_view> wordsOf(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t i = 0;
    // The `<=` lets one word more than the limit through, so the caller can tell a line that is
    // too long from one that just fits, while a huge line is not split to its end. A '\r' counts
    // as a blank, which makes texts with CRLF line ends readable.
    while (i < line.size() && words.size() <= MAX_LINE_WORDS) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) {
            ++i;
        }
        std::size_t const start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
            ++i;
        }
        if (i > start) {
            words.push_back(line.substr(start, i - start));
        }
    }
    return words;
}

// 0 to 99, or -1 for anything else.
int smallNumber(std::string_view word)
{
    int value = 0;
    // from_chars stops at the first character that does not belong to the number, so the end is
    // compared too: "3x" gives -1 and not 3.
    auto const [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value < 0 || value > 99) {
        return -1;
    }
    return value;
}

// "2H" or "1B": the count before the letter.
int countWith(std::string_view word, char letter)
{
    // The letter may also be lower case, so "2h" reads as 2. A letter alone has no count and is
    // refused.
    if (word.size() < 2 || (word.back() != letter && word.back() != letter + ('a' - 'A'))) {
        return -1;
    }
    return smallNumber(word.substr(0, word.size() - 1));
}

// Only the length and the characters count here; a repeated digit, as in 112, passes.
bool isDigits(std::string_view word, int length)
{
    if (word.size() != static_cast<std::size_t>(length)) {
        return false;
    }
    for (char const c : word) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

} // namespace

std::string_view sideName(int side)
{
    return side == 1 ? "you" : "opp";
}

std::string writeTranscript(MatchTranscript const& transcript)
{
    // An empty secret is written as "-", since an empty word would disappear when the line is
    // split and the secrets line would then be one word short.
    auto const secretText = [](std::string const& secret) { return secret.empty() ? std::string("-") : secret; };
    std::string out = "vexlo-match " + std::to_string(MATCH_TRANSCRIPT_VERSION) + "\n";
    out += "mode " + std::string(ruleModeName(transcript.ruleMode)) + "\n";
    out += "secrets " + secretText(transcript.secret1) + " " + secretText(transcript.secret2) + "\n";
    if (!transcript.result.empty()) {
        out += "result " + transcript.result + "\n";
    }
    for (MatchEvent const& event : transcript.events) {
        out += std::to_string(event.turn) + " " + std::string(sideName(event.side)) + " ";
        switch (event.kind) {
        case MatchEventKind::Guess:
            out += "guess " + event.number + " " + std::to_string(event.score.hits) + "H "
                + std::to_string(event.score.blows) + "B";
            break;
        case MatchEventKind::HighLow:
            out += std::string(ITEM_HIGH_LOW) + " " + event.number;
            break;
        case MatchEventKind::Shot:
            // Places are counted from 1 in the text and from 0 in the event, so position 1 is
            // written as 2; a digit not in the secret gives "-".
            out += std::string(ITEM_SHOT) + " " + std::string(1, event.digit) + " "
                + (event.position < 0 ? std::string("-") : std::to_string(event.position + 1));
            break;
        case MatchEventKind::Shuffle:
            out += std::string(ITEM_SHUFFLE) + " " + event.number;
            break;
        case MatchEventKind::Change:
            out += std::string(ITEM_CHANGE) + " " + event.number;
            break;
        }
        out += "\n";
    }
    return out;
}

ParsedTranscript parseTranscript(std::string_view text)
{
    MatchTranscript transcript;
    ParsedTranscript parsed;
    int lineNumber = 0;
    bool versionSeen = false;
    bool modeSeen = false;
    bool secretsSeen = false;
    // Returns a copy of `parsed` with the message and the current line number. Its transcript is
    // still the default one, because lines are collected in the local `transcript`.
    auto const fail = [&](std::string message) {
        parsed.error = {lineNumber, std::move(message)};
        return parsed;
    };
    std::size_t start = 0;
    // The last line sets `start` to one past the size, which ends the loop. With `<=` an empty
    // text still runs once, as does the empty rest after a final newline; both are skipped as
    // blank.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so that errors name the line as an
        // editor shows it.
        ++lineNumber;
        if (auto const hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        std::vector<std::string_view> const words = wordsOf(line);
        if (words.empty()) {
            continue;
        }
        if (words.size() > MAX_LINE_WORDS) {
            return fail("too many words");
        }
        std::string_view const head = words[0];
        if (!versionSeen) {
            if (head != "vexlo-match" || words.size() != 2) {
                return fail("the record starts with \"vexlo-match " + std::to_string(MATCH_TRANSCRIPT_VERSION) + "\"");
            }
            if (smallNumber(words[1]) != MATCH_TRANSCRIPT_VERSION) {
                return fail("a record of version " + std::string(words[1]) + ", this reads version "
                    + std::to_string(MATCH_TRANSCRIPT_VERSION));
            }
            versionSeen = true;
            continue;
        }
        if (head == "mode") {
            auto const mode = words.size() == 2 ? parseRuleMode(words[1]) : std::nullopt;
            if (!mode || modeSeen) {
                return fail("mode is normalMode, itemMode or fourMode, given once");
            }
            transcript.ruleMode = *mode;
            modeSeen = true;
            continue;
        }
        if (!modeSeen) {
            return fail("the mode comes before anything else");
        }
        int const length = numberLength(transcript.ruleMode);
        if (head == "secrets") {
            if (words.size() != 3 || secretsSeen) {
                return fail("secrets takes the two secrets, given once");
            }
            for (int side = 1; side <= 2; ++side) {
                std::string_view const word = words[static_cast<std::size_t>(side)];
                if (word != "-" && !isDigits(word, length)) {
                    return fail("a secret is " + std::to_string(length) + " digits or \"-\"");
                }
                (side == 1 ? transcript.secret1 : transcript.secret2) = word == "-" ? "" : std::string(word);
            }
            secretsSeen = true;
            continue;
        }
        if (head == "result") {
            if (words.size() != 2 || (words[1] != "win" && words[1] != "lose" && words[1] != "draw")) {
                return fail("result is win, lose or draw");
            }
            transcript.result = std::string(words[1]);
            continue;
        }
        int const turn = smallNumber(head);
        // A head that is neither a keyword nor 0 to 99 ends here, so "100" is an unknown line
        // while "0" and "11" get the message about the turn range below.
        if (turn < 0) {
            return fail("unknown line \"" + std::string(head) + "\"");
        }
        if (turn < 1 || turn > MAX_RECORD_TURN) {
            return fail("turns run from 1 to " + std::to_string(MAX_RECORD_TURN));
        }
        if (!secretsSeen) {
            return fail("the secrets come before the moves");
        }
        // At least four words means that `words[1]` to `words[3]` can be read in the branches
        // below, whatever the kind of move; longer forms check their own count before reading
        // further.
        if (words.size() < 4 || (words[1] != "you" && words[1] != "opp")) {
            return fail("a move reads: turn, you or opp, what, and its details");
        }
        if (transcript.events.size() >= MAX_RECORD_EVENTS) {
            return fail("too many moves");
        }
        MatchEvent event;
        event.turn = turn;
        event.side = words[1] == "you" ? 1 : 2;
        std::string_view const what = words[2];
        if (what == "guess") {
            // In "3 you guess 507 1H 1B" the counts are words 4 and 5, read only when there are
            // exactly six words. Hits and blows together may not exceed the digits, so 2H 2B fails
            // for three; whether the secret really gives these counts is not checked.
            int const hits = words.size() == 6 ? countWith(words[4], 'H') : -1;
            int const blows = words.size() == 6 ? countWith(words[5], 'B') : -1;
            if (!isDigits(words[3], length) || hits < 0 || blows < 0 || hits + blows > length) {
                return fail("a guess reads: guess, " + std::to_string(length) + " digits, hits as 1H, blows as 2B");
            }
            event.kind = MatchEventKind::Guess;
            event.number = std::string(words[3]);
            event.score = {hits, blows};
        } else if (what == ITEM_HIGH_LOW) {
            bool letters = words.size() == 4 && words[3].size() == static_cast<std::size_t>(length);
            for (char const c : words[3]) {
                letters = letters && (c == 'H' || c == 'L');
            }
            if (!letters) {
                return fail("highLow takes one H or L per digit");
            }
            event.kind = MatchEventKind::HighLow;
            event.number = std::string(words[3]);
        } else if (what == ITEM_SHOT) {
            // Both "-" and an unreadable place leave `place` at -1, so `absent` keeps them apart.
            // A place of 2 is stored as position 1.
            int const place = words.size() == 5 && words[4] != "-" ? smallNumber(words[4]) : -1;
            bool const absent = words.size() == 5 && words[4] == "-";
            if (words.size() != 5 || !isDigits(words[3], 1) || (!absent && (place < 1 || place > length))) {
                return fail("shot takes a digit and its place 1 to " + std::to_string(length) + " or \"-\"");
            }
            event.kind = MatchEventKind::Shot;
            event.digit = words[3][0];
            event.position = absent ? -1 : place - 1;
        } else if (what == ITEM_SHUFFLE || what == ITEM_CHANGE) {
            if (words.size() != 4 || !isDigits(words[3], length)) {
                return fail(std::string(what) + " takes the new secret");
            }
            event.kind = what == ITEM_SHUFFLE ? MatchEventKind::Shuffle : MatchEventKind::Change;
            event.number = std::string(words[3]);
        } else {
            return fail("unknown move \"" + std::string(what) + "\"");
        }
        transcript.events.push_back(std::move(event));
    }
    if (!versionSeen) {
        return fail("an empty record");
    }
    // A record without moves passes; one that stops before its secrets does not.
    if (!modeSeen || !secretsSeen) {
        return fail("a record needs its mode and its secrets");
    }
    parsed.transcript = std::move(transcript);
    return parsed;
}

} // namespace vexlo
