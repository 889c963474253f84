#pragma once
// CHC_Mem_ii: static canonical prefix code over the 256 byte values, one code
// per buffer, stored at the head of the stream.
//
// Stream layout (every integer unsigned 32-bit little-endian):
//
//   offset 0     N, the decoded length in bytes
//   offset 4     256 code lengths, by place; never decreasing
//   offset 1028  256 symbols: the byte value of each place (a permutation)
//   offset 2052  code words: the codes of the N bytes in input order, packed
//                without gaps from bit 31 of each word down to bit 0
//
// A place is a byte value's rank when the values are ordered by count, most
// frequent first. Codes are canonical: the places of length n, in place
// order, take consecutive codes from first(n), where first(1) = 0 and
// first(n + 1) = (first(n) + count(n)) * 2. Lengths run from 1 to 31 bits.
//
// An archive entry stores exactly encode()'s result: the header, the
// complete words (length() bytes) and one more word, the partly filled last
// word or, when the codes end on a word boundary, a zero word.
//
// decode() trusts nothing: lengths must be non-decreasing, within 1..31 and
// form a complete code, the symbols a permutation, N must fit the code bits
// present, and the stream must be used up exactly: the N-th code ends inside
// the last stored word, whose remaining bits are zero, with no word left
// over; and the decoded bytes must count non-increasing along the places, as
// the places are defined. The format has no checksum, so this is how damage
// shows; damage that keeps all of it cannot be seen. A broken
// stream gives false and an error text before any byte is output.
//
// Thread rule: one object per thread; the static decodeInto() needs none.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class CHC_Mem_ii {
public:
    static constexpr size_t kHeaderSize = 2052;
    static constexpr uint32_t kMaxCodeLength = 31;

    CHC_Mem_ii() = default;
    virtual ~CHC_Mem_ii() = default;
    CHC_Mem_ii(const CHC_Mem_ii&) = delete;
    CHC_Mem_ii& operator=(const CHC_Mem_ii&) = delete;

    // Encodes `input` (at most 2^31 - 1 bytes) and returns the stream as an
    // archive entry stores it: kHeaderSize + length() + 4 bytes. Valid until
    // the next call.
    std::span<const uint8_t> encode(std::span<const uint8_t> input);

    // Decodes a whole stream. On success output() holds the N decoded bytes
    // and length() is N; on failure output() is empty, length() is 0 and
    // error() says why.
    bool decode(std::span<const uint8_t> stream);

    // decode() into a caller's buffer, without a work object.
    static bool decodeInto(std::span<const uint8_t> stream, std::vector<uint8_t>& out,
                           std::string* error = nullptr);

    std::span<const uint8_t> output() const { return buffer_; }
    // After encode(): bytes of complete code words; after decode(): N.
    int32_t length() const { return length_; }
    const std::string& error() const { return error_; }

private:
    int32_t length_ = 0;
    std::vector<uint8_t> buffer_;
    std::string error_;
};

namespace chc {

// The code lengths of the 256 places for place-ordered, non-increasing
// counts, by the in-place minimum-redundancy method (Moffat and Katajainen),
// run from the high end of the array. May exceed kMaxCodeLength for extreme
// count distributions; encode() then flattens the counts.
void codeLengthsFromCounts(const uint64_t (&countsByPlace)[256], uint32_t (&lengths)[256]);

}  // namespace chc
