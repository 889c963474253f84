#include "Src/bulletml/xml_handler_gml.h"

#include <array>
#include <limits>
#include <string>
#include <utility>

#include "Src/bulletml/document_services.h"
#include "Src/bulletml/main_thread_tasks.h"
#include "Src/bulletml/xml_manager.h"
#include "shared/string_conv.h"
#include "shared/system_info.h"

namespace {

bool isBlank(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
}

// Runs `apply` on the SystemInfo, on the main thread.
template <class F>
void setSystemInfo(F apply) {
    runOnMainThread([apply = std::move(apply)] {
        if (systemInfo != nullptr) {
            apply(*systemInfo);
        }
    });
}

}  // namespace

int32_t readDecimal(std::wstring_view text) {
    size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
        negative = text[i] == L'-';
        ++i;
    }
    int64_t value = 0;
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        value = value * 10 + (text[i] - L'0');
        if (value > kLimit) {
            value = kLimit;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<int32_t>::max()) {
        value = std::numeric_limits<int32_t>::max();
    }
    return static_cast<int32_t>(value);
}

void XMLHandler_ii_GML::startElement(std::wstring_view name) {
    XMLHandler_ii::startElement(name);
    if (isElement(L"config")) {
        section_ = 1;
    } else if (isElement(L"xbmlconfig")) {
        section_ = 2;
    }
    if (isElement(L"exefile") || isElement(L"xtalfile")) {
        fileElement_ = 1;
    }
}

void XMLHandler_ii_GML::endElement(std::wstring_view name) {
    // The end tag's name becomes the current element name: a text that
    // follows an empty element is read as that element's value. The base
    // stores it lower-cased, which the no-case comparisons do not notice.
    XMLHandler_ii::startElement(name);
    if (isElement(L"config") || isElement(L"xbmlconfig")) {
        section_ = 0;
    }
    if (isElement(L"exefile") || isElement(L"xtalfile")) {
        fileElement_ = 0;
    }
    clearAttributes();
}

void XMLHandler_ii_GML::characters(std::wstring_view text) {
    if (text.empty() || isBlankText(text)) {
        return;
    }
    switch (section_) {
        case 1:
            readConfigKey(text);
            break;
        case 2:
            readGameKey(text);
            break;
        default:
            readTopKey(text);
            break;
    }
}

void XMLHandler_ii_GML::readTopKey(std::wstring_view text) {
    if (isElement(L"title")) {
        setSystemInfo([title = toNarrowString(text)](SystemInfo& info) { info.title_ = title; });
    } else if (isElement(L"version")) {
        setSystemInfo([version = toNarrowString(text)](SystemInfo& info) {
            if (info.scriptVersion_.empty()) {
                info.scriptVersion_ = version;
            }
        });
    }
}

void XMLHandler_ii_GML::readConfigKey(std::wstring_view text) {
    const bool on = equalsNoCaseW(text, L"on");
    const bool off = !on && equalsNoCaseW(text, L"off");
    // An on/off option keeps its value for any other word.
    const auto onOff = [on, off](int32_t SystemInfo::*field) {
        if (on || off) {
            setSystemInfo([field, value = on ? 1 : 0](SystemInfo& info) {
                if (info.showDialog_ == 0) {
                    info.*field = value;
                }
            });
        }
    };
    const auto number = [value = readDecimal(text)](int32_t SystemInfo::*field) {
        setSystemInfo([field, value](SystemInfo& info) {
            if (info.showDialog_ == 0) {
                info.*field = value;
            }
        });
    };

    if (isElement(L"dialog")) {
        if (on || off) {
            setSystemInfo([value = on ? 1 : 0](SystemInfo& info) { info.showDialog_ = value; });
        }
    } else if (isElement(L"width")) {
        number(&SystemInfo::windowWidth_);
    } else if (isElement(L"height")) {
        number(&SystemInfo::windowHeight_);
    } else if (isElement(L"bpp")) {
        number(&SystemInfo::bitsPerPixel_);
    } else if (isElement(L"vsync")) {
        onOff(&SystemInfo::vsync_);
    } else if (isElement(L"scroll")) {
        const bool horizontal = equalsNoCaseW(text, L"horizontal");
        if (horizontal || equalsNoCaseW(text, L"vertical")) {
            setSystemInfo([value = horizontal ? 0 : 1](SystemInfo& info) {
                if (info.showDialog_ == 0) {
                    info.scrollVertical_ = value;
                }
            });
        }
    }
}

