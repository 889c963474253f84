/*
 * Turns a SaveImage into a flat list of 32-bit words and back, and packs such words into masked,
 * run-length coded bytes and back. Saving runs saveImageToWords, then packSaveWords; loading runs
 * unpackSaveFile, then saveImageFromWords. The two record functions share no field table, so they
 * must visit the fields in the same order. Both loading functions report failure through a bool
 * and a reason, and check sizes before they allocate or read what depends on them.
 */
#include "Src/progress/save_format.h"

namespace {

// Sequential writer and checked reader of record words.
class WordWriter {
public:
    explicit WordWriter(std::vector<uint32_t>& out) : out_(out) {}
    void put(int32_t v) { out_.push_back(static_cast<uint32_t>(v)); }
    template <size_t N>
    void put(const std::array<int32_t, N>& values) {
        for (const int32_t v : values) {
            put(v);
        }
    }

private:
    std::vector<uint32_t>& out_;
};

// Reads do no bounds check of their own. Reading past the end would also make left() wrap to a
// huge value, so the size test has to come before a block of reads.
class WordReader {
public:
    explicit WordReader(std::span<const uint32_t> words) : words_(words) {}
    size_t left() const { return words_.size() - at_; }
    // Callers check left() for the whole block first.
    int32_t get() { return static_cast<int32_t>(words_[at_++]); }
    template <size_t N>
    void get(std::array<int32_t, N>& values) {
        for (int32_t& v : values) {
            v = get();
        }
    }

private:
    std::span<const uint32_t> words_;
    size_t at_ = 0;
};

constexpr size_t kHeaderWords = 7;  // up to and including N
// Words that follow the flag list: 11050 - 7 = 11043. A field added to or removed from the record
// must change kSaveRecordWordsWithoutFlags too, or the reader's single size check no longer covers
// its reads.
constexpr size_t kBodyWords = kSaveRecordWordsWithoutFlags - kHeaderWords;

}  // namespace

std::vector<uint32_t> saveImageToWords(const SaveImage& image) {
    std::vector<uint32_t> words;
    words.reserve(kSaveRecordWordsWithoutFlags + 3 * image.flags.size());
    WordWriter w(words);
    w.put(image.saveDate);
    w.put(image.saveTime);
    w.put(image.playSeconds);
    w.put(image.chapter);
    w.put(image.location);
    w.put(image.dateCount);
    // The count precedes the flags because the reader needs it to find where the fixed tables
    // begin.
    w.put(static_cast<int32_t>(image.flags.size()));
    for (const SaveFlag& flag : image.flags) {
        w.put(flag.chapter);
        w.put(flag.no);
        w.put(flag.value);
    }
    w.put(image.difficulty);
    // The cast keeps the bit pattern: 4000000000 is put as -294967296 and the reader's cast back
    // to unsigned restores it.
    w.put(static_cast<int32_t>(image.money));
    w.put(image.exp);
    w.put(image.level);
    w.put(image.available);
    for (const auto& kinds : image.magic) {
        for (const auto& ids : kinds) {
            w.put(ids);
        }
    }
    w.put(image.items);
    for (const auto& a : image.actionSlots) {
        for (const auto& b : a) {
            w.put(b);
        }
    }
    for (const auto& c : image.accessoryAvailable) {
        w.put(c);
    }
    for (const auto& c : image.accessoryWords) {
        w.put(c);
    }
    for (const auto& c : image.love) {
        w.put(c);
    }
    w.put(image.lover);
    w.put(image.characterExp);
    return words;
}

