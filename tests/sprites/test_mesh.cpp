// Meshes: motion, box, push, generated shapes, vertex colours, copies, X-file
// loads and the link to the owning object; the buffer-kept variant (the load
// and the copy into managed-pool buffers of the device, the update that
// leaves the vertex arrays alone, failures, a device reset while buffers are
// kept, the release with the mesh); the material colour cleared at once.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Src/objects/game_object.h"
#include "Src/sprites/mesh.h"
#include "platform/gfx/device.h"
#include "tests/bulletml/log_capture.h"
#include "tests/render/global_device_scope.h"
#include "tools/mesh_gen.h"
#include "tools/x_file_writer.h"

namespace {

using vellis_tools::XFileWriter;

struct MeshDeleter {
    void operator()(Mesh* m) const { delete m; }
};
using MeshPtr = std::unique_ptr<Mesh, MeshDeleter>;
MeshPtr makeMesh() { return MeshPtr(new Mesh()); }

TEST(Mesh, VelocityChangeLandsOnItsLastUpdate) {
    struct Case {
        int32_t frames;
        int landsOn;  // 0: never
    };
    const Case cases[] = {{1, 1}, {3, 3}, {5, 5}, {0, 0}, {-2, 0}};
    for (const Case& c : cases) {
        MeshPtr mesh = makeMesh();
        mesh->positionMax_ = {1e9f, 1e9f, 1e9f};
        mesh->changeTarget_ = {4.0f, 0.0f, 0.0f};
        mesh->changeStep_ = {0.5f, 0.0f, 0.0f};
        mesh->changeFrames_ = {c.frames, 0, 0};
        int landed = 0;
        for (int update = 1; update <= 8 && landed == 0; ++update) {
            mesh->update();
            if (mesh->velocity_[0] == 4.0f) {
                landed = update;
            }
        }
        EXPECT_EQ(landed, c.landsOn) << c.frames;
    }
    // The object's timed change counts 0 frames as 1.
    MeshPtr mesh = makeMesh();
    mesh->changeVelocity(2.0f, 0.0f, -2.0f, 0);
    mesh->update();
    EXPECT_EQ(mesh->velocity(0), 2.0f);
    EXPECT_EQ(mesh->velocity(2), -2.0f);
}

TEST(Mesh, LeavingTheBoxVanishesTheMeshOrItsOwner) {
    struct Case {
        float start;
        float velocity;
        uint8_t syncMode;
        bool meshVanishes;
        bool ownerVanishes;
    };
    const Case cases[] = {
        {9.0f, 1.0f, 0, false, false},   // lands exactly on the maximum
        {9.5f, 1.0f, 0, true, false},    // passes it
        {12.0f, -1.0f, 0, false, false}, // outside, moving back in
        {12.0f, 0.0f, 0, false, false},  // outside, standing still
        {9.5f, 1.0f, 2, true, true},     // sync mode 2: the owner goes (and takes its meshes)
    };
    for (const Case& c : cases) {
        GameObject owner;
        MeshPtr mesh = makeMesh();
        owner.setMeshes(mesh.get(), nullptr);
        owner.linkMeshes(c.syncMode);
        mesh->positionMax_[0] = 10.0f;
        mesh->position_[0] = c.start;
        mesh->velocity_[0] = c.velocity;
        mesh->update();
        EXPECT_EQ(mesh->isVanished() != 0, c.meshVanishes) << c.start << " " << int(c.syncMode);
        EXPECT_EQ(owner.isVanished() != 0, c.ownerVanishes) << c.start << " " << int(c.syncMode);
        owner.setMeshes(nullptr, nullptr);
    }
}

TEST(Mesh, AccelerationStopsAtZeroBothWays) {
    struct Case {
        float velocity;
        float acceleration;
        float after1;
        float after2;
    };
    const Case cases[] = {{1.0f, -0.75f, 0.25f, 0.0f}, {-1.0f, 0.75f, -0.25f, 0.0f}};
    for (const Case& c : cases) {
        MeshPtr mesh = makeMesh();
        mesh->velocity_[1] = c.velocity;
        mesh->acceleration_[1] = c.acceleration;
        mesh->update();
        EXPECT_FLOAT_EQ(mesh->velocity_[1], c.after1);
        mesh->update();
        EXPECT_EQ(mesh->velocity_[1], c.after2);
        EXPECT_EQ(mesh->acceleration_[1], 0.0f);
        mesh->update();
        EXPECT_EQ(mesh->velocity_[1], 0.0f);  // stays stopped
    }
}

TEST(Mesh, SpeedPushesTwicePerUpdateAlongTheDirection) {
    struct Case {
        float direction;
        float vxPerUpdate;
        float vzPerUpdate;
    };
    const Case cases[] = {{0.0f, 0.0f, -2.0f}, {90.0f, 2.0f, 0.0f}};
    for (const Case& c : cases) {
        MeshPtr mesh = makeMesh();
        mesh->speed_.set(1.0f);
        mesh->direction_.set(c.direction);
        for (int update = 1; update <= 3; ++update) {
            mesh->update();
            EXPECT_NEAR(mesh->velocity_[0], c.vxPerUpdate * update, 1e-5f) << c.direction;
            EXPECT_NEAR(mesh->velocity_[2], c.vzPerUpdate * update, 1e-5f) << c.direction;
        }
    }
}

TEST(Mesh, GeneratedShapes) {
    MeshPtr mesh = makeMesh();
    mesh->createShape(10.0f, 20.0f, 0, 0, 0);
    ASSERT_EQ(mesh->materialCount(), 1u);
    EXPECT_EQ(mesh->modelVertices().size(), 4u);
    EXPECT_EQ(mesh->indices(), (std::vector<uint16_t>{0, 3, 1, 0, 2, 3}));
    EXPECT_EQ(mesh->range(0), (platform::gfx::AttributeRange{0, 0, 2, 0, 4}));
    EXPECT_EQ(mesh->modelVertices()[3].x, 5.0f);
    EXPECT_EQ(mesh->modelVertices()[3].z, 10.0f);
    EXPECT_EQ(mesh->modelVertices()[0].v0, 1.0f);
    EXPECT_EQ(mesh->material(0).diffuse, (platform::gfx::ColorValue{1, 1, 1, 1}));

    // A grid past 65,535 indices would wrap the 16-bit count: refused.
    LogCapture log;
    mesh->createShape(10.0f, 10.0f, 110, 100, 0);
    EXPECT_EQ(mesh->materialCount(), 0u);
    EXPECT_TRUE(mesh->modelVertices().empty() && mesh->indices().empty());
    EXPECT_NE(log.text().find("shape mesh of 110 x 100 cells"), std::string::npos);
    mesh->createShape(10.0f, 10.0f, 100, 109, 0);  // 65,400 indices fit
    EXPECT_EQ(mesh->indices().size(), 65400u);
}

TEST(Mesh, VertexColoursFromPositions) {
    MeshPtr mesh = makeMesh();
    mesh->createShape(0.0f, 0.0f, 1, 1, 0);
    // x × 123456 truncates to -13261, whose remainder by 255 is -1.
    mesh->position_[0] = -0.107421875f;
    mesh->randomizeVertexColors();
    EXPECT_EQ(mesh->worldVertices()[0].diffuse, 0xFEFEFEFFu);
    EXPECT_EQ(mesh->modelVertices()[0].diffuse, 0xFEFEFEFFu);
    // Coordinates reduced by their periods: (1, 0, 0) in every vertex.
    mesh->position_ = {4.0f, 3.0f, 6.0f};
    mesh->setRandomVertexColorRepeat(3, 3, 3);
    EXPECT_EQ(mesh->worldVertices()[3].diffuse, 0xFF242424u);  // 123456 % 255 = 36
}

TEST(Mesh, CopyKeepsTheTargetsPlaceAndFlags) {
    MeshPtr source = makeMesh();
    source->createShape(4.0f, 4.0f, 2, 2, 0);
    source->setMaterialColor(Mesh::kEmissive, 0, 255, 255, 0, 0);
    source->update();
    source->translate(5.0f, 0.0f, 0.0f);
    MeshPtr target = makeMesh();
    target->position_ = {1.0f, 2.0f, 3.0f};
    target->velocity_ = {0.5f, 0.0f, 0.0f};
    target->effectFlags_ = 0x40;
    target->drawState_ = 7;
    EXPECT_EQ(source->copyTo(*target), 0);
    EXPECT_EQ(target->position_, (Mesh::Vec3{1.0f, 2.0f, 3.0f}));
    EXPECT_EQ(target->velocity_, (Mesh::Vec3{0.5f, 0.0f, 0.0f}));
    EXPECT_EQ(target->effectFlags_, 0x40u);
    EXPECT_EQ(target->drawState_, 7);
    EXPECT_EQ(target->worldVertices(), source->modelVertices());
    EXPECT_EQ(target->indices(), source->indices());
    EXPECT_EQ(target->material(0).emissive, (platform::gfx::ColorValue{1, 0, 0, 1}));
}

// A copy takes the colour the source shows now; a change still running on
// the source is not copied, so the copy keeps that colour while the source
// goes on towards its target.
TEST(Mesh, CopyTakesTheCurrentColourNotARunningChange) {
    MeshPtr source = makeMesh();
    source->createShape(4.0f, 4.0f, 2, 2, 0);
    source->setMaterialColor(Mesh::kDiffuse, 0, 255, 255, 255, 255);
    source->changeMaterialColor(Mesh::kDiffuse, 0, 255, 0, 255, 255, 4);
    source->update();  // red 191.25 of the way to 0
    MeshPtr target = makeMesh();
    ASSERT_EQ(source->copyTo(*target), 0);
    const platform::gfx::ColorValue copied = target->material(0).diffuse;
    EXPECT_FLOAT_EQ(copied.r, 191.25f / 255.0f);
    for (int step = 0; step < 4; ++step) {
        source->update();
        target->update();
    }
    EXPECT_FLOAT_EQ(source->material(0).diffuse.r, 0.0f);
    EXPECT_FLOAT_EQ(target->material(0).diffuse.r, copied.r);
    EXPECT_FLOAT_EQ(target->material(0).diffuse.g, 1.0f);
}

// A model of n one-triangle materials.
XFileWriter materials(int n) {
    XFileWriter w;
    std::vector<double> positions;
    std::vector<double> faces{double(n)};
    std::vector<double> list{double(n), double(n)};
    for (int i = 0; i < n; ++i) {
        positions.insert(positions.end(), {double(i), 0, 0, double(i), 1, 0, double(i) + 1, 0, 0});
        faces.insert(faces.end(), {3, 3.0 * i, 3.0 * i + 1, 3.0 * i + 2});
        list.push_back(i);
    }
    w.open("Mesh").ints({double(3 * n)}).floats(positions).ints(faces);
    w.open("MeshMaterialList").ints(list);
    for (int i = 0; i < n; ++i) {
        w.open("Material").floats({0.5, 0.25, 1, 1, 2, 0, 0, 0, 0, 0, 0}).close();
    }
    w.close().close();
    return w;
}

TEST(Mesh, LoadsTextAndBinaryModelsAlike) {
    const XFileWriter w = materials(2);
    MeshPtr text = makeMesh();
    MeshPtr binary = makeMesh();
    const auto t = w.text();
    const auto b = w.binary(true, true);
    ASSERT_EQ(text->load(t.data(), static_cast<uint32_t>(t.size())), S_OK);
    ASSERT_EQ(binary->load(b.data(), static_cast<uint32_t>(b.size())), S_OK);
    EXPECT_EQ(text->materialCount(), 2u);
    EXPECT_EQ(text->worldVertices(), binary->worldVertices());
    EXPECT_EQ(text->modelVertices()[0].diffuse, 0xFFFFFFFFu);
    EXPECT_EQ(text->lowestIndex(1), 3u);
    // The ambient colour takes the diffuse one.
    EXPECT_EQ(text->material(1).ambient, (platform::gfx::ColorValue{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(text->boundsMax_, (Mesh::Vec3{2.0f, 1.0f, 0.0f}));
}

// The demo models of the "mesh" pack load the same in every form the
// generator writes: text, binary with 32- and 64-bit floats, compressed.
TEST(Mesh, DemoModelsLoadAlikeInEveryForm) {
    struct Model {
        const char* name;
        XFileWriter writer;
        uint32_t vertices;
        uint32_t materials;
    };
    const mesh_gen::Material plain{};
    const Model models[] = {
        {"grid", mesh_gen::gridModel(48, 96, -16, 8, 16, 6, plain), 9 * 17, 1},
        {"box", mesh_gen::boxModel({1.4, 8, 1.4, 1.4, 0, 0}, {plain}), 24, 1},
        {"two materials", mesh_gen::boxModel({3, 3, 3, 1.5, 0, 1}, {plain, plain}), 24, 2},
    };
    for (const Model& m : models) {
        std::vector<MeshPtr> loaded;
        for (const std::vector<uint8_t>& bytes :
             {m.writer.text(), m.writer.text(true), m.writer.binary(), m.writer.binary(true)}) {
            loaded.push_back(makeMesh());
            ASSERT_EQ(loaded.back()->load(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK)
                << m.name;
        }
        for (const MeshPtr& mesh : loaded) {
            EXPECT_EQ(mesh->worldVertices().size(), m.vertices) << m.name;
            EXPECT_EQ(mesh->materialCount(), m.materials) << m.name;
            EXPECT_EQ(mesh->worldVertices(), loaded[0]->worldVertices()) << m.name;
            EXPECT_EQ(mesh->indices(), loaded[0]->indices()) << m.name;
        }
    }
    // A box stands on y = 0 around the y axis; the grid lies on y = 0.
    MeshPtr pillar = makeMesh();
    const std::vector<uint8_t> bytes = models[1].writer.binary();
    ASSERT_EQ(pillar->load(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
    EXPECT_EQ(pillar->boundsMax_, (Mesh::Vec3{0.7f, 8.0f, 0.7f}));
    EXPECT_EQ(pillar->boundsMin_, (Mesh::Vec3{-0.7f, 0.0f, -0.7f}));
}

TEST(Mesh, FiveMaterialsKeepFourWithOneLogLine) {
    LogCapture log;
    const auto bytes = materials(5).binary();
    MeshPtr mesh = makeMesh();
    ASSERT_EQ(mesh->load(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
    EXPECT_EQ(mesh->materialCount(), 4u);
    EXPECT_EQ(mesh->range(3).vertexStart, 9u);
    EXPECT_NE(log.text().find("mesh with 5 materials: the first four are kept"), std::string::npos);
}

TEST(Mesh, BadModelsFailWithTheirLinesAndLeaveAnEmptyMesh) {
    const auto good = materials(1).text();
    XFileWriter big;
    std::vector<double> faces{21846};
    for (int f = 0; f < 21846; ++f) {
        faces.insert(faces.end(), {3, 0, 1, 2});
    }
    big.open("Mesh").ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints(faces).close();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string log;  // the whole log of the load
    };
    const Case cases[] = {
        // A file the reader rejects: one line with the mesh's name and why.
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
         std::string(kMeshRejected) + "rock.x: text body does not parse\n"},
        {"not an X file", std::vector<uint8_t>{'x', 'o', 'f'},
         std::string(kMeshRejected) + "rock.x: no X file header\n"},
        {"21,846 faces", big.binary(), ""},
    };
    for (const Case& c : cases) {
        LogCapture log;
        MeshPtr mesh = makeMesh();
        mesh->setName("rock.x");
        mesh->createShape(1.0f, 1.0f, 1, 1, 0);  // geometry the failed load replaces
        EXPECT_EQ(mesh->load(c.bytes.data(), static_cast<uint32_t>(c.bytes.size())),
                  D3DXERR_INVALIDDATA)
            << c.what;
        EXPECT_EQ(mesh->materialCount(), 0u) << c.what;
        EXPECT_TRUE(mesh->worldVertices().empty() && mesh->indices().empty()) << c.what;
        if (!c.log.empty()) {
            EXPECT_EQ(log.text(), c.log) << c.what;
        } else {
            EXPECT_NE(log.text().find("  FAILED"), std::string::npos) << c.what;
            EXPECT_NE(log.text().find("21846 faces, 3 vertices: more than 16-bit indices address"),
                      std::string::npos)
                << c.what;
        }
        mesh->update();  // harmless afterwards
    }
}

TEST(Mesh, OwnerLinksEndWithTheObjectsHold) {
    // A mesh destroyed while linked leaves the object's slot.
    GameObject owner;
    Mesh* mesh = new Mesh();
    Mesh* second = new Mesh();
    owner.setMeshes(mesh, second);
    owner.linkMeshes(1);
    delete mesh;
    EXPECT_EQ(owner.coldView().mesh_, nullptr);
    EXPECT_EQ(owner.coldView().mesh2_, second);

    // An object that drops its meshes unlinks them, so destroying the mesh
    // later never reaches the object (gone by then).
    auto gone = std::make_unique<GameObject>();
    gone->setMeshes(second, nullptr);
    gone->linkMeshes(2);
    EXPECT_EQ(second->owner(), gone.get());
    gone->resetState();
    EXPECT_EQ(second->owner(), nullptr);
    gone.reset();

    // So does an object destroyed while it holds the mesh (the game releases
    // its objects before the mesh manager).
    auto released = std::make_unique<GameObject>();
    released->setMeshes(second, nullptr);
    released->linkMeshes(1);
    released.reset();
    EXPECT_EQ(second->owner(), nullptr);
    delete second;

    // Replacing a mesh unlinks the old one only.
    MeshPtr a = makeMesh();
    MeshPtr b = makeMesh();
    owner.setMeshes(a.get(), nullptr);
    owner.linkMeshes(1);
    owner.setMeshes(a.get(), b.get());
    EXPECT_EQ(a->owner(), &owner);
    owner.setMeshes(b.get(), nullptr);
    EXPECT_EQ(a->owner(), nullptr);
    owner.setMeshes(nullptr, nullptr);
}

}  // namespace

namespace {

// Two one-triangle materials, the second one red; its vertices carry no
// colour and a single set of texture coordinates.
std::vector<uint8_t> twoTriangles() {
    XFileWriter w;
    w.open("Mesh")
        .ints({6})
        .floats({0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 0, 0, 2, 1, 0, 3, 0, 0})
        .ints({2, 3, 0, 1, 2, 3, 3, 4, 5});
    w.open("MeshMaterialList").ints({2, 2, 0, 1});
    w.open("Material").floats({0.5, 0.25, 1, 1, 2, 0, 0, 0, 0, 0, 0}).close();
    w.open("Material").floats({1, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0}).close();
    w.close();
    w.open("MeshTextureCoords").ints({6}).floats({0, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0}).close();
    w.close();
    return w.text();
}

template <class Buffer, class T>
std::vector<T> contents(Buffer* buffer, size_t count) {
    void* bytes = nullptr;
    EXPECT_EQ(buffer->lock(0, 0, &bytes, platform::gfx::lock::kReadOnly), S_OK);
    std::vector<T> out(count);
    std::memcpy(out.data(), bytes, count * sizeof(T));
    buffer->unlock();
    return out;
}

class MeshBufferTest : public ::testing::Test {
protected:
    // The vertices and indices the plain load gives for the same file.
    void SetUp() override {
        const std::vector<uint8_t> bytes = twoTriangles();
        ASSERT_EQ(plain_->load(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
    }

    MeshPtr loadKept() {
        MeshPtr mesh = makeMesh();
        const std::vector<uint8_t> bytes = twoTriangles();
        EXPECT_EQ(mesh->loadKeepingBuffers(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
        return mesh;
    }

    // Whether the mesh's kept buffers hold the file's vertices and indices.
    void expectFileInBuffers(const Mesh& mesh) {
        ASSERT_NE(mesh.keptVertexBuffer(), nullptr);
        ASSERT_NE(mesh.keptIndexBuffer(), nullptr);
        EXPECT_EQ(mesh.keptVertexBuffer()->size(), 6 * sizeof(MeshVertex));
        EXPECT_EQ(mesh.keptVertexBuffer()->fvf(), platform::gfx::fvf::kLitMesh);
        EXPECT_EQ(mesh.keptIndexCount(), 6u);
        const auto vertices = contents<platform::gfx::VertexBuffer, MeshVertex>(
            mesh.keptVertexBuffer(), 6);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(vertices[i].x, plain_->modelVertices()[i].x) << i;
            EXPECT_EQ(vertices[i].u0, plain_->modelVertices()[i].u0) << i;
            // As the file gives it: no white diffuse, no second coordinates.
            EXPECT_EQ(vertices[i].diffuse, 0u) << i;
            EXPECT_EQ(vertices[i].u1, 0.0f) << i;
        }
        EXPECT_EQ((contents<platform::gfx::IndexBuffer, uint16_t>(mesh.keptIndexBuffer(), 6)),
                  plain_->indices());
    }

    render_test::GlobalDeviceScope device_;
    MeshPtr plain_ = makeMesh();
};

}  // namespace

TEST_F(MeshBufferTest, LoadKeepsTheFilesVerticesAndIndicesInBuffers) {
    const MeshPtr mesh = loadKept();
    EXPECT_TRUE(mesh->buffersKept());
    expectFileInBuffers(*mesh);
    EXPECT_TRUE(mesh->indices().empty());
    EXPECT_EQ(mesh->modelVertices().size(), 6u);
    EXPECT_EQ(mesh->worldVertices()[1].diffuse, 0u);
    EXPECT_EQ(mesh->materialCount(), 2u);
    EXPECT_EQ(mesh->range(1).faceStart, 1u);
    EXPECT_EQ(mesh->material(0).ambient, (platform::gfx::ColorValue{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(mesh->material(1).diffuse, (platform::gfx::ColorValue{1, 0, 0, 1}));
    EXPECT_EQ(mesh->boundsMax_, (Mesh::Vec3{3.0f, 1.0f, 0.0f}));
    // A second load replaces the kept buffers.
    const std::vector<uint8_t> bytes = twoTriangles();
    ASSERT_EQ(mesh->loadKeepingBuffers(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
    expectFileInBuffers(*mesh);
}

TEST_F(MeshBufferTest, UpdateHandsOverAndLeavesTheVertexArrays) {
    const MeshPtr mesh = loadKept();
    const std::vector<MeshVertex> before = mesh->worldVertices();
    mesh->setVelocity(1.0f, 0.0f, 0.0f);
    mesh->acceleration_ = {0.5f, 0.0f, 0.0f};
    mesh->rotationSpeed_ = {0.0f, 10.0f, 0.0f};
    mesh->setMaterialColor(Mesh::kDiffuse, 1, 255, 0, 255, 0);
    mesh->positionMax_ = {2.0f, 1000.0f, 1000.0f};
    EXPECT_EQ(mesh->update(), 0);
    EXPECT_EQ(mesh->velocity(0), 1.5f);
    EXPECT_EQ(mesh->position(0), 1.5f);
    EXPECT_EQ(mesh->rotation_[1], 10.0f);
    EXPECT_EQ(mesh->material(1).diffuse, (platform::gfx::ColorValue{0, 1, 0, 1}));
    EXPECT_EQ(mesh->worldVertices(), before);
    EXPECT_EQ(mesh->boundsMax_, (Mesh::Vec3{3.0f, 1.0f, 0.0f}));
    EXPECT_FALSE(mesh->isVanished());
    // The box test: past x = 2 moving on, the mesh vanishes.
    mesh->update();
    EXPECT_EQ(mesh->position(0), 3.5f);
    EXPECT_TRUE(mesh->isVanished());
    // The plain mesh's update moves its world vertices.
    plain_->setVelocity(1.0f, 0.0f, 0.0f);
    plain_->update();
    EXPECT_EQ(plain_->worldVertices()[0].x, 1.0f);
}

TEST_F(MeshBufferTest, CopyMakesBuffersOfItsOwn) {
    const MeshPtr source = loadKept();
    source->setMaterialColor(Mesh::kEmissive, 0, 255, 255, 0, 0);
    source->update();
    MeshPtr target = makeMesh();
    target->setPosition(0, 7.0f);
    target->createShape(1.0f, 1.0f, 1, 1, 0);  // geometry the copy replaces
    ASSERT_EQ(source->copyToBuffers(*target), S_OK);
    EXPECT_TRUE(target->buffersKept());
    EXPECT_NE(target->keptVertexBuffer(), source->keptVertexBuffer());
    EXPECT_NE(target->keptIndexBuffer(), source->keptIndexBuffer());
    expectFileInBuffers(*target);
    EXPECT_TRUE(target->indices().empty());
    EXPECT_EQ(target->materialCount(), 2u);
    EXPECT_EQ(target->range(1).faceStart, 1u);
    EXPECT_EQ(target->material(0).emissive, (platform::gfx::ColorValue{1, 0, 0, 1}));
    EXPECT_EQ(target->position(0), 7.0f);
    // Writing the source's buffer leaves the copy's alone.
    void* bytes = nullptr;
    ASSERT_EQ(source->keptVertexBuffer()->lock(0, 0, &bytes, 0), S_OK);
    static_cast<MeshVertex*>(bytes)[0].x = 99.0f;
    source->keptVertexBuffer()->unlock();
    EXPECT_EQ((contents<platform::gfx::VertexBuffer, MeshVertex>(target->keptVertexBuffer(), 1)[0].x),
              0.0f);
    // The copy updates as a buffer-kept mesh.
    target->setVelocity(0.0f, 1.0f, 0.0f);
    target->update();
    EXPECT_EQ(target->position(1), 1.0f);
    EXPECT_TRUE(target->worldVertices().empty());
}

TEST_F(MeshBufferTest, FailuresReportAndReturnTheirResult) {
    const std::vector<uint8_t> good = twoTriangles();
    {
        // A file the reader rejects: its line, the failure report, and the
        // mesh's geometry is not touched.
        LogCapture log;
        MeshPtr mesh = makeMesh();
        mesh->setName("rock.x");
        mesh->createShape(1.0f, 1.0f, 1, 1, 0);
        const std::vector<uint8_t> bad{'x', 'o', 'f'};
        EXPECT_EQ(mesh->loadKeepingBuffers(bad.data(), 3), D3DXERR_INVALIDDATA);
        EXPECT_FALSE(mesh->buffersKept());
        EXPECT_EQ(mesh->materialCount(), 1u);
        EXPECT_NE(log.text().find(std::string(kMeshRejected) + "rock.x: no X file header\n"),
                  std::string::npos)
            << log.text();
        EXPECT_NE(log.text().find("  FAILED\nD3DXERR_INVALIDDATA\n"), std::string::npos) << log.text();
    }
    {
        // Copying a mesh that keeps no buffers: nothing to lock.
        LogCapture log;
        MeshPtr target = makeMesh();
        EXPECT_EQ(plain_->copyToBuffers(*target), D3DERR_INVALIDCALL);
        EXPECT_FALSE(target->buffersKept());
        EXPECT_NE(log.text().find("  FAILED\nD3DERR_INVALIDCALL\n"), std::string::npos) << log.text();
    }
    MeshPtr kept = loadKept();
    {
        // No device: the buffers cannot be made; the load leaves no
        // geometry and no buffers, the copy leaves its target without.
        LogCapture log;
        platform::gfx::Device* const device = d3dDevice;
        d3dDevice = nullptr;
        MeshPtr mesh = makeMesh();
        EXPECT_EQ(mesh->loadKeepingBuffers(good.data(), static_cast<uint32_t>(good.size())),
                  D3DERR_INVALIDCALL);
        EXPECT_FALSE(mesh->buffersKept());
        EXPECT_EQ(mesh->keptVertexBuffer(), nullptr);
        EXPECT_EQ(mesh->materialCount(), 0u);
        MeshPtr target = makeMesh();
        EXPECT_EQ(kept->copyToBuffers(*target), D3DERR_INVALIDCALL);
        EXPECT_EQ(target->keptVertexBuffer(), nullptr);
        d3dDevice = device;
        EXPECT_NE(log.text().find("  FAILED\nD3DERR_INVALIDCALL\n"), std::string::npos) << log.text();
        target->update();  // harmless
    }
    {
        // A source buffer locked elsewhere cannot be locked for the copy.
        void* bytes = nullptr;
        ASSERT_EQ(kept->keptIndexBuffer()->lock(0, 0, &bytes, 0), S_OK);
        LogCapture log;
        MeshPtr target = makeMesh();
        EXPECT_TRUE(FAILED(kept->copyToBuffers(*target)));
        kept->keptIndexBuffer()->unlock();
        EXPECT_NE(log.text().find("  FAILED"), std::string::npos) << log.text();
        // The source's vertex buffer was given back: a copy works now.
        EXPECT_EQ(kept->copyToBuffers(*target), S_OK);
    }
}

TEST_F(MeshBufferTest, KeptBuffersSurviveADeviceReset) {
    const MeshPtr mesh = loadKept();
    ASSERT_EQ(d3dDevice->reset(gfx_test::windowParams()), S_OK);
    expectFileInBuffers(*mesh);
    MeshPtr copy = makeMesh();
    ASSERT_EQ(mesh->copyToBuffers(*copy), S_OK);
    expectFileInBuffers(*copy);
}

TEST_F(MeshBufferTest, DestroyingTheMeshReleasesItsBuffers) {
    MeshPtr mesh = loadKept();
    platform::gfx::VertexBuffer* vertices = mesh->keptVertexBuffer();
    platform::gfx::IndexBuffer* indices = mesh->keptIndexBuffer();
    EXPECT_EQ(vertices->addRef(), 2u);
    EXPECT_EQ(indices->addRef(), 2u);
    mesh.reset();
    // Only this test's references are left.
    EXPECT_EQ(vertices->release(), 0u);
    EXPECT_EQ(indices->release(), 0u);
}

TEST(MeshColor, ClearZeroesOneKindOfTheFirstMaterialAtOnce) {
    MeshPtr mesh = makeMesh();
    const std::vector<uint8_t> bytes = twoTriangles();
    ASSERT_EQ(mesh->load(bytes.data(), static_cast<uint32_t>(bytes.size())), S_OK);
    mesh->material(0).specular = {0.5f, 0.5f, 0.5f, 1};
    mesh->clearMaterialColor(Mesh::kDiffuse);
    EXPECT_EQ(mesh->material(0).diffuse, (platform::gfx::ColorValue{}));
    // The other kinds and the other material stay.
    EXPECT_EQ(mesh->material(0).ambient, (platform::gfx::ColorValue{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(mesh->material(0).specular, (platform::gfx::ColorValue{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(mesh->material(1).diffuse, (platform::gfx::ColorValue{1, 0, 0, 1}));
    mesh->clearMaterialColor(Mesh::kSpecular);
    EXPECT_EQ(mesh->material(0).specular, (platform::gfx::ColorValue{}));
    // The controllers are left alone: one set before the clear brings its
    // colour back at the next update.
    mesh->setMaterialColor(Mesh::kAmbient, 0, 255, 255, 255, 255);
    mesh->clearMaterialColor(Mesh::kAmbient);
    EXPECT_EQ(mesh->material(0).ambient, (platform::gfx::ColorValue{}));
    mesh->update();
    EXPECT_EQ(mesh->material(0).ambient, (platform::gfx::ColorValue{1, 1, 1, 1}));
    EXPECT_EQ(mesh->material(0).diffuse, (platform::gfx::ColorValue{}));
}
