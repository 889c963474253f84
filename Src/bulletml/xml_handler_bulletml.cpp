#include "Src/bulletml/xml_handler_bulletml.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "Src/bulletml/bulletml_node.h"
#include "Src/bulletml/vocabulary.h"
#include "shared/debug_info.h"
#include "shared/string_conv.h"

namespace {

using A = BulletMLAttribute;
using C = BulletMLCommand;
using D = BulletMLDocumentName;
using K = BulletMLKeyword;

// Membership of command ids in the element groups the reader treats alike.
class CommandSet {
public:
    constexpr CommandSet(std::initializer_list<C> commands) {
        for (const C c : commands) {
            member_[static_cast<size_t>(idOf(c))] = true;
        }
    }
    constexpr bool contains(int32_t id) const {
        return id >= 0 && id < bulletml_ids::kCommandCount && member_[static_cast<size_t>(id)];
    }

private:
    std::array<bool, bulletml_ids::kCommandCount> member_{};
};

// Elements at whose start the pending carried values move into the new node.
constexpr CommandSet kObjectElements{
    C::bullet,      C::bulletref,      C::enemy,        C::enemyref,
    C::shot,        C::shotref,        C::player,       C::playerref,
    C::object,      C::objectref,      C::selectable,   C::selectableref,
    C::item,        C::itemref,        C::bomb,         C::bombref,
    C::dobject,     C::dobjectref,     C::laserobject,  C::laserobjectref,
    C::laserbullet, C::laserbulletref, C::lasershot,    C::lasershotref,
    C::laserenemy,  C::laserenemyref,  C::optionobject, C::optionobjectref,
    C::party,       C::partyref};

// Node types inside which a direction or speed text goes straight in.
constexpr CommandSet kObjectNodeTypes{C::bullet,    C::enemy,      C::shot,         C::player,
                                      C::object,    C::selectable, C::cursor,       C::item,
                                      C::bomb,      C::dobject,    C::laserobject,  C::laserbullet,
                                      C::lasershot, C::laserenemy, C::optionobject, C::party};

// Elements whose label names a target instead of declaring one.
constexpr CommandSet kTargetNaming{
    C::bulletref,      C::fireref,       C::actionref,      C::presentref,
    C::imgref,         C::enemyref,      C::createref,      C::revengeref,
    C::shotref,        C::playerref,     C::objectref,      C::soundref,
    C::trackref,       C::selectableref, C::cursorref,      C::unselectedref,
    C::selectedref,    C::decidedref,    C::targetrevenge,  C::imgstringref,
    C::itemref,        C::bombref,       C::meshref,        C::changetargetvolume,
    C::damageref,      C::dobjectref,    C::objmeshref,     C::objshapemeshref,
    C::laserobjectref, C::laserimgref,   C::laserbulletref, C::lasershotref,
    C::laserenemyref,  C::laserbombref,  C::circleimgref,   C::ringimgref};

// Elements that carry a "name" (or "n") attribute.
constexpr CommandSet kNamed{
    C::global,   C::eval,    C::evaladd,          C::sysvar,          C::func,          C::dynamic,
    C::callxtal, C::runxtal, C::createobjectxtal, C::textblockstatus, C::checkplaytrack};

// Elements that carry a "name" and a "bigname" (or "n").
constexpr CommandSet kBigNamed{C::setbignum,        C::setbignumspec,      C::getbigfigure,
                               C::getbignumfignum,  C::addbignum,          C::mulbignum,
                               C::copybignum,       C::addbignumbignum,    C::mulbignumbignum,
                               C::addbignumtoscore, C::addbignumtorawscore};

// Elements whose own text is their value, in the order they are tried.
constexpr std::array<C, 8> kSelfValued{C::imgdirection, C::eval,          C::evaladd,
                                       C::sysvar,       C::global,        C::dynamic,
                                       C::setmeshcolor, C::changemeshcolor};

constexpr CommandSet kStringWords{C::imgstring, C::setstring,   C::addstring,
                                  C::printstr,  C::debugstr,    C::debugscreenstr,
                                  C::setupmultiimg};

// The ten carried attributes, in flush order.
constexpr std::array<A, 10> kCarried{A::direction, A::speed, A::cx, A::cy, A::inv,
                                     A::vital,     A::quick, A::x,  A::y,  A::child};

enum class FileRule { None, Image, Track, Mesh, AsWritten };

FileRule fileRuleOf(int32_t type) {
    switch (static_cast<C>(type)) {
        case C::img:
        case C::setupparticle:
        case C::loadsurface:
        case C::setmeshtexture:
        case C::setupspriteparticle:
        case C::laserimg:
        case C::circleimg:
        case C::ringimg:
            return FileRule::Image;
        case C::track:
        case C::trackref:
        case C::preloadtrack:
        case C::soundtrack:
        case C::checkplaytrack:
            return FileRule::Track;
        case C::mesh:
        case C::preloadmesh:
        case C::objmesh:
            return FileRule::Mesh;
        case C::setshader:
        case C::exefile:
        case C::exefileasync:
        case C::preloadimg:
        case C::playsounddirect:
        case C::loadxtal:
        case C::reloadxtal:
            return FileRule::AsWritten;
        default:
            return FileRule::None;
    }
}

bool isNodeElement(int32_t id) {
    return id >= 1 && id <= 1023;
}

// The attribute's value, or the fallback attribute's when it is empty.
const std::wstring& attributeOr(const XMLHandler_ii& handler, std::wstring_view name,
                                std::wstring_view fallback) {
    const std::wstring& value = handler.getAttribute(name);
    return value.empty() ? handler.getAttribute(fallback) : value;
}

// When all given parameters are constants, their values become the node's
// presets 0 to N-1, in order; otherwise the node keeps none.
template <size_t N>
void presetConstantParams(BulletML_Node& node, const std::array<A, N>& ids) {
    std::array<double, N> values{};
    for (size_t i = 0; i < N; ++i) {
        const BulletML_Node_Number* const* number = node.params_.find(idOf(ids[i]));
        if (number == nullptr || (*number)->kind_ != BulletML_Node_Number::kConstant) {
            return;
        }
        values[i] = (*number)->constant_;
    }
    for (size_t i = 0; i < N; ++i) {
        node.setPreset(i, values[i]);
    }
}

// The element of a node as the author wrote it: <name label="...">.
std::string describeElement(const BulletML_Node& node) {
    std::string text = "<" + nameOf(node.type_).text();
    if (!node.label_.text().empty()) {
        text += " label=\"" + toNarrowString(node.label_.text()) + "\"";
    }
    return text + ">";
}

}  // namespace

