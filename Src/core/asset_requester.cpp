/*
 * Keeps a fixed stack of name pointers, pushed by the constructor and popped by the destructor;
 * describe() reads its top and asks the document callback only when the stack is empty.
 */
#include "Src/core/asset_requester.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

struct RequesterEntry {
    AssetRequester::Kind kind;
    const std::string* name;
};

// Deeper nesting than this is not named (the outer names still are).
constexpr size_t kRequesterDepth = 32;
std::array<RequesterEntry, kRequesterDepth> requesterStack{};
size_t requesterDepth = 0;
AssetRequester::DocumentSource documentSource = nullptr;

}  // namespace

AssetRequester::AssetRequester(Kind kind, const std::string& name) {
    if (requesterDepth < kRequesterDepth) {
        requesterStack[requesterDepth] = RequesterEntry{kind, &name};
    }
    // Counts scopes that got no slot too, so the destructor's decrement always matches.
    ++requesterDepth;
}

// The popped slot keeps its old pointer, but describe() reads only below the depth.
AssetRequester::~AssetRequester() { --requesterDepth; }

std::string AssetRequester::describe() {
    if (requesterDepth > 0) {
        // At depth 33 this reads slot 31, the innermost scope that was stored.
        const RequesterEntry& top = requesterStack[std::min(requesterDepth, kRequesterDepth) - 1];
        return (top.kind == Kind::Script ? "script " : "script function ") + *top.name;
    }
    if (documentSource != nullptr) {
        const std::string document = documentSource();
        if (!document.empty()) {
            return "document " + document;
        }
    }
    return "no document or script";
}

void AssetRequester::setDocumentSource(DocumentSource source) { documentSource = source; }
