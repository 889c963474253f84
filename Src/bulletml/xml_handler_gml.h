#pragma once
// XMLHandler_ii_GML: reads the game-configuration document (root `gml`).
//
// Option elements carry their value as text. `config` groups the screen
// options (all but "dialog" apply only while the settings dialog is off at
// the moment the key is read), `xbmlconfig` the game and debug options and
// the documents and scripts to load; "title" and "version" stand outside.
// Element names and value words compare without regard to case. Unknown
// keys, words that are neither "on" nor "off" and texts that are no number
// change nothing or read 0, without a message.
//
// Effects: settings are written to `systemInfo`; "exefile" queues a document
// for the next scene (XMLManagerManager::loadXML); "xtalfile" asks the script
// manager to load a script. Settings and scripts belong to the main thread:
// read on a loader thread, those effects are posted to it
// (main_thread_tasks.h) and run there in document order.
//
// Thread rule: used by one parse at a time, on the thread that parses.

#include <cstdint>
#include <string_view>

#include "Src/bulletml/xml_handler.h"

class XMLHandler_ii_GML : public XMLHandler_ii {
public:
    XMLHandler_ii_GML() = default;

    void startElement(std::wstring_view name) override;
    void endElement(std::wstring_view name) override;
    void characters(std::wstring_view text) override;

    // The key handlers of the three sections: outside any section, inside
    // `config`, inside `xbmlconfig`.
    virtual void readTopKey(std::wstring_view text);
    virtual void readConfigKey(std::wstring_view text);
    virtual void readGameKey(std::wstring_view text);

    int32_t section() const { return section_; }

private:
    int32_t section_ = 0;      // 0 outside, 1 config, 2 xbmlconfig
    int32_t fileElement_ = 0;  // 1 while exefile or xtalfile is open
};

// Decimal integer as the C runtime's strtol reads it (leading blanks, an
// optional sign, digits; 0 when there are none), clamped to 32 bits.
int32_t readDecimal(std::wstring_view text);
