// The sprite pass: 50,000 sprites over 8 images, 10 layers and 4 blend
// kinds. The CPU case runs the per-frame work (colour and size steps, the
// bucket pass, corners and buffer writes) against an in-memory quad stream;
// the GL case draws the same frame on the real device. Decoding speeds of
// the image formats are reported as bytes per second. A 200-character text
// image is laid out and revealed at once, and typed one character a frame.
//
// The round shapes: 2,000 circles and 2,000 rings of 32 segments, moving and
// changing colour, bucketed, built and written each frame (CPU only).
//
// Counters per frame: draws, non-empty buckets, buffer restarts and heap
// allocations (0 in a steady frame).

#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "Src/render/d3d_object.h"
#include "Src/render/texture.h"
#include "Src/sprites/round_sprite_manager.h"
#include "Src/sprites/sprite_manager.h"
#include "Src/sprites/text_texture.h"
#include "platform/gfx/image_file.h"
#include "platform/gfx/png_file.h"
#include "platform/ui/window.h"
#include "shared/system_info.h"
#include "bench/frame_allocations.h"
#include "tests/sprites/falling_particles.h"
#include "tests/support/allocation_counter.h"
#include "tools/texture_gen.h"

namespace {

constexpr int kSprites = 50000;
constexpr int kImages = 8;
constexpr int kLayers = 10;
constexpr int kKinds[] = {1, 2, 4, 7};

// Writes into memory and counts what a device would be asked.
class CountingQuadStream final : public QuadStream {
public:
    CountingQuadStream() : vertices_(static_cast<size_t>(kCapacity) * 4) {}
    HRESULT create() override { return S_OK; }
    void release() override {}
    void bind() override {}
    HRESULT lock(uint32_t firstQuad, uint32_t, uint32_t flags, SpriteVertex** out) override {
        restarts += (flags & platform::gfx::lock::kDiscard) != 0 ? 1 : 0;
        *out = vertices_.data() + static_cast<size_t>(firstQuad) * 4;
        return S_OK;
    }
    HRESULT unlock() override { return S_OK; }
    HRESULT drawQuads(uint32_t, uint32_t) override {
        ++draws;
        return S_OK;
    }
    HRESULT setTextureAndState(const Texture&, int32_t, int32_t) override { return S_OK; }
    void setCulling(bool) override {}

