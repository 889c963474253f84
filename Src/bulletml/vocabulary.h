#pragma once
// The bullet-pattern vocabulary: names and their fixed ids.
//
// vocabulary.def is the one list; this header turns it into enums and into
// the lookups the document reader uses. The lookup tables are built once per
// process on first use and are immutable afterwards, so any thread (the
// document loaders included) may use them without a lock.
//
// Two tables, as documents see them:
//   - the name table: commands, attributes and document names (318 entries);
//     when two ids share a text ("none" is 0 and 1024) the text looks up to
//     the higher id;
//   - the keyword table: values of "type" (59 entries).
// Short forms are extra entries of the text-to-id lookups only; nameOf never
// yields them.

#include <cstdint>
#include <string_view>

#include "Src/core/name_id.h"

// Element ids 0..243: the node types and, at run time, the commands.
enum class BulletMLCommand : int32_t {
#define VELLIS_COMMAND(id, name) name = id,
#include "Src/bulletml/vocabulary.def"
};

// Attribute ids 1024..1089: keys of a node's parameters.
enum class BulletMLAttribute : int32_t {
#define VELLIS_ATTRIBUTE(id, name) name = id,
#include "Src/bulletml/vocabulary.def"
};

// Root names, param/times and the reserved attribute names.
enum class BulletMLDocumentName : int32_t {
#define VELLIS_DOCUMENT_NAME(id, name) name = id,
#include "Src/bulletml/vocabulary.def"
};

// Values of "type" attributes 1536..1596.
enum class BulletMLKeyword : int32_t {
#define VELLIS_KEYWORD(id, name) name = id,
#include "Src/bulletml/vocabulary.def"
};

namespace bulletml_ids {
inline constexpr int32_t kFirstCommand = 0;
inline constexpr int32_t kLastCommand = 243;
inline constexpr int32_t kFirstAttribute = 1024;
inline constexpr int32_t kLastAttribute = 1089;
inline constexpr int32_t kFirstKeyword = 1536;
inline constexpr int32_t kLastKeyword = 1596;
inline constexpr int32_t kNoKeyword = 1536;  // "none"
inline constexpr int32_t kUnknownElement = -1;
inline constexpr int32_t kCommandCount = kLastCommand + 1;
}  // namespace bulletml_ids

constexpr int32_t idOf(BulletMLCommand c) { return static_cast<int32_t>(c); }
constexpr int32_t idOf(BulletMLAttribute a) { return static_cast<int32_t>(a); }
constexpr int32_t idOf(BulletMLDocumentName d) { return static_cast<int32_t>(d); }
constexpr int32_t idOf(BulletMLKeyword k) { return static_cast<int32_t>(k); }

// The id of an element name (already lower case): the name table with its
// short forms first, then the keyword table (a keyword written as an element
// name yields its keyword id); -1 when neither knows it. elementIdOf writes
// the reader's debug-log line for an unknown name ("不明なタグ" and the name);
// findElementId is the same lookup without the line.
int32_t elementIdOf(WNameId lowerName);
int32_t elementIdOf(std::wstring_view lowerName);
int32_t findElementId(WNameId lowerName);
int32_t findElementId(std::wstring_view lowerName);

// The keyword id of a "type" text as written (case-sensitive, short forms
// included); 1536 ("none") when absent.
int32_t keywordIdOf(WNameId text);
int32_t keywordIdOf(std::wstring_view text);
// Whether the keyword table knows the text (as written).
bool isKeyword(std::wstring_view text);
// The keyword (as the table writes it) nearest to the text by edit
// distance, for the message about a value that is none.
std::string nearestKeyword(std::wstring_view text);

// The interned name of an id of the name table; the empty name otherwise.
NameId nameOf(int32_t id);
// The interned name of a keyword id; the empty name otherwise.
NameId keywordNameOf(int32_t id);

// Table sizes (318 and 59 in the shipped vocabulary).
size_t nameTableSize();
size_t keywordTableSize();
