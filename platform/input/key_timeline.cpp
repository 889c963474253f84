/*
 * Turns the text of a key timeline into a list of events ordered by frame. The parser cuts the
 * text into lines and words, checks each line completely and resolves its key word to a DIK code
 * or a button number. The first bad line ends the parse, so a caller gets the whole timeline or
 * none of it.
 */
#include "platform/input/key_timeline.h"

#include <algorithm>
#include <charconv>
#include <sstream>

#include "platform/input/key_names.h"
#include "platform/os/text_words.h"

namespace platform::input {
namespace {

template <class T>
bool parseNumber(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, out);
    // The number must fill the whole word: "12x" stops at the x and fails, and so does an empty
    // word.
    return result.ec == std::errc() && result.ptr == end;
}

// "<prefix><n>" with 0 <= n < limit.
bool parseIndexed(std::string_view word, std::string_view prefix, int32_t limit, int32_t& out) {
    if (word.substr(0, prefix.size()) != prefix) {
        return false;
    }
    // `out` may already be overwritten when this returns false, for example with 9 for "MOUSE_9".
    return parseNumber(word.substr(prefix.size()), out) && out >= 0 && out < limit;
}

}  // namespace

std::optional<std::vector<TimelineEvent>> parseKeyTimeline(std::string_view text,
                                                           std::string* error) {
    std::vector<TimelineEvent> events;
    size_t lineNumber = 0;
    // `lineNumber` is captured by reference, so the reason names the line being read, counting
    // from 1 with blank and comment lines included.
    auto fail = [&](const char* reason) {
        if (error != nullptr) {
            std::ostringstream out;
            out << "line " << lineNumber << ": " << reason;
            *error = out.str();
        }
        return std::nullopt;
    };
    while (!text.empty()) {
        ++lineNumber;
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // A last line without a newline leaves `text` empty, which ends the loop.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        const std::vector<std::string_view> words = platform::os::splitWords(line);
        if (words.empty()) {
            continue;
        }
        TimelineEvent event;
        // The frame is unsigned, so "-1" is refused here.
        if (words.size() < 3 || !parseNumber(words[0], event.frame)) {
            return fail("expected \"<frame> <key> down|up\" or \"<frame> MOUSE_MOVE <x> <y>\"");
        }
        if (words[1] == "MOUSE_MOVE") {
            if (words.size() != 4 || !parseNumber(words[2], event.a) ||
                !parseNumber(words[3], event.b)) {
                return fail("MOUSE_MOVE takes two integers");
            }
            event.kind = TimelineEvent::Kind::MouseMove;
            events.push_back(event);
            continue;
        }
        if (words.size() != 3 || (words[2] != "down" && words[2] != "up")) {
            return fail("the change must be \"down\" or \"up\"");
        }
        event.down = words[2] == "down";
        if (const ScriptKey* key = findScriptKey(words[1])) {
            event.kind = TimelineEvent::Kind::Key;
            event.a = key->dik;
        } else if (parseIndexed(words[1], "MOUSE_", 8, event.a)) {
            event.kind = TimelineEvent::Kind::MouseButton;
        } else if (parseIndexed(words[1], "PAD_", 32, event.a)) {
            event.kind = TimelineEvent::Kind::PadButton;
        } else {
            return fail("unknown key name");
        }
        events.push_back(event);
    }
    // The sort must be stable: "5 KEY_Z down" followed by "5 KEY_Z up" has to keep that order.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimelineEvent& l, const TimelineEvent& r) { return l.frame < r.frame; });
    return events;
}

}  // namespace platform::input