bool saveImageFromWords(std::span<const uint32_t> words, SaveImage& image, std::string& reason) {
    WordReader r(words);
    if (r.left() < kHeaderWords) {
        reason = "record shorter than its header";
        return false;
    }
    image.saveDate = r.get();
    image.saveTime = r.get();
    image.playSeconds = r.get();
    image.chapter = r.get();
    image.location = r.get();
    image.dateCount = r.get();
    const int32_t n = r.get();
    // This one test covers every read below and bounds the resize. The negative case goes first,
    // since the cast would turn it into a huge count, and the 64-bit product cannot wrap. On
    // failure the image already holds the new header fields but keeps its old flags and tables.
    if (n < 0 || uint64_t(n) * 3 + kBodyWords > r.left()) {
        reason = "flag count beyond the data";
        return false;
    }
    image.flags.resize(static_cast<size_t>(n));
    for (SaveFlag& flag : image.flags) {
        flag.chapter = r.get();
        flag.no = r.get();
        flag.value = r.get();
    }
    image.difficulty = r.get();
    image.money = static_cast<uint32_t>(r.get());
    image.exp = r.get();
    image.level = r.get();
    r.get(image.available);
    for (auto& kinds : image.magic) {
        for (auto& ids : kinds) {
            r.get(ids);
        }
    }
    r.get(image.items);
    for (auto& a : image.actionSlots) {
        for (auto& b : a) {
            r.get(b);
        }
    }
    for (auto& c : image.accessoryAvailable) {
        r.get(c);
    }
    for (auto& c : image.accessoryWords) {
        r.get(c);
    }
    for (auto& c : image.love) {
        r.get(c);
    }
    r.get(image.lover);
    r.get(image.characterExp);
    return true;
}

std::vector<uint8_t> packSaveWords(std::span<const uint32_t> words) {
    std::vector<uint8_t> out;
    // No words give no bytes, not even a length header, and unpackSaveFile rejects such an empty
    // file.
    if (words.empty()) {
        return out;
    }
    const uint32_t length = static_cast<uint32_t>(words.size() * 4);
    out.reserve(4 + 5 * words.size());
    for (int i = 0; i < 4; ++i) {
        // Eight bytes of data, 00 00 00 08, are stored as 5A C3 96 34.
        out.push_back(static_cast<uint8_t>(length >> (24 - 8 * i)) ^ kSaveLengthMask[i]);
    }
    size_t i = 0;
    while (i < words.size()) {
        const uint32_t word = words[i];
        size_t run = 1;
        // The count must fit one byte, so 300 equal words become a run of 255 and a run of 45.
        while (run < 255 && i + run < words.size() && words[i + run] == word) {
            ++run;
        }
        out.push_back(static_cast<uint8_t>(run) ^ kSaveCountMask);
        for (int b = 0; b < 4; ++b) {
            out.push_back(static_cast<uint8_t>(word >> (8 * b)));
        }
        i += run;
    }
    return out;
}

bool unpackSaveFile(std::span<const uint8_t> file, std::vector<uint32_t>& words, std::string& reason) {
    // Cleared before the checks, so words is empty after any failure.
    words.clear();
    if (file.size() < 4) {
        reason = "shorter than its length header";
        return false;
    }
    if (file.size() > kSaveMaxPackedBytes) {
        reason = "larger than any save";
        return false;
    }
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        length = (length << 8) | static_cast<uint8_t>(file[i] ^ kSaveLengthMask[i]);
    }
    if (length % 4 != 0) {
        reason = "length not a multiple of 4";
        return false;
    }
    if (length > kSaveMaxUnpackedBytes) {
        reason = "length beyond 8 MiB";
        return false;
    }
    // Whole records only: a cut last one is ignored.
    const size_t records = (file.size() - 4) / 5;
    // A first pass only adds up the counts, so that both limits are tested before anything is
    // allocated. A count of 0 adds nothing here and writes nothing below.
    uint64_t total = 0;
    for (size_t r = 0; r < records; ++r) {
        total += static_cast<uint8_t>(file[4 + 5 * r] ^ kSaveCountMask);
    }
    if (total * 4 > kSaveMaxUnpackedBytes) {
        reason = "runs unpack beyond 8 MiB";
        return false;
    }
    if (length > total * 4) {
        reason = "length beyond the unpacked data";
        return false;
    }
    const size_t wanted = length / 4;
    words.reserve(wanted);
    // The length is known to lie within the total, so this loop always reaches wanted words; runs
    // left after that are ignored.
    for (size_t r = 0; r < records && words.size() < wanted; ++r) {
        const uint8_t* record = file.data() + 4 + 5 * r;
        const size_t count = static_cast<uint8_t>(record[0] ^ kSaveCountMask);
        const uint32_t word = uint32_t{record[1]} | uint32_t{record[2]} << 8 | uint32_t{record[3]} << 16 |
                              uint32_t{record[4]} << 24;
        // The last run used may be cut: with 3 words wanted and runs of 2 and 5, it writes 2 and
        // then 1.
        words.insert(words.end(), std::min(count, wanted - words.size()), word);
    }
    return true;
}
