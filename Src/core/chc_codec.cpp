#include "Src/core/chc_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>

#include "shared/byte_order.h"

namespace {

constexpr size_t kLengthTableOffset = 4;
constexpr size_t kSymbolTableOffset = 1028;

// Codes of up to kTableBits bits decode with one table look-up; longer ones
// fall back to the canonical limit search.
constexpr unsigned kTableBits = 12;
constexpr uint32_t kPairCountMask = 3u << 8;

bool fail(std::string* error, const char* text) {
    if (error != nullptr) {
        *error = text;
    }
    return false;
}

// first(n) of the canonical code for lengths 1..32 (index 32 is first(L + 1)
// style overflow room for the limit of the longest length).
void canonicalFirsts(const uint32_t (&lengths)[256], uint64_t (&first)[33], uint32_t (&start)[33]) {
    uint32_t countOf[33]{};
    for (const uint32_t length : lengths) {
        ++countOf[length];
    }
    first[1] = 0;
    for (unsigned n = 1; n < 32; ++n) {
        first[n + 1] = (first[n] + countOf[n]) * 2;
    }
    uint32_t place = 0;
    for (unsigned n = 1; n <= 32; ++n) {
        start[n] = place;
        place += countOf[n];
    }
}

// The canonical search for codes longer than the table.
struct LongCodes {
    unsigned longest;
    const uint64_t (&limit)[33];
    const uint64_t (&first)[33];
    const uint32_t (&start)[33];
    const uint32_t (&symbols)[256];
};

// MSB-first bit window over a byte stream; `count` top bits of `bits` are
// valid and end exactly at byte `p`. Kept in locals by the decoder so the
// hot loop runs in registers.
struct BitWindow {
    uint64_t bits;
    unsigned count;
    const uint8_t* p;
};

uint64_t loadBigEndian64(const uint8_t* p) {
    uint64_t value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (std::endian::native == std::endian::little) {
        value = __builtin_bswap64(value);
    }
    return value;
}

// Tops the window up to 56..63 valid bits.
inline void refill(BitWindow& w) {
    w.bits |= loadBigEndian64(w.p) >> w.count;
    w.p += (63 - w.count) >> 3;
    w.count |= 56;
}

// Decodes one code longer than the table; leaves at least 56 valid bits.
// Null on success, else why it failed.
[[gnu::noinline]] const char* decodeLongCode(BitWindow& w, const LongCodes& codes,
                                             const uint8_t* refillLimit, uint8_t& symbol) {
    if (w.p > refillLimit) {
        return "codes run past the stream";
    }
    refill(w);
    const unsigned longest = codes.longest;
    const uint64_t window = w.bits >> (64 - longest);
    unsigned len = kTableBits + 1;
    while (len < longest && window >= codes.limit[len]) {
        ++len;
    }
    const uint64_t code = window >> (longest - len);
    const uint64_t place = codes.start[len] + code - codes.first[len];
    if (code < codes.first[len] || place > 255) {
        return "code outside the table";
    }
    symbol = static_cast<uint8_t>(codes.symbols[place]);
    w.bits <<= len;
    w.count -= len;
    if (w.p > refillLimit) {
        return "codes run past the stream";
    }
    refill(w);
    return nullptr;
}

// What a decode reads: the code bytes (payload bytes followed by at least
// 16 zero bytes) and the tables.
struct CodeSource {
    const uint8_t* base;
    size_t payload;
    // Past this point a refill would only see padding.
    const uint8_t* refillLimit;
    const uint16_t* table;
    const uint32_t* pairs;
    const LongCodes& codes;
};

// One decoding position: the bit window and the next output byte `i` of
// `dst`. A plain value so the hot loops keep it in registers.
struct Lane {
    uint64_t bits;
    unsigned count;
    const uint8_t* p;
    uint8_t* dst;
    size_t i;

