#pragma once
// XMLHandler_ii_BulletML: builds the node tree of a bullet-pattern document
// (root element `exbulletml`) from the XML reader's events.
//
// The dialect carries values as the text of child elements. Every element
// whose id is a command (1..243) becomes a node under the node whose element
// is open; attribute elements (1025..1089) put a parameter on the enclosing
// node; "param" appends a value and "times" gives a repeat count. Only four
// XML attributes are read: "type", "label" (or "l"), "name" (or "n") and
// "bigname" (or "n").
//
// How a value reaches its node:
//   - attribute elements other than speed, direction, file, command, string
//     and targetfile: at once, when their text arrives;
//   - speed and direction: when the enclosing command ends, when an object
//     element starts (they move into the new object), or at once inside an
//     object node;
//   - imgdirection, eval, evaladd, sysvar, global and dynamic: their own
//     text, under their own id, at once;
//   - repeat counts (wait, skipwait, times) and param values: when their
//     element ends.
//
// The reader keeps its document across parses: each document read adds to
// the same tree until clear(). Pending texts and keywords survive the end of
// a document too, so a "file" keyword stays in force for later file elements
// without "type", and an empty param repeats the last param text.
//
// Failure: an unknown element writes "不明なタグ <name> (<document>, line L,
// column C)" at its start and end tags and is otherwise ignored; a "type"
// that is no keyword is reported with where it is and the nearest keyword,
// and read as "none"; a value text that does not compile (leading or
// trailing blanks included) stops the program (BulletML_Node_Number), naming
// where the text is.
//
// Thread rule: used by one parse at a time, on the thread that parses.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "Src/bulletml/bulletml_node_manager.h"
#include "Src/bulletml/xml_handler.h"

class BulletML_Node;

class XMLHandler_ii_BulletML : public XMLHandler_ii {
public:
    XMLHandler_ii_BulletML();
    ~XMLHandler_ii_BulletML() override;

    BulletML_Node_Manager* getResult() override { return document_.get(); }
    void startElement(std::wstring_view name) override;
    void endElement(std::wstring_view name) override;
    void characters(std::wstring_view text) override;
    // Forgets the working state and resets the document to an empty root.
    void clear() override;

    // Records the value keyword of a "type" attribute for the element or
    // attribute id: pending for its value, and on the current node.
    virtual void setTypeKeyword(int32_t id, std::wstring_view typeText);

    int32_t currentElementId() const { return currentElementId_; }

private:
    // One warning line when an <img> lacks its width, height or alpha.
    void warnOfImageWithoutSize(const BulletML_Node& node) const;
    // The element id of a name; an unknown one is reported with where it is.
    int32_t elementIdHere(WNameId lowerName) const;
    // Moves a received speed/direction-like text into the current node.
    void flushPending(int32_t attributeId);
    // Takes the text for `id` when that element is open and waits for it.
    bool storeText(int32_t id, const std::string& text);
    int32_t& textState(NameId key) { return textState_[key]; }
    // Keeps `text` as the pending text of `key`, with where it was written.
    void keepText(NameId key, const std::string& text);
    // Runs `compile` (which reads the pending text of `key`) with the
    // handler's position at where that text was written, so that a message
    // of the expression compiler points at the text, not at the end tag.
    template <class Compile>
    auto atPendingText(NameId key, Compile compile);
    // The node's parameter `id` from the pending text of `key`.
    void setParamFromPending(int32_t id, NameId key);

    std::unique_ptr<BulletML_Node_Manager> document_;
    BulletML_Node* currentNode_ = nullptr;
    std::unordered_map<NameId, int32_t> pendingKeyword_;  // absent reads 0
    std::unordered_map<NameId, int32_t> textState_;       // 0 none, 1 expected, 2 received
    std::unordered_map<NameId, std::string> pendingText_;
    std::unordered_map<NameId, TextPosition> pendingPosition_;
    int32_t currentElementId_ = -1;
    // The node whose surplus "param" values were last reported (once each).
    const BulletML_Node* paramOverflowNode_ = nullptr;

    // Keys of the working maps that are no element name of their own.
    NameId repeatKey_;
    NameId repeatCountKey_;
    NameId paramKey_;
};