XMLHandler_ii_BulletML::XMLHandler_ii_BulletML()
    : document_(std::make_unique<BulletML_Node_Manager>()),
      repeatKey_(NameId::intern("repeat")),
      repeatCountKey_(NameId::intern("repeatcount")),
      paramKey_(NameId::intern("param")) {
    document_->ensureRoot();
    currentNode_ = document_->current_;
}

XMLHandler_ii_BulletML::~XMLHandler_ii_BulletML() = default;

void XMLHandler_ii_BulletML::clear() {
    pendingKeyword_.clear();
    textState_.clear();
    pendingText_.clear();
    pendingPosition_.clear();
    clearAttributes();
    document_->reset();
    currentNode_ = document_->current_;
    currentElementId_ = -1;
    paramOverflowNode_ = nullptr;
}

void XMLHandler_ii_BulletML::flushPending(int32_t attributeId) {
    const NameId key = nameOf(attributeId);
    int32_t& state = textState_[key];
    int32_t& keyword = pendingKeyword_[key];
    if (state == 2) {
        setParamFromPending(attributeId, key);
        currentNode_->keywords_[attributeId] = keyword;
    }
    state = 0;
    keyword = bulletml_ids::kNoKeyword;
}

bool XMLHandler_ii_BulletML::storeText(int32_t id, const std::string& text) {
    if (currentElementId_ != id) {
        return false;
    }
    const NameId key = nameOf(id);
    int32_t& state = textState_[key];
    if (state != 1) {
        return false;
    }
    keepText(key, text);
    state = 2;
    return true;
}