    uint64_t bitPosition(const uint8_t* base) const { return static_cast<uint64_t>(p - base) * 8 - count; }
};

inline void refill(Lane& lane) {
    lane.bits |= loadBigEndian64(lane.p) >> lane.count;
    lane.p += (63 - lane.count) >> 3;
    lane.count |= 56;
}

// Inlined so a lane never has its address taken and stays in registers;
// the long-code work itself is out of line.
[[gnu::always_inline]] inline const char* longCode(const CodeSource& src, Lane& lane) {
    BitWindow w{lane.bits, lane.count, lane.p};
    const char* problem = decodeLongCode(w, src.codes, src.refillLimit, lane.dst[lane.i]);
    lane.bits = w.bits;
    lane.count = w.count;
    lane.p = w.p;
    ++lane.i;
    return problem;
}

// One pair-table look-up: one or two symbols, both bytes stored (the caller
// leaves room for two). Needs 12 valid bits. The serial chain per look-up is
// shift, load, shift: the entry's low byte is the shift itself.
[[gnu::always_inline]] inline const char* pairStep(const CodeSource& src, Lane& lane) {
    const uint32_t entry = src.pairs[lane.bits >> (64 - kTableBits)];
    if ((entry & kPairCountMask) == 0) [[unlikely]] {
        return longCode(src, lane);
    }
    const unsigned len = entry & 0xFFu;
    const uint16_t both = static_cast<uint16_t>(entry >> 16);
    std::memcpy(lane.dst + lane.i, &both, sizeof both);
    lane.i += (entry >> 8) & 3u;
    lane.bits <<= len;
    lane.count -= len;
    return nullptr;
}

// One symbol by the single table, with a checked refill.
[[gnu::always_inline]] inline const char* singleStep(const CodeSource& src, Lane& lane) {
    if (lane.p > src.refillLimit) {
        return "codes run past the stream";
    }
    refill(lane);
    const uint16_t entry = src.table[lane.bits >> (64 - kTableBits)];
    if (entry < 0x100) {
        return longCode(src, lane);
    }
    const unsigned len = entry >> 8;
    lane.dst[lane.i++] = static_cast<uint8_t>(entry);
    lane.bits <<= len;
    lane.count -= len;
    return nullptr;
}

// Pair look-ups, four per refill (four entries take at most 48 of the 56
// bits and give up to eight symbols), while eight bytes of room remain below
// `total` and the refill pointer is at most `pStop`.
inline const char* runPairs(const CodeSource& src, Lane& lane, size_t total, const uint8_t* pStop) {
    while (lane.i + 8 <= total && lane.p <= pStop) {
        refill(lane);
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            if (const char* problem = pairStep(src, lane)) {
                return problem;
            }
        }
    }
    return nullptr;
}

// The stream must be used up exactly: the last code ends at `end` bits inside
// the last stored word (the encoder writes the partly filled word, or a zero
// word when the codes end on a word boundary), and the bits after it are the
// encoder's zero padding. Anything else is damage. Null when exact.
const char* checkEnd(const CodeSource& src, uint64_t end) {
    const uint64_t payloadBits = static_cast<uint64_t>(src.payload) * 8;
    if (end > payloadBits) {
        return "codes run past the stream";
    }
    if (end / 32 + 1 != src.payload / 4) {
        return "code words left over after the decoded length";
    }
    // Padding: the rest of the byte holding `end`, then whole bytes.
    size_t byte = static_cast<size_t>(end / 8);
    if (const unsigned used = static_cast<unsigned>(end % 8); used != 0) {
        if ((src.base[byte] & (0xFFu >> used)) != 0) {
            return "bits left over after the last code";
        }
        ++byte;
    }
    for (; byte < src.payload; ++byte) {
        if (src.base[byte] != 0) {
            return "bits left over after the last code";
        }
    }
    return nullptr;
}

// Decodes from `lane` up to `total` output bytes and checks that the codes
// use the stream up exactly. Null on success, else why it failed.
const char* runToEnd(const CodeSource& src, Lane& lane, size_t total) {
    if (const char* problem = runPairs(src, lane, total, src.refillLimit)) {
        return problem;
    }
    while (lane.i < total) {
        if (const char* problem = singleStep(src, lane)) {
            return problem;
        }
    }
    return checkEnd(src, lane.bitPosition(src.base));
}