void XMLHandler_ii_GML::readGameKey(std::wstring_view text) {
    const bool on = equalsNoCaseW(text, L"on");
    const bool off = !on && equalsNoCaseW(text, L"off");

    struct OnOffKey {
        const wchar_t* key;
        int32_t SystemInfo::*field;
    };
    static constexpr std::array<OnOffKey, 15> kOnOffKeys{{
        {L"collisiondisplay", &SystemInfo::collisionDisplay_},
        {L"debugdisplay", &SystemInfo::debugDisplay_},
        {L"replayenable", &SystemInfo::replayEnable_},
        {L"screenchange", &SystemInfo::screenChange_},
        {L"imgarchive", &SystemInfo::imgArchive_},
        {L"soundarchive", &SystemInfo::soundArchive_},
        {L"nogameover", &SystemInfo::noGameOver_},
        {L"nodamage", &SystemInfo::noDamage_},
        {L"flagdebug", &SystemInfo::flagDebug_},
        {L"drawbg", &SystemInfo::drawBg_},
        {L"force60fps", &SystemInfo::force60fps_},
        {L"forcenopractice", &SystemInfo::forceNoPractice_},
        {L"nocollection", &SystemInfo::noCollection_},
        {L"dontwaitframe", &SystemInfo::dontWaitFrame_},
        {L"shareddatamgr", &SystemInfo::sharedDataEnabled_},
    }};

    if (isElement(L"exefile")) {
        if (fileElement_ == 1) {
            // The queues are locked; no need to go through the main thread.
            loadXML(std::wstring(text));
        }
        return;
    }
    if (isElement(L"xtalfile")) {
        if (fileElement_ == 1) {
            runOnMainThread([name = toNarrowString(text)] {
                if (scriptFileLoader != nullptr) {
                    scriptFileLoader->load(name);
                }
            });
        }
        return;
    }
    if (isElement(L"systype")) {
        static constexpr std::array<const wchar_t*, 6> kTypes{L"prendo",  L"vellis", L"tamsid",
                                                              L"kestrin", L"ulvo",   L"marovin"};
        int32_t type = 0;
        for (size_t i = 0; i < kTypes.size(); ++i) {
            if (equalsNoCaseW(text, kTypes[i])) {
                type = static_cast<int32_t>(i) + 1;
                break;
            }
        }
        setSystemInfo([type](SystemInfo& info) { info.sysType_ = type; });
        return;
    }
    // replay and waitframe read the whole text, however long (the narrow
    // conversion is not cut to a fixed buffer).
    if (isElement(L"replay")) {
        setSystemInfo([value = readDecimal(text)](SystemInfo& info) { info.replaySlot_ = value; });
        return;
    }
    if (isElement(L"waitframe")) {
        setSystemInfo([value = readDecimal(text)](SystemInfo& info) { info.waitFrame_ = value; });
        return;
    }
    if (isElement(L"allstage")) {
        // "off" never clears it.
        if (on) {
            setSystemInfo([](SystemInfo& info) { info.allStage_ = 1; });
        }
        return;
    }
    for (const OnOffKey& key : kOnOffKeys) {
        if (isElement(key.key)) {
            if (on || off) {
                setSystemInfo([field = key.field, value = on ? 1 : 0](SystemInfo& info) {
                    info.*field = value;
                });
            }
            return;
        }
    }
    // Other keys are ignored.
}