    long draws = 0;
    long restarts = 0;

private:
    std::vector<SpriteVertex> vertices_;
};

std::shared_ptr<Texture> sizedTexture() {
    auto t = std::make_shared<Texture>();
    t->create(256, 256, platform::gfx::Format::A8R8G8B8);
    return t;
}

// The scene: sprites spread over the screen, a quarter of them rotating,
// every eighth fading.
void populate(SpriteManagerManager& manager, bool withTextures) {
    SpriteAllocator::instance().prefill(pool_sizes::kSpritePrefill);
    std::vector<SpriteManagerManager::Ptr> batches;
    for (int i = 0; i < kImages; ++i) {
        auto batch = manager.createUnnamed();
        batch->setTexture(withTextures ? textureManager->createWaveTexture(64, 64, 0)
                                       : sizedTexture());
        batches.push_back(batch);
    }
    for (int i = 0; i < kSprites; ++i) {
        Sprite* s = batches[static_cast<size_t>(i % kImages)]->createSprite(16, 16, 0, 0, 1, 1);
        s->setScreenX(static_cast<float>((i * 37) % 1000));
        s->setScreenY(static_cast<float>((i * 53) % 560));
        s->setLayer(static_cast<uint8_t>(((i / kImages) % kLayers) * 10));
        s->setImgState(static_cast<uint8_t>(kKinds[(i / (kImages * kLayers)) % 4]));
        if (i % 4 == 0) {
            s->setGeometry(0x618);
            s->setAngle(static_cast<float>(i % 360));
        }
        if (i % 8 == 0) {
            s->changeColor(128, 255, 255, 255, 1000000);
        }
    }
}

// What the owning objects and the pass do each frame.
void runFrame(SpriteManagerManager& manager) {
    manager.resetQuadOffset();
    for (const auto& [id, batch] : manager.resources()) {
        for (Sprite* s : batch->sprites()) {
            s->setScreenX(s->x() + 0.25f);
            s->stepSize();
            s->updateColor();
        }
    }
    manager.update();
    manager.drawLayersLow();
    manager.drawLayersHigh();
}

int nonEmptyBuckets(const SpriteManagerManager& manager) {
    int n = 0;
    for (const auto& [id, batch] : manager.resources()) {
        for (int layer = 0; layer < SpriteManager::kLayers; ++layer) {
            for (const int kind : kKinds) {
                n += batch->count(layer, kind) > 0 ? 1 : 0;
            }
        }
    }
    return n;
}

void BM_SpritePassCpu(benchmark::State& state) {
    auto owned = std::make_unique<CountingQuadStream>();
    CountingQuadStream& stream = *owned;
    SpriteManagerManager manager(std::move(owned));
    populate(manager, false);
    // The buckets grow to their size, and the pool's ready list (one sprite
    // built ahead per layer drawn) to its cap, before the steady frames.
    for (int i = 0; i < 4; ++i) {
        runFrame(manager);
    }
    stream.draws = 0;
    stream.restarts = 0;
    const double allocations = runFramesCountingAllocations(state, [&] { runFrame(manager); });
    const auto frames = static_cast<double>(state.iterations());
    state.counters["draws_per_frame"] = static_cast<double>(stream.draws) / frames;
    state.counters["restarts_per_frame"] = static_cast<double>(stream.restarts) / frames;
    state.counters["nonempty_buckets"] = nonEmptyBuckets(manager);
    state.counters["allocations_per_frame"] = allocations;
    state.counters["sprites"] = manager.totalSpriteCount();
    manager.clear();
}
BENCHMARK(BM_SpritePassCpu)->Unit(benchmark::kMillisecond);

// 10,000 screen particles falling through their box: each step 100 reach
// the floor and 100 are emitted at the top; drift, retirement and packing.
void BM_ScreenParticles(benchmark::State& state) {
    FallingParticles scene;
    auto frame = [&scene] { scene.step(); };
    for (int i = 0; i < 100; ++i) {
        frame();
    }
    state.counters["allocations_per_frame"] = runFramesCountingAllocations(state, frame);
    state.counters["particles"] = scene.particles.packedCount();
}
BENCHMARK(BM_ScreenParticles)->Unit(benchmark::kMicrosecond);

// The same frame through the device (llvmpipe headless), scene and present
// included.
constexpr int kRoundShapes = 2000;
constexpr int kRoundSegments = 32;

// Circles and rings on 10 layers and blend kinds 1 to 4; each frame they
// move, step their colours (a tenth of them in a rim sweep) and are drawn.
void BM_RoundShapesCpu(benchmark::State& state) {
    CountingQuadStream stream;
    SpriteCircleManagerManager circles;
    SpriteRingManagerManager rings;
    circles.defaultBatch()->setTexture(sizedTexture());
    rings.defaultBatch()->setTexture(sizedTexture());
    std::vector<RoundSprite*> shapes;
    for (int i = 0; i < kRoundShapes; ++i) {
        SpriteCircle* c =
            circles.defaultBatch()->createShape(kRoundSegments, 24.0f, 0.f, 0.f, 1.f, 1.f);
        SpriteRing* r =
            rings.defaultBatch()->createShape(kRoundSegments, 30.0f, 20.0f, 0.f, 0.f, 1.f, 1.f);
        for (RoundSprite* shape : {static_cast<RoundSprite*>(c), static_cast<RoundSprite*>(r)}) {
            shape->setVisible(1);
            shape->setLayer((i % kLayers) * 10);
            shape->setImgState(static_cast<uint8_t>(1 + i % 4));
            shape->setScreenX(static_cast<float>((i * 37) % 1000));
            shape->setScreenY(static_cast<float>((i * 53) % 560));
            shapes.push_back(shape);
        }
        if (i % 10 == 0) {
            c->changeColorCircle(255, 255, 80, 40, 1000000, 2, 0, 1);
        }
    }
    const auto frame = [&] {
        stream.resetOffset();
        for (RoundSprite* shape : shapes) {
            shape->setScreenX(shape->cx_ + 0.25f);
            shape->stepSize();
            shape->updateColor();
        }
        circles.update();
        rings.update();
        for (int layer = 0; layer < SpriteCircleManager::kLayers; ++layer) {
            circles.drawLayer(layer, stream);
            rings.drawLayer(layer, stream);
        }
    };
    for (int i = 0; i < 4; ++i) {
        frame();
    }
    stream.draws = 0;
    stream.restarts = 0;
    const double allocations = runFramesCountingAllocations(state, frame);
    const auto frames = static_cast<double>(state.iterations());
    state.counters["draws_per_frame"] = static_cast<double>(stream.draws) / frames;
    state.counters["restarts_per_frame"] = static_cast<double>(stream.restarts) / frames;
    state.counters["allocations_per_frame"] = allocations;
    state.counters["quads_per_frame"] = 2.0 * kRoundShapes * kRoundSegments;
    for (RoundSprite* shape : shapes) {
        shape->setVanish(1);
    }
    circles.update();
    rings.update();
}
BENCHMARK(BM_RoundShapesCpu)->Unit(benchmark::kMillisecond);

void BM_SpritePassGl(benchmark::State& state) {
    SystemInfo info;
    SystemInfo* previousInfo = systemInfo;
    systemInfo = &info;
    if (!platform::ui::createMainWindow("bench_sprites", {0, 0, 1024, 576}, false)) {
        state.SkipWithError("no window");
        return;
    }
    auto d3d = std::make_unique<D3DObject>();
    d3dObject = d3d.get();
    if (FAILED(d3d->initDirect3D()) || FAILED(d3d->createDevice(false, false))) {
        state.SkipWithError("no device");
        d3dObject = nullptr;
        return;
    }
    TextureManager textures;
    textureManager = &textures;
    {
        SpriteManagerManager manager;
        populate(manager, true);
        for (auto _ : state) {
            d3d->device()->beginScene();
            runFrame(manager);
            d3d->device()->endScene();
            d3d->device()->present();
        }
        manager.clear();
    }
    textures.clear();
    textureManager = nullptr;
    d3d.reset();
    d3dObject = nullptr;
    systemInfo = previousInfo;
}
BENCHMARK(BM_SpritePassGl)->Unit(benchmark::kMillisecond)->Iterations(20);

// For a text benchmark's lifetime: the device, the game font and a
// 1024 × 256 text image in a 16-point font; `ready` is false (and the
// benchmark skipped) when the window or the device is missing.
class TextBench {
public:
    explicit TextBench(benchmark::State& state) : previousInfo_(systemInfo) {
        systemInfo = &info_;
        std::ifstream in(MAROVIN_GAME_FONT, std::ios::binary);
        registerTextFont({std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
        if (!platform::ui::createMainWindow("bench_sprites", {0, 0, 1024, 576}, false)) {
            state.SkipWithError("no window");
            return;
        }
        d3d_ = std::make_unique<D3DObject>();
        d3dObject = d3d_.get();
        if (FAILED(d3d_->initDirect3D()) || FAILED(d3d_->createDevice(false, false))) {
            state.SkipWithError("no device");
            return;
        }
        text.create(1024, 256, platform::gfx::Format::A8R8G8B8);
        text.setTextSize(1000, 256);
        text.setFont(16, 0);
        ready = true;
    }
    ~TextBench() {
        text.release();
        d3d_.reset();
        d3dObject = nullptr;
        systemInfo = previousInfo_;
    }
    TextBench(const TextBench&) = delete;
    TextBench& operator=(const TextBench&) = delete;

    TextTexture text;
    bool ready = false;

private:
    SystemInfo info_;
    SystemInfo* previousInfo_;
    std::unique_ptr<D3DObject> d3d_;
};

// 200 characters of dialogue (kana, kanji, punctuation) in lines of 20.
std::string dialogue() {
    std::string text;
    for (int line = 0; line < 10; ++line) {
        text += "吾輩は猫である。名前はまだ無い。どこで生**";
    }
    return text;
}

// Layout, clear and every glyph drawn in one refresh (one lock).
void BM_TextLayoutAndReveal(benchmark::State& state) {
    TextBench bench(state);
    if (!bench.ready) {
        return;
    }
    const std::string words = dialogue();
    for (auto _ : state) {
        bench.text.setText(words);
        bench.text.advanceText();
    }
    state.counters["characters"] = static_cast<double>(bench.text.cells().size());
}
BENCHMARK(BM_TextLayoutAndReveal)->Unit(benchmark::kMicrosecond);

// One typewriter frame: one glyph drawn and the image uploaded; heap
// allocations per frame are counted (0 once the glyph buffer has grown).
void BM_TextTypewriterFrame(benchmark::State& state) {
    TextBench bench(state);
    if (!bench.ready) {
        return;
    }
    TextTexture& text = bench.text;
    text.setInterval(1);
    const std::string words = dialogue();
    text.setText(words);
    text.advanceText();
    const long before = test_support::heapAllocationCount();
    int64_t frames = 0;
    for (auto _ : state) {
        if (text.remaining() == 0) {
            state.PauseTiming();
            text.setText(words);
            state.ResumeTiming();
        }
        text.advanceText();
        ++frames;
    }
    state.counters["allocations"] =
        static_cast<double>(test_support::heapAllocationCount() - before) /
        static_cast<double>(frames);
}
BENCHMARK(BM_TextTypewriterFrame)->Unit(benchmark::kMicrosecond);

void decodeBench(benchmark::State& state, const std::vector<uint8_t>& file) {
    for (auto _ : state) {
        platform::gfx::DecodedImage image;
        benchmark::DoNotOptimize(platform::gfx::decodeImage(file.data(), file.size(), image));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(file.size()));
}

// A 256 × 256 picture with gradients and alpha, as the encoders take it.
texture_gen::Image benchImage() {
    texture_gen::Image image{256, 256, std::vector<uint32_t>(256 * 256)};
    for (uint32_t i = 0; i < image.argb.size(); ++i) {
        const uint32_t x = i % 256, y = i / 256;
        image.argb[i] = (x ^ y) << 24 | x << 16 | y << 8 | ((x * y) & 0xFF);
    }
    return image;
}

void BM_DecodeDdsDxt5Mips(benchmark::State& state) {
    decodeBench(state, texture_gen::ddsFile({texture_gen::mipChain(benchImage())},
                                            texture_gen::DdsFormat::Dxt5));
}
BENCHMARK(BM_DecodeDdsDxt5Mips);

void BM_DecodeDdsDxt1Mips(benchmark::State& state) {
    decodeBench(state, texture_gen::ddsFile({texture_gen::mipChain(benchImage())},
                                            texture_gen::DdsFormat::Dxt1));
}
BENCHMARK(BM_DecodeDdsDxt1Mips);

void BM_DecodeBmp32(benchmark::State& state) {
    decodeBench(state, texture_gen::bmp32(benchImage()));
}
BENCHMARK(BM_DecodeBmp32);

void BM_DecodePng(benchmark::State& state) {
    const texture_gen::Image image = benchImage();
    const std::string path =
        (std::filesystem::temp_directory_path() / "bench_sprites_decode.png").string();
    std::string error;
    if (!platform::gfx::writePng(path, image.width, image.height, image.argb, true, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    decodeBench(state, file);
}
BENCHMARK(BM_DecodePng);

}  // namespace