// Two-lane decode. One look-up chain is bound by load latency, so a second
// lane decodes the back half of the code bytes at the same time, starting
// at an arbitrary byte. A prefix code resynchronises: once the front lane
// stands on a code boundary the back lane also passed, everything the back
// lane decoded from there on is exact. The front lane stays authoritative;
// false (the caller then decodes serially, for the exact result or error)
// when the lanes do not meet soon after the split, or on any problem.
constexpr size_t kTwoLaneMinimum = size_t{1} << 14;
constexpr int kSyncRecords = 64;

bool decodeTwoLanes(const CodeSource& src, uint8_t* dst, size_t total) {
    const size_t splitByte = src.payload / 2;
    // The back lane decodes at most one symbol per bit, but is useful only
    // for the first `total` symbols of its part.
    const size_t capacity = total + 16;
    std::unique_ptr<uint8_t[]> scratch(new uint8_t[capacity]);
    Lane front{0, 0, src.base, dst, 0};
    Lane back{0, 0, src.base + splitByte, scratch.get(), 0};

    // Code boundaries of the back lane's first look-ups, and its output
    // count at each.
    uint64_t syncBit[kSyncRecords];
    size_t syncIndex[kSyncRecords];
    for (int r = 0; r < kSyncRecords; ++r) {
        if (back.p > src.refillLimit || back.i + 8 > capacity) {
            return false;
        }
        refill(back);
        syncBit[r] = back.bitPosition(src.base);
        syncIndex[r] = back.i;
        if (pairStep(src, back) != nullptr) {
            return false;
        }
    }

    // Both lanes at once. The front lane stops short of the split; the back
    // lane stays within the payload, so its codes so far are all present.
    // The back lane's look-ups end at least 64 bits before the last stored
    // word, so in an intact stream it stops short of the last code and the
    // exact end is found by runToEnd below.
    const uint8_t* const frontStop = src.base + splitByte - 8;
    const uint8_t* const backStop = src.base + src.payload - 16;
    if (splitByte >= 8) {
        while (front.i + 8 <= total && front.p <= frontStop && back.i + 8 <= capacity && back.p <= backStop) {
            refill(front);
            refill(back);
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k) {
                const char* a = pairStep(src, front);
                const char* b = pairStep(src, back);
                if (a != nullptr || b != nullptr) [[unlikely]] {
                    return false;
                }
            }
        }
        if (runPairs(src, front, total, frontStop) != nullptr) {
            return false;
        }
    }

    // The front lane alone, symbol by symbol, to the first back boundary it
    // lands on.
    int r = 0;
    for (;;) {
        const uint64_t at = front.bitPosition(src.base);
        while (r < kSyncRecords && syncBit[r] < at) {
            ++r;
        }
        if (r == kSyncRecords || front.i == total) {
            return false;
        }
        if (syncBit[r] == at) {
            break;
        }
        if (singleStep(src, front) != nullptr) {
            return false;
        }
    }

    // The back lane on to the last symbol; its output from the meeting
    // point is the rest of the decode.
    const size_t from = syncIndex[r];
    const size_t rest = total - front.i;
    if (from + rest > capacity - 16) {
        return false;
    }
    // A back lane already past the last symbol found codes where the stream
    // should end: damage, which the serial decode reports.
    if (back.i >= from + rest || runToEnd(src, back, from + rest) != nullptr) {
        return false;
    }
    std::memcpy(dst + front.i, scratch.get() + from, rest);
    return true;
}

// Decodes `total` symbols. Null on success, else why it failed.
const char* decodeCodes(const CodeSource& src, uint8_t* dst, size_t total) {
    if (total >= kTwoLaneMinimum && decodeTwoLanes(src, dst, total)) {
        return nullptr;
    }
    Lane lane{0, 0, src.base, dst, 0};
    return runToEnd(src, lane, total);
}

