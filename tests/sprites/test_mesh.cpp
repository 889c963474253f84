// Meshes: motion, box, push, generated shapes, vertex colours, copies, X-file
// loads and the link to the owning object.

#include <gtest/gtest.h>

#include <memory>

#include "Src/objects/game_object.h"
#include "Src/sprites/mesh.h"
#include "tests/bulletml/log_capture.h"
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
