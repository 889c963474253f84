/*
 * Turns line-based text sources into the binary files for effects, models and textures, and prints
 * a summary of effect and model files. Each compiler reads its source through Lines, which also
 * puts the line number into error messages. Effects and models are packed as raw records, wrapped
 * by buildFile with a header and name tables, and then passed through the runtime's own loading
 * check. Textures are drawn from a formula and stored as DDS. The folder functions at the end
 * apply these compilers to whole directories and stop at the first error.
 */
#include "tools/m3r_compiler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/effects/effect_runtime.h"
#include "platform/os/file_system.h"
#include "tools/texture_gen.h"

namespace m3r_tool {

namespace fx = platform::effects;

namespace {

// The names a file refers to, one list for each kind. Records hold an index into a list instead of
// the name itself.
struct Lists {
    std::vector<std::string> entries[fx::kNameListCount];

    // Returns the index of the name and appends it when it is new, so a name used by several
    // emitters is stored once. Nothing is ever removed or reordered, which keeps indices already
    // handed out valid.
    uint32_t indexOf(fx::NameList list, const std::string& name) {
        auto& names = entries[static_cast<int>(list)];
        const auto found = std::find(names.begin(), names.end(), name);
        if (found != names.end()) {
            return static_cast<uint32_t>(found - names.begin());
        }
        names.push_back(name);
        return static_cast<uint32_t>(names.size() - 1);
    }
};

// What the settings other than the plain numbers take, for the message of
// one written with the wrong values; null for a name that is no setting.
const char* formOfSetting(const std::string& key) {
    static const std::pair<const char*, const char*> kForms[] = {
        {"texture", "one texture name"},
        {"texture2", "one texture name"},
        {"model", "one model name"},
        {"child", "one effect name"},
        {"blend", "add or alpha"},
        {"billboard", "no value"},
        {"stretch", "no value"},
        {"capacity", "a count"},
        {"burst", "a count and an interval"},
        {"colour", "two colours"},
        {"direction", "three numbers"},
        {"position", "three numbers"},
        {"acceleration", "three numbers"},
        {"end", "a frame count"},
        {"emitter", "no value"},
    };
    for (const auto& [name, form] : kForms) {
        if (key == name) {
            return form;
        }
    }
    return nullptr;
}

// Copies with memcpy, so the offset need not be aligned. The four bytes must already exist in the
// vector.
void putU32(Bytes& bytes, size_t at, uint32_t value) { std::memcpy(&bytes[at], &value, 4); }

// Header, name tables and names around `body`.
Bytes buildFile(fx::FileKind kind, const Lists& lists, const Bytes& body) {
    Bytes file(fx::kHeaderSize + body.size(), 0);
    std::memcpy(file.data(), fx::kMagic, sizeof(fx::kMagic));
    putU32(file, fx::field::kKind, static_cast<uint32_t>(kind));
    file[8] = fx::kVersion;
    std::copy(body.begin(), body.end(), file.begin() + fx::kHeaderSize);
    // Pads the body with zeros so that the tables of 32-bit entries start at a multiple of 4.
    while (file.size() % 4 != 0) {
        file.push_back(0);
    }
    const size_t tableBase = file.size();
    // Both arrays are indexed by list number and so must keep the order of fx::NameList, as must
    // the labels in describe.
    constexpr size_t kCounts[] = {fx::field::kTextureCount, fx::field::kModelCount,
                                  fx::field::kTexture2Count, fx::field::kChildCount};
    constexpr size_t kTables[] = {fx::field::kTextureTable, fx::field::kModelTable,
                                  fx::field::kTexture2Table, fx::field::kChildTable};
    size_t tableBytes = 0;
    for (const auto& names : lists.entries) {
        tableBytes += 4 * names.size();
    }
    // Space for all the tables is reserved before any name is appended. Three names in total take
    // 12 bytes, and the names start right after them.
    const size_t nameBase = tableBase + tableBytes;
    file.resize(nameBase, 0);
    size_t table = tableBase;
    for (int list = 0; list < fx::kNameListCount; ++list) {
        const auto& names = lists.entries[list];
        putU32(file, kCounts[list], static_cast<uint32_t>(names.size()));
        // Table positions count from the table base and name positions from the name base, while
        // the two bases themselves are stored as offsets from the start of the file.
        putU32(file, kTables[list], static_cast<uint32_t>(table - tableBase));
        for (const std::string& name : names) {
            // Has to come before the name's bytes are pushed, as the current file size is where
            // the name will start. If the first name is "ab", it takes 4 bytes and a 2-byte
            // terminator, so the next entry holds 6.
            putU32(file, table, static_cast<uint32_t>(file.size() - nameBase));
            table += 4;
            for (const char c : name) {
                // Each char becomes a 16-bit unit, low byte first, which for ASCII names is
                // UTF-16LE.
                file.push_back(static_cast<uint8_t>(c));
                file.push_back(0);
            }
            file.push_back(0);
            file.push_back(0);
        }
    }
    putU32(file, fx::field::kNameBase, static_cast<uint32_t>(nameBase));
    putU32(file, fx::field::kTableBase, static_cast<uint32_t>(tableBase));
    putU32(file, fx::field::kExtent, static_cast<uint32_t>(file.size()));
    return file;
}

// Appends the record exactly as it lies in memory, so its struct layout is the file layout. Use it
// only for trivially copyable types without pointers.
template <class Record>
void append(Bytes& bytes, const Record& record) {
    const auto* p = reinterpret_cast<const uint8_t*>(&record);
    bytes.insert(bytes.end(), p, p + sizeof(Record));
}

// Reads a source line by line, words split on blanks, comments dropped.
class Lines {
public:
    explicit Lines(const std::string& source) : in_(source) {}
    // Gives the words of the next line that has any. Blank and comment-only lines are skipped but
    // still counted, so reported line numbers match the source file. False means the source has
    // ended.
    bool next(std::vector<std::string>& words) {
        std::string line;
        while (std::getline(in_, line)) {
            ++number_;
            // Without a '#', find gives npos and substr keeps the whole line.
            line = line.substr(0, line.find('#'));
            std::istringstream split(line);
            words.clear();
            for (std::string w; split >> w;) {
                words.push_back(w);
            }
            if (!words.empty()) {
                return true;
            }
        }
        return false;
    }
    // Always returns false, so a compiler can set the message and give up in one statement. The
    // number is that of the line read last.
    bool fail(std::string& error, const std::string& text) const {
        error = "line " + std::to_string(number_) + ": " + text;
        return false;
    }

private:
    std::istringstream in_;
    int number_ = 0;
};

// The whole word must be a finite number: "12x", "inf" and "nan" are refused. The output is
// written even on failure, so callers must look at the result first.
bool toFloat(const std::string& word, float& out) {
    char* end = nullptr;
    out = std::strtof(word.c_str(), &end);
    return end != word.c_str() && *end == '\0' && std::isfinite(out);
}

// Takes hexadecimal AARRGGBB, for example 80FF0000 for half-transparent red. The fixed length of 8
// makes the alpha digits mandatory and keeps the value within 32 bits.
bool toColour(const std::string& word, uint32_t& out) {
    char* end = nullptr;
    const unsigned long value = std::strtoul(word.c_str(), &end, 16);
    out = static_cast<uint32_t>(value);
    return word.size() == 8 && *end == '\0';
}

// The float settings of an emitter: name and the fields it fills.
struct FloatSetting {
    const char* name;
    size_t count;
    // Pointers to members let one table serve all of these settings. Only the first `count`
    // entries are filled; the rest are null and must not be used.
    float fx::EmitterDesc::*fields[3];
};

// words[0] is the setting's name, hence count + 1 words. When a later number is bad, the earlier
// ones have already been stored in `out`.
bool readFloats(const std::vector<std::string>& words, size_t count, float* out) {
    if (words.size() != count + 1) {
        return false;
    }
    for (size_t i = 0; i < count; ++i) {
        if (!toFloat(words[i + 1], out[i])) {
            return false;
        }
    }
    return true;
}

// Every field not named here starts at zero. The name indices need kNone because 0 is the index of
// a real name.
fx::EmitterDesc defaultEmitter() {
    fx::EmitterDesc d{};
    d.texture = d.model = d.child = fx::kNone;
    d.capacity = 64;
    d.lifeMin = d.lifeMax = 30.0f;
    d.direction[1] = 1.0f;
    d.sizeStart = d.sizeEnd = 2.0f;
    d.colourStart = d.colourEnd = 0xFFFFFFFFu;
    return d;
}

bool readFile(const std::filesystem::path& path, std::string& out, std::string& error) {
    platform::os::FileError fileError;
    const auto bytes = platform::os::readFile(path.string(), platform::os::kDefaultMaxFileBytes, &fileError);
    if (!bytes) {
        error = fileError.reason;
        return false;
    }
    out.assign(bytes->begin(), bytes->end());
    return true;
}

bool writeFile(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

// Collects emitters and names line by line, then settles the second-list texture indices, packs
// everything and checks the result. Settings apply to the emitter opened last.
bool compileEffect(const std::string& source, Bytes& out, std::string& error) {
    Lines lines(source);
    Lists lists;
    std::vector<fx::EmitterDesc> emitters;
    std::vector<std::string> w;
    fx::EffectBodyHeader body{fx::kEffectBodyMagic, 0, 0, 1};
    // Texture indices of the second list are fixed once the first is complete.
    std::vector<std::pair<size_t, std::string>> secondTextures;
    const FloatSetting floats[] = {
        {"start", 1, {&fx::EmitterDesc::start}},
        {"duration", 1, {&fx::EmitterDesc::duration}},
        {"rate", 1, {&fx::EmitterDesc::rate}},
        {"life", 2, {&fx::EmitterDesc::lifeMin, &fx::EmitterDesc::lifeMax}},
        {"speed", 2, {&fx::EmitterDesc::speedMin, &fx::EmitterDesc::speedMax}},
        {"spread", 1, {&fx::EmitterDesc::spread}},
        {"radius", 1, {&fx::EmitterDesc::radius}},
        {"drag", 1, {&fx::EmitterDesc::drag}},
        {"size", 2, {&fx::EmitterDesc::sizeStart, &fx::EmitterDesc::sizeEnd}},
        {"rotation", 2, {&fx::EmitterDesc::rotationMin, &fx::EmitterDesc::rotationMax}},
        {"spin", 2, {&fx::EmitterDesc::spinMin, &fx::EmitterDesc::spinMax}},
        {"orbit", 2, {&fx::EmitterDesc::orbitRadius, &fx::EmitterDesc::orbitSpeed}},
    };
    while (lines.next(w)) {
        const std::string& key = w[0];
        // Accepted before or inside an emitter, as it belongs to the whole effect. Fractions are
        // cut off, and a later 'end' replaces an earlier one.
        if (key == "end" && w.size() == 2) {
            float frames = 0;
            if (!toFloat(w[1], frames) || frames < 0) {
                return lines.fail(error, "end wants a frame count");
            }
            body.endFrame = static_cast<uint32_t>(frames);
            continue;
        }
        // Ahead of the first emitter this only enters the name in the second list, which lets a
        // source fix the order of that list. Inside an emitter the same word selects the emitter's
        // texture.
        if (key == "texture2" && w.size() == 2 && emitters.empty()) {
            lists.indexOf(fx::NameList::Textures2, w[1]);
            continue;
        }
        if (key == "emitter" && w.size() == 1) {
            emitters.push_back(defaultEmitter());
            continue;
        }
        if (emitters.empty()) {
            return lines.fail(error, "'" + key + "' outside an emitter");
        }
        // Fetched anew for each line, because adding an emitter can move the vector's contents.
        fx::EmitterDesc& d = emitters.back();
        bool ok = true;
        if (key == "texture" && w.size() == 2) {
            d.texture = lists.indexOf(fx::NameList::Textures, w[1]);
        } else if (key == "texture2" && w.size() == 2) {
            // Kept by emitter index until all lines are read. Being applied last, it wins over a
            // 'texture' line in the same emitter, whichever comes first.
            secondTextures.emplace_back(emitters.size() - 1, w[1]);
        } else if (key == "model" && w.size() == 2) {
            d.model = lists.indexOf(fx::NameList::Models, w[1]);
        } else if (key == "child" && w.size() == 2) {
            d.child = lists.indexOf(fx::NameList::Children, w[1]);
        } else if (key == "blend" && w.size() == 2 && (w[1] == "add" || w[1] == "alpha")) {
            d.flags = w[1] == "add" ? d.flags | fx::emitter_flag::kAdditive
                                    : d.flags & ~fx::emitter_flag::kAdditive;
        } else if (key == "billboard" && w.size() == 1) {
            d.flags |= fx::emitter_flag::kBillboard;
        } else if (key == "stretch" && w.size() == 1) {
            d.flags |= fx::emitter_flag::kStretch;
        } else if (key == "capacity" && w.size() == 2) {
            float n = 0;
            // Read as a float and then cut to a whole number, so 64.5 gives 64; anything below 1
            // or above the limit is an error.
            ok = toFloat(w[1], n) && n >= 1 && n <= fx::kMaxParticlesPerEmitter;
            d.capacity = static_cast<uint32_t>(n);
        } else if (key == "burst" && w.size() == 3) {
            float n = 0;
            ok = toFloat(w[1], n) && n >= 0 && toFloat(w[2], d.burstInterval);
            d.burstCount = static_cast<uint32_t>(n);
        } else if (key == "colour" && w.size() == 3) {
            ok = toColour(w[1], d.colourStart) && toColour(w[2], d.colourEnd);
        } else if ((key == "direction" || key == "position" || key == "acceleration") &&
                   w.size() == 4) {
            float* target = key == "direction" ? d.direction
                            : key == "position" ? d.position
                                                : d.acceleration;
            ok = readFloats(w, 3, target);
        } else {
            // Whatever is left is either a plain number setting or an error. Known settings with
            // the wrong number of words also end up here, since the tests above include the word
            // count.
            const auto* setting = std::find_if(std::begin(floats), std::end(floats),
                                               [&key](const FloatSetting& s) { return key == s.name; });
            // Read into a scratch array first, so the emitter changes only when all the values are
            // good. Its size must cover the largest count in the table.
            float values[3] = {};
            ok = setting != std::end(floats) && readFloats(w, setting->count, values);
            for (size_t i = 0; ok && i < setting->count; ++i) {
                d.*(setting->fields[i]) = values[i];
            }
            if (setting == std::end(floats)) {
                // A setting written with the wrong values is not an unknown one.
                if (const char* form = formOfSetting(key)) {
                    return lines.fail(error, "bad values for '" + key + "' (expected " + form + ")");
                }
                return lines.fail(error, "unknown setting '" + key + "'");
            }
        }
        if (!ok) {
            return lines.fail(error, "bad values for '" + key + "'");
        }
    }
    if (emitters.empty()) {
        return lines.fail(error, "no emitter");
    }
    // An emitter's texture index runs through the first list and on into the second. With 3 names
    // in the first list, entry 1 of the second becomes index 4, which is why the first list must
    // be complete by now.
    const auto first = static_cast<uint32_t>(lists.entries[0].size());
    for (const auto& [emitter, name] : secondTextures) {
        emitters[emitter].texture = first + lists.indexOf(fx::NameList::Textures2, name);
    }
    body.emitterCount = static_cast<uint32_t>(emitters.size());
    Bytes payload;
    append(payload, body);
    for (const auto& d : emitters) {
        append(payload, d);
    }
    out = buildFile(fx::FileKind::Effect, lists, payload);
    // What the game checks when it loads the file.
    const bool ok = fx::relocate(out.data(), out.size(), error);
    // On failure `out` still holds the built bytes; compileFolder does not write them.
    if (!ok) {
        error = "the effect does not hold: " + error;
    }
    return ok;
}

// Each 'tri' line adds three complete vertices. There is no index list, so corners shared by
// triangles are stored again each time.
bool compileModel(const std::string& source, Bytes& out, std::string& error) {
    Lines lines(source);
    std::vector<fx::ModelVertex> vertices;
    std::vector<std::string> w;
    while (lines.next(w)) {
        if (w[0] != "tri" || w.size() != 16) {
            return lines.fail(error, "a model line is 'tri' and three vertices of x y z u v");
        }
        for (int v = 0; v < 3; ++v) {
            fx::ModelVertex vertex{};
            // Maps the position of a word to a vertex field. For v = 2 and f = 3 the word is 1 +
            // 10 + 3 = 14, the u of the third vertex.
            float* fields[] = {&vertex.x, &vertex.y, &vertex.z, &vertex.u, &vertex.v};
            for (int f = 0; f < 5; ++f) {
                if (!toFloat(w[1 + v * 5 + f], *fields[f])) {
                    return lines.fail(error, "bad number '" + w[1 + v * 5 + f] + "'");
                }
            }
            vertices.push_back(vertex);
        }
    }
    Bytes payload;
    append(payload, fx::kModelBodyMagic);
    append(payload, static_cast<uint32_t>(vertices.size()));
    for (const auto& v : vertices) {
        append(payload, v);
    }
    // A model refers to no other files, so it gets empty lists and all its name counts are 0.
    out = buildFile(fx::FileKind::Model, Lists{}, payload);
    const bool ok = fx::initializeModel(out.data(), out.size(), error);
    if (!ok) {
        error = "the model does not hold: " + error;
    }
    return ok;
}

// Every setting has a default, so an empty source gives a white 32 × 32 disc. The shape only
// controls alpha; the colour is the same in every pixel.
bool compileTexture(const std::string& source, Bytes& out, std::string& error) {
    Lines lines(source);
    std::vector<std::string> w;
    float size = 32, softness = 1.0f;
    uint32_t colour = 0xFFFFFFFFu;
    std::string shape = "disc";
    while (lines.next(w)) {
        bool ok = w.size() == 2;
        if (ok && w[0] == "size") {
            // The bit test keeps powers of two: 32 & 31 is 0, while 48 & 47 is 32 and is refused.
            ok = toFloat(w[1], size) && size >= 4 && size <= 256 &&
                 (static_cast<int>(size) & (static_cast<int>(size) - 1)) == 0;
        } else if (ok && w[0] == "softness") {
            ok = toFloat(w[1], softness) && softness > 0;
        } else if (ok && w[0] == "colour") {
            ok = toColour(w[1], colour);
        } else if (ok && w[0] == "shape") {
            shape = w[1];
            ok = shape == "disc" || shape == "ring" || shape == "streak" || shape == "star";
        } else {
            ok = false;
        }
        if (!ok) {
            return lines.fail(error, "bad texture setting '" + w[0] + "'");
        }
    }
    texture_gen::Image image;
    image.width = image.height = static_cast<uint32_t>(size);
    const float half = size * 0.5f;
    for (uint32_t y = 0; y < image.height; ++y) {
        for (uint32_t x = 0; x < image.width; ++x) {
            // Measured at pixel centres and scaled so the edges lie at -1 and 1. At size 32 the
            // first column is at -0.96875 and the last at 0.96875, which keeps the shapes
            // symmetric.
            const float dx = (static_cast<float>(x) + 0.5f - half) / half;
            const float dy = (static_cast<float>(y) + 0.5f - half) / half;
            const float r = std::sqrt(dx * dx + dy * dy);
            float a = 0.0f;
            if (shape == "disc") {
                a = 1.0f - r;
            } else if (shape == "ring") {
                // Brightest at radius 0.75, fading to nothing 0.2 to either side, at 0.55 and
                // 0.95.
                a = 1.0f - std::fabs(r - 0.75f) * 5.0f;
            } else if (shape == "streak") {
                // A horizontal band that vanishes at a third of the half height and tapers towards
                // both ends.
                a = (1.0f - std::fabs(dy) * 3.0f) * (1.0f - std::fabs(dx));
            } else {
                // The larger of a narrow vertical and a narrow horizontal spike, dimmed with
                // distance from the centre. Only "star" can get here, as other shapes were refused
                // while reading.
                a = std::max(1.0f - std::fabs(dx) * 6.0f - std::fabs(dy),
                             1.0f - std::fabs(dy) * 6.0f - std::fabs(dx)) * (1.0f - r * 0.5f);
            }
            // Clamped first because pow of a negative base with a fractional exponent gives NaN. A
            // softness of 2 turns 0.5 into 0.25 and thins the edges; values below 1 fill them out.
            a = std::pow(std::clamp(a, 0.0f, 1.0f), softness);
            // Scales the colour's own alpha and rounds to nearest: 0.5 of 0x80 gives 64.
            const auto alpha = static_cast<uint32_t>(a * static_cast<float>(colour >> 24) + 0.5f);
            image.argb.push_back((alpha << 24) | (colour & 0x00FFFFFFu));
        }
    }
    out = texture_gen::ddsFile({{image}}, texture_gen::DdsFormat::Argb32);
    return true;
}

std::optional<std::string> describe(const Bytes& file, std::string& error) {
    std::ostringstream text;
    fx::HeaderView view;
    const bool effect = view.open(file.data(), file.size(), fx::FileKind::Effect, error);
    // Tried as an effect first and then as a model. If neither opens, the caller gets the message
    // of the model attempt.
    if (!effect && !view.open(file.data(), file.size(), fx::FileKind::Model, error)) {
        return std::nullopt;
    }
    text << (effect ? "effect" : "model") << ", " << file.size() << " bytes, "
         << (view.relocated() ? "relocated" : "not relocated") << "\n";
    const size_t fields[] = {fx::field::kTextureCount,  fx::field::kTextureTable,
                             fx::field::kModelCount,    fx::field::kModelTable,
                             fx::field::kTexture2Count, fx::field::kTexture2Table,
                             fx::field::kChildCount,    fx::field::kChildTable,
                             fx::field::kExtent,        fx::field::kNameBase,
                             fx::field::kTableBase};
    for (const size_t at : fields) {
        text << "[" << at << "] " << fx::readU32(file.data() + at) << "\n";
    }
    const char* names[] = {"textures", "models", "textures2", "children"};
    for (int list = 0; list < fx::kNameListCount; ++list) {
        const auto l = static_cast<fx::NameList>(list);
        text << names[list] << ":";
        for (uint32_t i = 0; i < view.count(l); ++i) {
            const std::wstring name = view.name(l, i);
            // Narrows each character to one byte, the reverse of the widening in buildFile.
            text << " " << std::string(name.begin(), name.end());
        }
        text << "\n";
    }
    if (effect) {
        fx::EffectBodyHeader body;
        std::memcpy(&body, file.data() + fx::kHeaderSize, sizeof(body));
        text << "end frame " << body.endFrame << ", " << body.emitterCount << " emitters\n";
    }
    return text.str();
}

namespace {

using Compiler = bool (*)(const std::string&, Bytes&, std::string&);

// Runs each source through the compiler registered for its extension and ignores files with other
// extensions. It stops at the first failure with the path put before the message; outputs written
// earlier remain.
bool compileFolder(const std::string& sourceDir, const std::string& outDir,
                   std::initializer_list<std::tuple<const char*, const char*, Compiler>> kinds,
                   std::string& error) {
    std::error_code ec;
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::directory_iterator(sourceDir, ec)) {
        sources.push_back(entry.path());
    }
    if (ec) {
        error = sourceDir + ": " + ec.message();
        return false;
    }
    // Directory order is unspecified, so sorting makes the order of work, and which error is
    // reported first, repeatable.
    std::sort(sources.begin(), sources.end());
    std::filesystem::create_directories(outDir, ec);
    for (const auto& path : sources) {
        for (const auto& [extension, outExtension, compile] : kinds) {
            if (path.extension() != extension) {
                continue;
            }
            std::string text;
            Bytes bytes;
            if (!readFile(path, text, error) || !compile(text, bytes, error)) {
                error = path.string() + ": " + error;
                return false;
            }
            // Only the last extension is replaced: spark.fx becomes spark, and glow.tex becomes
            // glow.dds.
            const auto target = std::filesystem::path(outDir) / (path.stem().string() + outExtension);
            if (!writeFile(target, bytes)) {
                error = target.string() + ": cannot write";
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool compileEffects(const std::string& sourceDir, const std::string& outDir, std::string& error) {
    return compileFolder(sourceDir, outDir, {{".fx", "", &compileEffect}}, error);
}

bool compileAssets(const std::string& sourceDir, const std::string& outDir, std::string& error) {
    return compileFolder(sourceDir, outDir,
                         {{".mdl", ".m3r", &compileModel}, {".tex", ".dds", &compileTexture}},
                         error);
}

}  // namespace m3r_tool