// Places are ranks by count, most frequent first: the decoded bytes must
// count non-increasing along the places (ties in any order). Damaged code
// bits that still end exactly usually break this.
bool placesFollowCounts(std::span<const uint8_t> bytes, const uint32_t (&symbols)[256]) {
    uint64_t partial[4][256]{};
    size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        ++partial[0][bytes[i]];
        ++partial[1][bytes[i + 1]];
        ++partial[2][bytes[i + 2]];
        ++partial[3][bytes[i + 3]];
    }
    for (; i < bytes.size(); ++i) {
        ++partial[0][bytes[i]];
    }
    uint64_t previous = UINT64_MAX;
    for (const uint32_t symbol : symbols) {
        const uint64_t count = partial[0][symbol] + partial[1][symbol] + partial[2][symbol] + partial[3][symbol];
        if (count > previous) {
            return false;
        }
        previous = count;
    }
    return true;
}

}  // namespace

namespace chc {

void codeLengthsFromCounts(const uint64_t (&countsByPlace)[256], uint32_t (&lengths)[256]) {
    uint64_t a[256];
    std::copy(std::begin(countsByPlace), std::end(countsByPlace), a);

    // Tree: internal node `next` takes two children, the lighter of the next
    // leaf and the oldest unused internal node (a tie takes the leaf).
    int leaf = 255;
    int root = 255;
    for (int next = 255; next >= 1; --next) {
        for (int child = 0; child < 2; ++child) {
            uint64_t weight;
            if (leaf < 0 || (root > next && a[root] < a[leaf])) {
                weight = a[root];
                a[root] = static_cast<uint64_t>(next);  // parent link
                --root;
            } else {
                weight = a[leaf];
                --leaf;
            }
            a[next] = child == 0 ? weight : a[next] + weight;
        }
    }
    // Depths of the internal nodes; the root is node 1.
    a[1] = 0;
    for (int next = 2; next < 256; ++next) {
        a[next] = a[a[next]] + 1;
    }
    // Depths of the leaves, shallowest first.
    uint64_t available = 1;
    uint64_t depth = 0;
    int out = 0;
    root = 1;
    while (available > 0) {
        uint64_t used = 0;
        while (root < 256 && a[root] == depth) {
            ++used;
            ++root;
        }
        while (available > used) {
            a[out++] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
    }
    for (int k = 0; k < 256; ++k) {
        lengths[k] = static_cast<uint32_t>(a[k]);
    }
}

}  // namespace chc

std::span<const uint8_t> CHC_Mem_ii::encode(std::span<const uint8_t> input) {
    error_.clear();
    // Four histograms break the store-to-load chain on runs of one value.
    uint64_t partial[4][256]{};
    const size_t size = input.size();
    size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++partial[0][input[i]];
        ++partial[1][input[i + 1]];
        ++partial[2][input[i + 2]];
        ++partial[3][input[i + 3]];
    }
    for (; i < size; ++i) {
        ++partial[0][input[i]];
    }
    uint64_t counts[256];
    for (int v = 0; v < 256; ++v) {
        counts[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
    }

    // Places: most frequent first; equal counts by byte value, so a pack is
    // reproducible.
    std::array<uint32_t, 256> symbols{};
    std::iota(symbols.begin(), symbols.end(), 0u);
    std::stable_sort(symbols.begin(), symbols.end(),
                     [&](uint32_t x, uint32_t y) { return counts[x] > counts[y]; });

    uint64_t byPlace[256];
    for (int k = 0; k < 256; ++k) {
        byPlace[k] = counts[symbols[k]];
    }
    uint32_t lengths[256];
    for (;;) {
        chc::codeLengthsFromCounts(byPlace, lengths);
        if (lengths[255] <= kMaxCodeLength) {
            break;
        }
        // Too deep for the stream: flatten the counts (order is kept, a
        // present value stays present) until the longest code fits.
        for (uint64_t& count : byPlace) {
            count = (count + 1) / 2;
        }
    }

    uint64_t first[33];
    uint32_t start[33];
    canonicalFirsts(lengths, first, start);
    uint32_t codeOf[256];
    uint32_t lengthOf[256];
    uint64_t nextCode[33];
    std::copy(std::begin(first), std::end(first), nextCode);
    uint64_t totalBits = 0;
    for (int k = 0; k < 256; ++k) {
        codeOf[symbols[k]] = static_cast<uint32_t>(nextCode[lengths[k]]++);
        lengthOf[symbols[k]] = lengths[k];
        totalBits += counts[symbols[k]] * lengths[k];
    }

    const size_t completeWords = static_cast<size_t>(totalBits / 32);
    buffer_.assign(kHeaderSize + completeWords * 4 + 4, 0);
    uint8_t* out = buffer_.data();
    storeLE32(out, static_cast<uint32_t>(size));
    for (int k = 0; k < 256; ++k) {
        storeLE32(out + kLengthTableOffset + 4 * k, lengths[k]);
        storeLE32(out + kSymbolTableOffset + 4 * k, symbols[k]);
    }

    // Bits collect MSB-first in `acc`; its low `pending` bits are not yet
    // stored (pending < 32 and a code has at most 31 bits, so nothing valid
    // is shifted out).
    uint8_t* word = out + kHeaderSize;
    uint64_t acc = 0;
    unsigned pending = 0;
    for (const uint8_t byte : input) {
        acc = (acc << lengthOf[byte]) | codeOf[byte];
        pending += lengthOf[byte];
        if (pending >= 32) {
            pending -= 32;
            storeLE32(word, static_cast<uint32_t>(acc >> pending));
            word += 4;
        }
    }
    if (pending > 0) {
        storeLE32(word, static_cast<uint32_t>(acc << (32 - pending)));
    }
    length_ = static_cast<int32_t>(completeWords * 4);
    return buffer_;
}

bool CHC_Mem_ii::decode(std::span<const uint8_t> stream) {
    error_.clear();
    if (!decodeInto(stream, buffer_, &error_)) {
        length_ = 0;
        return false;
    }
    length_ = static_cast<int32_t>(buffer_.size());
    return true;
}

bool CHC_Mem_ii::decodeInto(std::span<const uint8_t> stream, std::vector<uint8_t>& out,
                            std::string* error) {
    out.clear();
    if (stream.size() < kHeaderSize) {
        return fail(error, "stream shorter than its header");
    }
    const uint8_t* head = stream.data();
    const int32_t n = static_cast<int32_t>(loadLE32(head));
    if (n < 0) {
        return fail(error, "negative decoded length");
    }

    uint32_t lengths[256];
    uint32_t symbols[256];
    bool seen[256]{};
    uint64_t kraft = 0;  // in units of 2^-31
    for (int k = 0; k < 256; ++k) {
        lengths[k] = loadLE32(head + kLengthTableOffset + 4 * k);
        if (lengths[k] < 1 || lengths[k] > kMaxCodeLength) {
            return fail(error, "code length out of range");
        }
        if (k > 0 && lengths[k] < lengths[k - 1]) {
            return fail(error, "code lengths decrease");
        }
        symbols[k] = loadLE32(head + kSymbolTableOffset + 4 * k);
        if (symbols[k] > 255 || seen[symbols[k]]) {
            return fail(error, "symbol table damaged");
        }
        seen[symbols[k]] = true;
        kraft += uint64_t{1} << (kMaxCodeLength - lengths[k]);
    }
    if (kraft > (uint64_t{1} << kMaxCodeLength)) {
        return fail(error, "start initialization error");
    }
    if (kraft < (uint64_t{1} << kMaxCodeLength)) {
        return fail(error, "incomplete code");
    }

    const size_t payload = stream.size() - kHeaderSize;
    if (payload == 0 || payload % 4 != 0) {
        return fail(error, "code words cut off");
    }
    const uint64_t payloadBits = static_cast<uint64_t>(payload) * 8;
    if (static_cast<uint64_t>(n) * lengths[0] > payloadBits) {
        return fail(error, "decoded length exceeds the code bits");
    }

    const unsigned longest = lengths[255];
    uint64_t first[33];
    uint32_t start[33];
    canonicalFirsts(lengths, first, start);
    // limit[len]: left-aligned to `longest` bits, the first window that is
    // not a code of length len or shorter.
    uint64_t limit[33]{};
    for (unsigned len = 1; len < longest; ++len) {
        limit[len] = first[len + 1] << (longest - len - 1);
    }
    limit[longest] = uint64_t{1} << longest;

    // Fast table: symbol in the low byte, code length above (0 = longer
    // than kTableBits).
    std::array<uint16_t, 1u << kTableBits> table{};
    {
        uint64_t nextCode[33];
        std::copy(std::begin(first), std::end(first), nextCode);
        for (int k = 0; k < 256; ++k) {
            const unsigned len = lengths[k];
            const uint64_t code = nextCode[len]++;
            if (len > kTableBits) {
                continue;
            }
            const uint64_t from = code << (kTableBits - len);
            const uint64_t to = (code + 1) << (kTableBits - len);
            std::fill(table.begin() + static_cast<ptrdiff_t>(from),
                      table.begin() + static_cast<ptrdiff_t>(to),
                      static_cast<uint16_t>(len << 8 | symbols[k]));
        }
    }

    // Pair table: one look-up gives one or two symbols whose codes fit
    // together in kTableBits bits. Entry: total code length in bits 0-7,
    // symbol count in 8-9 (0 = a code longer than the table), first symbol
    // in 16-23, second in 24-31.
    std::vector<uint32_t> pairs(size_t{1} << kTableBits);
    for (uint32_t index = 0; index < pairs.size(); ++index) {
        const uint16_t one = table[index];
        if (one < 0x100) {
            pairs[index] = 0;
            continue;
        }
        const unsigned len1 = one >> 8;
        const uint16_t two = table[(index << len1) & ((1u << kTableBits) - 1)];
        const unsigned len2 = two >> 8;
        if (two >= 0x100 && len1 + len2 <= kTableBits) {
            pairs[index] = (len1 + len2) | 2u << 8 | (one & 0xFFu) << 16 | (two & 0xFFu) << 24;
        } else {
            pairs[index] = len1 | 1u << 8 | (one & 0xFFu) << 16;
        }
    }

    // The code words, each stored big-endian, form one MSB-first byte
    // stream. Zero padding lets the look-ahead read past the last stored
    // word; the codes themselves may not go there (checked per refill and
    // at the end).
    constexpr size_t kPadding = 16;
    // Not value-initialised: every byte but the padding is written below.
    std::unique_ptr<uint8_t[]> codeBytes(new uint8_t[payload + kPadding]);
    std::memset(codeBytes.get() + payload / 4 * 4, 0, payload % 4 + kPadding);
    for (size_t w = 0; w < payload / 4; ++w) {
        const uint8_t* in = head + kHeaderSize + 4 * w;
        uint8_t* outWord = codeBytes.get() + 4 * w;
        outWord[0] = in[3];
        outWord[1] = in[2];
        outWord[2] = in[1];
        outWord[3] = in[0];
    }
    if (payload % 4 != 0) {
        uint8_t tail[4]{};
        std::memcpy(tail, head + kHeaderSize + payload / 4 * 4, payload % 4);
        for (size_t b = 0; b < 4; ++b) {
            codeBytes[payload / 4 * 4 + b] = tail[3 - b];
        }
    }

    out.resize(static_cast<size_t>(n));
    LongCodes longCodes{longest, limit, first, start, symbols};
    const CodeSource source{codeBytes.get(), payload, codeBytes.get() + payload + 8, table.data(), pairs.data(),
                            longCodes};
    const char* problem = decodeCodes(source, out.data(), out.size());
    if (problem == nullptr && !placesFollowCounts(out, symbols)) {
        problem = "decoded bytes do not follow the table's order";
    }
    if (problem != nullptr) {
        out.clear();
        return fail(error, problem);
    }
    return true;
}
