/*
 * Turns a text of "key = value" lines into an UpdateInfo, or into nullopt with a reason in
 * `error`. A first pass trims and checks each line and gathers the values in a map; a second
 * converts them into the fields, so the order of the lines does not matter. All seven keys are
 * required, and a repeated key keeps its last value.
 */
#include "tools/score_server/update_info_file.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <sstream>

namespace {

// The \r is trimmed because getline leaves it on lines ending in CRLF.
std::string trim(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

// Takes decimal or 0x-prefixed hex, so "0x1F" gives 31. The whole text must be used up: "12a",
// "-1", a bare "0x" and 4294967296, which overflows 32 bits, all fail.
bool parseNumber(const std::string& text, uint32_t& out) {
    const bool hexForm = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.data() + (hexForm ? 2 : 0);
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(begin, end, out, hexForm ? 16 : 10);
    return ec == std::errc{} && at == end && begin != end;
}

}  // namespace

std::optional<score_protocol::UpdateInfo> parseUpdateInfo(const std::string& text,
                                                         std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error != nullptr) {
            *error = why;
        }
        return std::nullopt;
    };
    std::map<std::string, std::string> values;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // A '#' starts a comment anywhere in a line, so no value can contain one.
        const std::string content = trim(line.substr(0, line.find('#')));
        if (content.empty()) {
            continue;
        }
        // Only the first '=' splits, so "path = /get?v=2" keeps "/get?v=2" as its value.
        const size_t eq = content.find('=');
        if (eq == std::string::npos) {
            return fail("line " + std::to_string(number) + ": no '='");
        }
        const std::string key = trim(content.substr(0, eq));
        const std::string value = trim(content.substr(eq + 1));
        static const char* const kKeys[] = {"from", "to", "size", "crc", "host", "path", "file"};
        if (std::find(std::begin(kKeys), std::end(kKeys), key) == std::end(kKeys)) {
            return fail("line " + std::to_string(number) + ": unknown key " + key);
        }
        if (value.size() > score_protocol::kUpdateTextBytes) {
            return fail("line " + std::to_string(number) + ": longer than 128 bytes");
        }
        values[key] = value;
    }
    score_protocol::UpdateInfo info;
    const std::pair<const char*, uint32_t*> numbers[] = {
        {"from", &info.fromVersion}, {"to", &info.toVersion}, {"size", &info.size}, {"crc", &info.crc}};
    for (const auto& [key, slot] : numbers) {
        if (!values.contains(key) || !parseNumber(values[key], *slot)) {
            return fail(std::string("missing or bad number: ") + key);
        }
    }
    const std::pair<const char*, std::string*> texts[] = {
        {"host", &info.host}, {"path", &info.path}, {"file", &info.fileName}};
    for (const auto& [key, slot] : texts) {
        // Only presence is checked, so "host =" is accepted as an empty text, while an empty
        // number fails above.
        if (!values.contains(key)) {
            return fail(std::string("missing: ") + key);
        }
        *slot = values[key];
    }
    return info;
}
