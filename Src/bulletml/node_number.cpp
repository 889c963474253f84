#include "Src/bulletml/node_number.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Src/bulletml/system_variables.h"
#include "Src/bulletml/token_calculator.h"
#include "Src/bulletml/xml_handler.h"
#include "Src/core/fatal.h"
#include "shared/debug_info.h"

namespace {

using expression_chars::isDigit;
using expression_chars::isNameChar;

bool allOf(std::string_view text, bool (*test)(char)) {
    for (const char c : text) {
        if (!test(c)) {
            return false;
        }
    }
    return true;
}

void warnOutOfRangeSlot(std::string_view text) {
    writeDebugLine("parameter " + std::string(text) +
                   " is outside the parameter block ($1 to $15) and reads 0");
}

// The process-wide cache. Held by a pointer that is never deleted: numbers
// live until the process ends, also while exit handlers and loader threads
// still run.
struct NumberCache {
    std::mutex mutex;
    std::unordered_map<NameId, std::unique_ptr<BulletML_Node_Number>> numbers;
};

NumberCache& nodeNumberCache() {
    static NumberCache* cache = new NumberCache;
    return *cache;
}

}  // namespace

BulletML_Node_Number::BulletML_Node_Number() = default;
BulletML_Node_Number::~BulletML_Node_Number() = default;

bool BulletML_Node_Number::decide(std::string_view text) {
    // 1. A plain number.
    const std::string_view unsigned_ = (!text.empty() && text[0] == '-') ? text.substr(1) : text;
    if (allOf(unsigned_, [](char c) { return isDigit(c) || c == '.'; })) {
        kind_ = kConstant;
        constant_ = std::atof(std::string(text).c_str());
        return true;
    }
    if (text[0] == '$') {
        const std::string_view rest = text.substr(1);
        // 2. A parameter slot.
        if (allOf(rest, isDigit)) {
            kind_ = kParam;
            // atoi without its overflow: more than 9 digits is far out of range.
            slot_ = rest.size() > 9 ? kParamBlockSlots : std::atoi(std::string(rest).c_str()) - 1;
            if (slot_ < 0 || slot_ >= kParamBlockSlots) {
                warnOutOfRangeSlot(text);
            }
            return true;
        }
        // 3. A variable.
        if (allOf(rest, isNameChar)) {
            if (rest.size() >= 2 && rest[0] == '_' && rest[1] == '_') {
                kind_ = kGlobal;
                name_ = NameId::intern(rest.substr(2));
            } else if (rest[0] == '_') {
                name_ = NameId::intern(rest);
                systemVariableId_ = lookupSystemVariable(name_);
                // An unknown name is a constant 0, as expressions read it.
                kind_ = systemVariableId_ > 0 ? kSystemVariable : kConstant;
            } else {
                kind_ = kLocal;
                name_ = NameId::intern(rest);
            }
            return true;
        }
    }
    // 4. An object or parent variable.
    if (text[0] == '@' && allOf(text.substr(1), isNameChar)) {
        if (text.size() >= 2 && text[1] == '_') {
            kind_ = kParentVariable;
            name_ = NameId::intern(text.substr(2));
        } else {
            kind_ = kObjectVariable;
            name_ = NameId::intern(text.substr(1));
        }
        return true;
    }
    // 5. An expression.
    kind_ = kExpression;
    calculator_ = std::make_unique<TokenCalculator>(&tokens_);
    calculator_->parse(text.substr(0, text.find('\0')));
    if (calculator_->link() != 0) {
        return false;
    }
    root_ = calculator_->root();
    const std::string_view ignored = text.substr(calculator_->acceptedLength());
    if (ignored.find_first_not_of(" \t\r\n") != std::string_view::npos) {
        // The accepted part is the value; the rest is ignored, but shown.
        writeDebugLine("expression \"" + std::string(text) + "\": the text from column " +
                       std::to_string(calculator_->acceptedLength() + 1) + " on is ignored");
    }
    for (const std::string_view param : calculator_->outOfRangeParams()) {
        warnOutOfRangeSlot(param);
    }
    return true;
}

BulletML_Node_Number* BulletML_Node_Number::forText(std::string_view text) {
    const NameId key = NameId::intern(text);
    NumberCache& cache = nodeNumberCache();
    std::unique_lock lock(cache.mutex);
    auto& slot = cache.numbers[key];
    if (slot) {
        return slot.get();
    }
    auto number = std::make_unique<BulletML_Node_Number>();
    if (number->decide(text)) {
        slot = std::move(number);
        return slot.get();
    }
    // Nothing half-made stays in the cache.
    cache.numbers.erase(key);
    lock.unlock();
    const std::string where = readingLocation();
    // What made it invalid (a limit, no operator) follows the text.
    const std::string why = number->calculator_ != nullptr ? number->calculator_->failureReason() : std::string();
    const std::string reason = "不正な式が見つかりました " + std::string(text) + (why.empty() ? "" : ": " + why) +
                               (where.empty() ? std::string() : " (" + where + ")");
    writeDebugLine("");
    writeDebugLine(kBanner53);
    writeDebugProblem(reason);
    writeDebugLine("");
    fatalStop(reason);
}

size_t nodeNumberCacheSize() {
    NumberCache& cache = nodeNumberCache();
    std::lock_guard lock(cache.mutex);
    return cache.numbers.size();
}