void XMLHandler_ii_BulletML::keepText(NameId key, const std::string& text) {
    pendingText_[key] = text;
    pendingPosition_[key] = position();
}

template <class Compile>
auto XMLHandler_ii_BulletML::atPendingText(NameId key, Compile compile) {
    struct Restore {
        XMLHandler_ii_BulletML& handler;
        TextPosition position;
        ~Restore() { handler.setPosition(position); }
    } restore{*this, position()};
    setPosition(pendingPosition_[key]);
    return compile(pendingText_[key]);
}

void XMLHandler_ii_BulletML::setParamFromPending(int32_t id, NameId key) {
    atPendingText(key, [&](const std::string& text) { currentNode_->setParamFromText(id, text); });
}

int32_t XMLHandler_ii_BulletML::elementIdHere(WNameId lowerName) const {
    const int32_t id = findElementId(lowerName);
    if (id == bulletml_ids::kUnknownElement) {
        writeDebugProblem("不明なタグ " + toNarrowString(lowerName.text()) + " (" + location() + ")");
    }
    return id;
}

void XMLHandler_ii_BulletML::setTypeKeyword(int32_t id, std::wstring_view typeText) {
    if (!isKeyword(typeText)) {
        // Read as "none", which most elements take as "no type": say so, as
        // the author surely meant one of the keywords.
        writeDebugProblem("type=\"" + toNarrowString(typeText) + "\" on <" + toNarrowString(elementName()) +
                          "> at " + location() + " is no value keyword; expected one such as \"" +
                          nearestKeyword(typeText) + "\" (read as \"none\")");
    }
    const int32_t keyword = keywordIdOf(typeText);
    pendingKeyword_[nameOf(id)] = keyword;
    currentNode_->keywords_[id] = keyword;
}

void XMLHandler_ii_BulletML::startElement(std::wstring_view name) {
    XMLHandler_ii::startElement(name);
    const int32_t e = elementIdHere(elementHandle());
    if (isNodeElement(e)) {
        BulletML_Node* node = document_->newNode();
        node->line_ = static_cast<uint32_t>(position().line);
        node->column_ = static_cast<uint32_t>(position().column);
    }
    currentElementId_ = e;
    currentNode_ = document_->current_;

    if (isNodeElement(e)) {
        currentNode_->type_ = e;
        if (e == idOf(C::wait) || e == idOf(C::skipwait)) {
            textState(repeatKey_) = 1;
        }
        for (const C selfValued : kSelfValued) {
            if (e == idOf(selfValued)) {
                textState(nameOf(e)) = 1;
            }
        }
    }
    if (e == idOf(D::param)) {
        textState(paramKey_) = 1;
    } else if (e == idOf(D::times)) {
        textState(repeatKey_) = 1;
    } else if (kObjectElements.contains(e)) {
        for (const A carried : kCarried) {
            flushPending(idOf(carried));
        }
    }
    if (e >= bulletml_ids::kFirstAttribute && e <= bulletml_ids::kFirstKeyword) {
        textState(nameOf(e)) = 1;
    }

    // The reader knows these attributes only; any other is a mistake that
    // would otherwise pass without a word.
    static const std::array<WNameId, 6> kKnownAttributes = {
        WNameId::intern(L"type"), WNameId::intern(L"label"), WNameId::intern(L"l"),
        WNameId::intern(L"name"), WNameId::intern(L"n"),     WNameId::intern(L"bigname")};
    for (const auto& [attribute, value] : attributes()) {
        if (std::find(kKnownAttributes.begin(), kKnownAttributes.end(), attribute) ==
            kKnownAttributes.end()) {
            writeDebugProblem("attribute " + toNarrowString(attribute.text()) + " on <" +
                              toNarrowString(elementName()) + "> at " + location() +
                              " is not one the reader knows (type, label, name, bigname); ignored");
        }
    }
    if (const std::wstring& type = getAttribute(L"type"); !type.empty()) {
        setTypeKeyword(e, type);
    }

    if (const std::wstring& label = attributeOr(*this, L"label", L"l"); !label.empty()) {
        const WNameId handle = WNameId::intern(label);
        currentNode_->label_ = handle;
        BulletML_Node* last = document_->nodes().back();
        if (!kTargetNaming.contains(last->type_)) {
            document_->labelCache_[handle] = last;
        }
    }

    if (kNamed.contains(e) || kBigNamed.contains(e)) {
        currentNode_->setName(toNarrowString(attributeOr(*this, L"name", L"n")));
    }
    if (kBigNamed.contains(e)) {
        currentNode_->setBigName(toNarrowString(attributeOr(*this, L"bigname", L"n")));
    }
    clearAttributes();
}

