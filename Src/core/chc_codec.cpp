#include "Src/core/chc_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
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

// Decodes `total` symbols from the code bytes (payload bytes followed by at
// least 16 zero bytes). Null on success, else why it failed.
const char* decodeCodes(const uint8_t* base, size_t payload, const uint16_t* table, const uint32_t* pairs,
                        const LongCodes& codes, uint8_t* dst, size_t total) {
    // Past this point a refill would only see padding.
    const uint8_t* const refillLimit = base + payload + 8;
    uint64_t bits = 0;
    unsigned count = 0;
    const uint8_t* p = base;
    auto slow = [&](uint8_t& symbol) {
        BitWindow w{bits, count, p};
        const char* problem = decodeLongCode(w, codes, refillLimit, symbol);
        bits = w.bits;
        count = w.count;
        p = w.p;
        return problem;
    };
    size_t i = 0;
    // Four look-ups per refill: four table entries take at most 48 of the
    // 56 bits and give up to eight symbols (both bytes of a pair are always
    // stored, hence the room of eight). The serial chain per look-up is
    // shift, load, shift: the entry's low byte is the shift itself.
    while (i + 8 <= total) {
        if (p > refillLimit) {
            return "codes run past the stream";
        }
        bits |= loadBigEndian64(p) >> count;
        p += (63 - count) >> 3;
        count |= 56;
        for (int k = 0; k < 4; ++k) {
            const uint32_t entry = pairs[bits >> (64 - kTableBits)];
            if ((entry & kPairCountMask) != 0) [[likely]] {
                const unsigned len = entry & 0xFFu;
                const uint16_t both = static_cast<uint16_t>(entry >> 16);
                std::memcpy(dst + i, &both, sizeof both);
                i += (entry >> 8) & 3u;
                bits <<= len;
                count -= len;
            } else if (const char* problem = slow(dst[i])) {
                return problem;
            } else {
                ++i;
            }
        }
    }
    for (; i < total; ++i) {
        if (p > refillLimit) {
            return "codes run past the stream";
        }
        bits |= loadBigEndian64(p) >> count;
        p += (63 - count) >> 3;
        count |= 56;
        const uint16_t entry = table[bits >> (64 - kTableBits)];
        if (entry >= 0x100) {
            const unsigned len = entry >> 8;
            dst[i] = static_cast<uint8_t>(entry);
            bits <<= len;
            count -= len;
        } else if (const char* problem = slow(dst[i])) {
            return problem;
        }
    }
    if (static_cast<uint64_t>(p - base) * 8 - count > static_cast<uint64_t>(payload) * 8) {
        return "codes run past the stream";
    }
    return nullptr;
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
    std::vector<uint8_t> codeBytes(payload + kPadding, 0);
    for (size_t w = 0; w < payload / 4; ++w) {
        const uint8_t* in = head + kHeaderSize + 4 * w;
        uint8_t* outWord = codeBytes.data() + 4 * w;
        outWord[0] = in[3];
        outWord[1] = in[2];
        outWord[2] = in[1];
        outWord[3] = in[0];
    }
    if (payload % 4 != 0) {
        uint8_t tail[4]{};
        std::memcpy(tail, head + kHeaderSize + payload / 4 * 4, payload % 4);
        for (size_t b = 0; b < 4 && payload / 4 * 4 + b < codeBytes.size(); ++b) {
            codeBytes[payload / 4 * 4 + b] = tail[3 - b];
        }
    }

    out.resize(static_cast<size_t>(n));
    LongCodes longCodes{longest, limit, first, start, symbols};
    const char* problem = decodeCodes(codeBytes.data(), payload, table.data(), pairs.data(), longCodes, out.data(),
                                      out.size());
    if (problem != nullptr) {
        out.clear();
        return fail(error, problem);
    }
    return true;
}
