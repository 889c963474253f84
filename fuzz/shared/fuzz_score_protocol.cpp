// The score-server codec's decoders on any bytes: framing for either reader,
// record lists, own ranks and the update information. No read past the span,
// no allocation beyond the caps, and what a decoder accepts re-encodes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <span>

#include "shared/online/score_protocol.h"

namespace sp = score_protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    for (sp::Reader reader : {sp::Reader::Server, sp::Reader::Client}) {
        const sp::Frame f = sp::parseFrame(bytes, reader);
        if (f.status == sp::FrameStatus::Complete) {
            if (f.size > size || f.size < sp::kHeaderBytes ||
                f.payload.size() != f.size - sp::kHeaderBytes) {
                std::abort();
            }
            if (f.header.type() == sp::kData &&
                f.payload.size() > sp::maxPayload(reader, f.header.subtype())) {
                std::abort();
            }
        }
    }
    const auto records = sp::decodeRecordList(bytes);
    if (records.size() > sp::kMaxListRecords || records.size() * ScoreRecord::kPackedBytes > size) {
        std::abort();
    }
    if (!records.empty()) {
        const sp::Bytes again = sp::encodeRecords(records);
        if (!std::equal(again.begin(), again.end(), bytes.begin())) {
            std::abort();
        }
    }
    if (const auto ranks = sp::decodeOwnRanks(bytes)) {
        const sp::Bytes again = sp::encodeOwnRanks(*ranks);
        if (!std::equal(again.begin(), again.end(), bytes.begin())) {
            std::abort();
        }
    }
    if (const auto info = sp::decodeUpdateInfo(bytes)) {
        if (info->host.size() > sp::kUpdateTextBytes || sp::decodeUpdateInfo(sp::encodeUpdateInfo(*info)) != info) {
            std::abort();
        }
    }
    return 0;
}
