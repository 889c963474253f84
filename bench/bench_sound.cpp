// The sound hot paths: decoding Ogg Vorbis (the music and voices) and mixing
// the playing buffers in the audio callback.
//
// Goals: decoding at least 50x real time on one core ("realtime" counter);
// mixing 10 ms of output (441 frames) from 32 playing buffers in at most
// 0.3 ms.

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Src/sound_input/arc_ogg_decoder.h"
#include "platform/audio/audio_device.h"
#include "tools/sound_synth.h"

namespace {

const std::vector<uint8_t>& musicOgg() {
    static const std::vector<uint8_t> bytes = *sound_synth::toOgg(sound_synth::musicLoop(10.0));
    return bytes;
}

void BM_OggDecode(benchmark::State& state) {
    const std::vector<uint8_t>& ogg = musicOgg();
    std::vector<uint8_t> block(17640);  // one 100 ms block of the primary format
    double seconds = 0.0;
    for (auto _ : state) {
        ArcOggDecoder decoder;
        WaveFormat format;
        if (FAILED(decoder.openMemory(ogg, &format))) {
            state.SkipWithError("the Ogg stream does not open");
            return;
        }
        uint32_t got = 0;
        uint64_t bytes = 0;
        do {
            decoder.read(block.data(), static_cast<uint32_t>(block.size()), &got);
            bytes += got;
        } while (got != 0);
        seconds += static_cast<double>(bytes) / format.avgBytesPerSec;
        benchmark::DoNotOptimize(block.data());
    }
    // Seconds of audio per second of CPU time.
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OggDecode)->Unit(benchmark::kMillisecond);

void BM_Mix32Buffers(benchmark::State& state) {
    using namespace platform::audio;
    auto device = AudioDevice::createPull();
    std::vector<std::unique_ptr<SoundBuffer>> buffers;
    for (int i = 0; i < 32; ++i) {
        WaveFormat f;
        if (i % 2 == 1) {  // half of them mono at 22,050 Hz, converted
            f.channels = 1;
            f.samplesPerSec = 22050;
            f.blockAlign = 2;
            f.avgBytesPerSec = 44100;
        }
        std::unique_ptr<SoundBuffer> buffer;
        device->createBuffer(f, f.avgBytesPerSec * 2, &buffer);
        void* p1;
        void* p2;
        uint32_t n1, n2;
        buffer->lock(0, buffer->size(), &p1, &n1, &p2, &n2);
        auto* s = static_cast<int16_t*>(p1);
        for (uint32_t k = 0; k < n1 / 2; ++k) {
            s[k] = static_cast<int16_t>((k * 37u + static_cast<uint32_t>(i) * 101u) % 2000u) - 1000;
        }
        buffer->unlock(p1, n1, p2, n2);
        buffer->setVolume(-600 - i * 10);
        buffer->play(true);
        buffers.push_back(std::move(buffer));
    }
    std::vector<int16_t> out(441 * 2);
    for (auto _ : state) {
        device->mix(out.data(), 441);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Mix32Buffers)->Unit(benchmark::kMicrosecond);

}  // namespace