void XMLHandler_ii_BulletML::characters(std::wstring_view text) {
    if (text.empty() || isBlankText(text)) {
        return;
    }
    const std::string t = toNarrowString(text);
    const int32_t direction = idOf(A::direction);
    const int32_t speed = idOf(A::speed);
    storeText(direction, t);
    storeText(speed, t);
    if (kObjectNodeTypes.contains(currentNode_->type_)) {
        flushPending(direction);
        flushPending(speed);
    }

    if (currentElementId_ < bulletml_ids::kFirstAttribute) {
        for (const C selfValued : kSelfValued) {
            const int32_t id = idOf(selfValued);
            if (storeText(id, t)) {
                setParamFromPending(id, nameOf(id));
            }
        }
    } else if (currentElementId_ < bulletml_ids::kFirstKeyword) {
        const auto cur = static_cast<A>(currentElementId_);
        const bool later = cur == A::speed || cur == A::direction || cur == A::file ||
                           cur == A::command || cur == A::string || cur == A::targetfile;
        if (!later && storeText(currentElementId_, t)) {
            currentNode_->setParamFromText(currentElementId_, t);
        }
    }

    const int32_t type = currentNode_->type_;
    if (storeText(idOf(A::file), t)) {
        const FileRule rule = fileRuleOf(type);
        const int32_t fileKeyword = pendingKeyword_[nameOf(idOf(A::file))];
        if (rule != FileRule::None) {
            currentNode_->keywords_[idOf(A::file)] = fileKeyword;
        }
        switch (rule) {
            case FileRule::Image:
                currentNode_->setFile(t + (fileKeyword == idOf(K::bmp) ? ".bmp" : ".dds"));
                break;
            case FileRule::Track:
                currentNode_->setFile(t + ".wav.raw");
                break;
            case FileRule::Mesh:
                currentNode_->setFile(t + ".x");
                break;
            case FileRule::AsWritten:
                currentNode_->setFile(t);
                break;
            case FileRule::None:
                currentNode_->setFile("");
                break;
        }
    } else if (storeText(idOf(A::command), t)) {
        if (type == idOf(C::system) || type == idOf(C::network)) {
            currentNode_->setWord(t);
        }
    } else if (storeText(idOf(A::string), t)) {
        if (kStringWords.contains(type)) {
            currentNode_->setWord(t);
        }
    }

    if (currentElementId_ == idOf(D::param) && textState(paramKey_) == 1) {
        textState(paramKey_) = 2;
        keepText(paramKey_, t);
    } else if ((currentElementId_ == idOf(C::wait) || currentElementId_ == idOf(D::times) ||
                currentElementId_ == idOf(C::skipwait)) &&
               textState(repeatKey_) == 1) {
        keepText(repeatCountKey_, t);
        textState(repeatKey_) = 2;
    }
}

