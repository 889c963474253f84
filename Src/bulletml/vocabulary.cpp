#include "Src/bulletml/vocabulary.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "shared/debug_info.h"
#include "shared/string_conv.h"

namespace {

struct Entry {
    int32_t id;
    const char* name;
};

// In ascending id order, as the reverse lookups are built by walking them.
constexpr Entry kNameTable[] = {
#define VELLIS_COMMAND(id, name) {id, #name},
#define VELLIS_ATTRIBUTE(id, name) {id, #name},
#define VELLIS_DOCUMENT_NAME(id, name) {id, #name},
#include "Src/bulletml/vocabulary.def"
};

constexpr Entry kKeywordTable[] = {
#define VELLIS_KEYWORD(id, name) {id, #name},
#include "Src/bulletml/vocabulary.def"
};

constexpr Entry kShortElements[] = {
#define VELLIS_SHORT_ELEMENT(shortName, id) {id, #shortName},
#include "Src/bulletml/vocabulary.def"
};

constexpr Entry kShortKeywords[] = {
#define VELLIS_SHORT_KEYWORD(shortName, id) {id, #shortName},
#include "Src/bulletml/vocabulary.def"
};

// Built once (thread-safe static initialisation), read-only afterwards.
struct Tables {
    std::unordered_map<int32_t, NameId> nameById;
    std::unordered_map<int32_t, NameId> keywordById;
    std::unordered_map<WNameId, int32_t> nameIdByText;
    std::unordered_map<WNameId, int32_t> keywordIdByText;

    Tables() {
        for (const Entry& e : kNameTable) {
            nameById.emplace(e.id, NameId::intern(e.name));
            nameIdByText[wide(e.name)] = e.id;  // the higher id wins
        }
        for (const Entry& e : kKeywordTable) {
            keywordById.emplace(e.id, NameId::intern(e.name));
            keywordIdByText[wide(e.name)] = e.id;
        }
        for (const Entry& e : kShortElements) {
            nameIdByText[wide(e.name)] = e.id;
        }
        for (const Entry& e : kShortKeywords) {
            keywordIdByText[wide(e.name)] = e.id;
        }
    }

    static WNameId wide(const char* ascii) {
        const std::string_view text(ascii);
        return WNameId::intern(std::wstring(text.begin(), text.end()));
    }
};

const Tables& tables() {
    static const Tables instance;
    return instance;
}

template <class Map, class Key>
int32_t lookup(const Map& map, Key key, int32_t absent) {
    const auto it = map.find(key);
    return it != map.end() ? it->second : absent;
}

}  // namespace

int32_t findElementId(WNameId lowerName) {
    const Tables& t = tables();
    const auto it = t.nameIdByText.find(lowerName);
    if (it != t.nameIdByText.end()) {
        return it->second;
    }
    return lookup(t.keywordIdByText, lowerName, bulletml_ids::kUnknownElement);
}

int32_t findElementId(std::wstring_view lowerName) {
    return findElementId(WNameId::intern(lowerName));
}

int32_t elementIdOf(WNameId lowerName) {
    const int32_t id = findElementId(lowerName);
    if (id == bulletml_ids::kUnknownElement && debugInfo != nullptr) {
        debugInfo->write("不明なタグ");
        debugInfo->writeLine(toNarrowString(lowerName.text()));
    }
    return id;
}

int32_t elementIdOf(std::wstring_view lowerName) {
    return elementIdOf(WNameId::intern(lowerName));
}

int32_t keywordIdOf(WNameId text) {
    return lookup(tables().keywordIdByText, text, bulletml_ids::kNoKeyword);
}

int32_t keywordIdOf(std::wstring_view text) { return keywordIdOf(WNameId::intern(text)); }

bool isKeyword(std::wstring_view text) {
    return tables().keywordIdByText.contains(WNameId::intern(text));
}

std::string nearestKeyword(std::wstring_view text) {
    // Edit distance by one row of the usual table.
    const auto distance = [](std::wstring_view a, std::wstring_view b) {
        std::vector<size_t> row(b.size() + 1);
        for (size_t j = 0; j <= b.size(); ++j) {
            row[j] = j;
        }
        for (size_t i = 1; i <= a.size(); ++i) {
            size_t diagonal = row[0];
            row[0] = i;
            for (size_t j = 1; j <= b.size(); ++j) {
                const size_t above = row[j];
                row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
                diagonal = above;
            }
        }
        return row[b.size()];
    };
    std::wstring_view best;
    size_t bestDistance = SIZE_MAX;
    for (const auto& [keyword, id] : tables().keywordIdByText) {
        const std::wstring_view candidate = keyword.text();
        const size_t d = distance(text, candidate);
        // Ties go to the alphabetically first, so the answer never depends
        // on the table's order.
        if (d < bestDistance || (d == bestDistance && candidate < best)) {
            best = candidate;
            bestDistance = d;
        }
    }
    return toNarrowString(best);
}

NameId nameOf(int32_t id) {
    const auto& map = tables().nameById;
    const auto it = map.find(id);
    return it != map.end() ? it->second : NameId();
}

NameId keywordNameOf(int32_t id) {
    const auto& map = tables().keywordById;
    const auto it = map.find(id);
    return it != map.end() ? it->second : NameId();
}

size_t nameTableSize() { return std::size(kNameTable); }
size_t keywordTableSize() { return std::size(kKeywordTable); }