void XMLHandler_ii_BulletML::warnOfImageWithoutSize(const BulletML_Node& node) const {
    // Each reads 0 when absent, and an image 0 wide, 0 high or with alpha 0
    // draws nothing: surely not what the author meant.
    std::string missing;
    for (const auto& [id, word] : {std::pair{A::width, "width"}, std::pair{A::height, "height"},
                                   std::pair{A::alpha, "alpha"}}) {
        if (node.params_.find(idOf(id)) == nullptr) {
            missing += std::string(missing.empty() ? "" : ", ") + word;
        }
    }
    if (!missing.empty()) {
        writeDebugProblem("<img> at " +
                          documentLocation(toNarrowString(documentName()), node.line_, node.column_) +
                          " has no " + missing + " (read as 0): the image draws nothing");
    }
}

void XMLHandler_ii_BulletML::endElement(std::wstring_view name) {
    const int32_t e = elementIdHere(WNameId::intern(lowerElementName(name)));
    currentElementId_ = e;
    const int32_t repeatCount = idOf(A::repeatcount);

    if (isNodeElement(e) || e == idOf(D::times) || e == idOf(D::param)) {
        switch (e) {
            case idOf(C::changespeed):
            case idOf(C::setmeshspeed):
            case idOf(C::changemeshspeed):
                flushPending(idOf(A::speed));
                break;
            case idOf(C::changedirection):
            case idOf(C::rotateimg):
            case idOf(C::setmeshdirection):
            case idOf(C::changemeshdirection):
                flushPending(idOf(A::direction));
                break;
            case idOf(D::times):
                if (textState(repeatKey_) != 2) {
                    break;
                }
                [[fallthrough]];
            case idOf(C::wait):
            case idOf(C::skipwait): {
                setParamFromPending(repeatCount, repeatCountKey_);
                pendingText_[repeatCountKey_].clear();
                textState(repeatKey_) = 0;
                break;
            }
            case idOf(C::img):
                warnOfImageWithoutSize(*currentNode_);
                [[fallthrough]];
            case idOf(C::circleimg):
            case idOf(C::ringimg):
            case idOf(C::laserimg):
                presetConstantParams(*currentNode_,
                                     std::array<A, 10>{A::left, A::right, A::top, A::bottom,
                                                       A::width, A::height, A::alpha, A::red,
                                                       A::green, A::blue});
                break;
            case idOf(C::changecolor):
                presetConstantParams(*currentNode_,
                                     std::array<A, 5>{A::alpha, A::red, A::green, A::blue, A::term});
                break;
            case idOf(C::setcolor):
                presetConstantParams(*currentNode_,
                                     std::array<A, 4>{A::alpha, A::red, A::green, A::blue});
                break;
            case idOf(D::param):
                if (!atPendingText(paramKey_,
                                   [&](const std::string& text) { return currentNode_->addValueFromText(text); }) &&
                    paramOverflowNode_ != currentNode_) {
                    // Once per element: the node keeps its first values.
                    paramOverflowNode_ = currentNode_;
                    writeDebugLine("param: more than " + std::to_string(kMaxNodeValues) +
                                   " values on " + describeElement(*currentNode_) + " in " +
                                   toNarrowString(documentName()) +
                                   "; the first " + std::to_string(kMaxNodeValues) +
                                   " are kept, the rest are ignored");
                }
                break;
            default:
                break;
        }
    }

    if (BulletML_Node_Number* const* count = currentNode_->params_.find(repeatCount)) {
        currentNode_->countValue_ = *count;
    }
    if (isNodeElement(e)) {
        if (document_->current_->parent_ != nullptr) {
            document_->current_ = document_->current_->parent_;
        }
        textState_.clear();
    }
    clearAttributes();
}
