// X-file models: both encodings and their compressed forms, frames merged
// with their transforms, faces sorted by material with each material's
// vertices in a block of their own, and files that lie about themselves.

#include <gtest/gtest.h>

#include <functional>

#include "platform/gfx/x_file.h"
#include "tools/x_file_writer.h"

namespace {

using namespace platform::gfx;
using vellis_tools::XFileWriter;

// A quad (material 1, normal -z) and a triangle (material 0, normal +z)
// sharing positions 1 and 2, inside a frame moved by +10 on x. Material 0
// is written inside the list with a texture, material 1 referenced by name.
XFileWriter sampleModel() {
    XFileWriter w;
    // The values run diffuse with alpha, power, specular, emissive. Blue stands at the top level,
    // ahead of the mesh, so that the material list can refer to it by name later.
    w.open("Material", "Blue").floats({0, 0, 1, 0.5}).floats({8}).floats({0.25, 0.25, 0.25});
    w.floats({0, 0, 0}).close();
    w.open("Frame", "Root");
    // The translation is in the fourth row, as in the matrix helpers, so position (1, 0, 0) must
    // come out as (11, 0, 0).
    w.open("FrameTransformMatrix").floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1});
    w.close();
    w.open("Mesh", "Shape").ints({5}).floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0});
    // Two faces follow, each led by its own corner count: a quad over positions 0 to 3 and a
    // triangle over 1, 4 and 2.
    w.ints({2}).ints({4, 0, 1, 2, 3}).ints({3, 1, 4, 2});
    // Normals have index lists of their own, one per face and in the order of the mesh's faces.
    // The quad uses normal 0 at all corners and the triangle normal 1, so the positions they share
    // cannot share a vertex.
    w.open("MeshNormals").ints({2}).floats({0, 0, -1, 0, 0, 1}).ints({2});
    w.ints({4, 0, 0, 0, 0}).ints({3, 1, 1, 1}).close();
    w.open("MeshTextureCoords").ints({5}).floats({0, 0, 1, 0, 1, 1, 0, 1, 2, 0}).close();
    // Two materials for two faces, then one index per face: the quad takes material 1 and the
    // triangle material 0. The faces thus stand in the opposite order to their materials, and the
    // loader has to sort them.
    w.open("MeshMaterialList").ints({2, 2, 1, 0});
    w.open("Material", "Red").floats({1, 0, 0, 1}).floats({4}).floats({1, 1, 1});
    w.floats({0.5, 0, 0}).open("TextureFilename").string("red.bmp").close().close();
    w.reference("Blue").close();
    w.close().close();
    return w;
}

TEST(XFile, EveryEncodingLoadsTheSameSortedModel) {
    const XFileWriter w = sampleModel();
    XModel text;
    ASSERT_EQ(loadXModel(w.text().data(), w.text().size(), text), S_OK);

    ASSERT_EQ(text.ranges.size(), 2u);
    // A range holds the material, first face, face count, first vertex and vertex count. The
    // triangle fills vertices 0 to 2; the quad becomes two faces starting at face 1 and fills
    // vertices 3 to 6.
    EXPECT_EQ(text.ranges[0], (AttributeRange{0, 0, 1, 0, 3}));
    EXPECT_EQ(text.ranges[1], (AttributeRange{1, 1, 2, 3, 4}));
    // The quad is split as a fan from its first corner: 3, 4, 5 and then 3, 5, 6. Indices count
    // from the start of the whole vertex list, not from the start of the range.
    EXPECT_EQ(text.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 3, 5, 6}));
    // Five positions give seven vertices, three for the triangle and four for the quad, because
    // positions 1 and 2 are needed once in each block.
    ASSERT_EQ(text.vertices.size(), 7u);
    // Position 1 of the triangle, moved by the frame, with the triangle's normal.
    EXPECT_EQ(text.vertices[0], (MeshVertex{11, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0}));
    // Position 1 again for the quad, with the quad's normal.
    EXPECT_EQ(text.vertices[4], (MeshVertex{11, 0, 0, 0, 0, -1, 0, 1, 0, 0, 0}));
    ASSERT_EQ(text.materials.size(), 2u);
    EXPECT_EQ(text.materials[0].textureFilename, "red.bmp");
    EXPECT_EQ(text.materials[0].material.diffuse, (ColorValue{1, 0, 0, 1}));
    // The file gives three emissive components; the loader supplies the alpha of 1.
    EXPECT_EQ(text.materials[0].material.emissive, (ColorValue{0.5f, 0, 0, 1}));
    EXPECT_EQ(text.materials[1].textureFilename, "");
    EXPECT_EQ(text.materials[1].material.diffuse, (ColorValue{0, 0, 1, 0.5f}));
    EXPECT_EQ(text.materials[1].material.power, 8.0f);

    const std::vector<uint8_t> forms[] = {w.binary(false), w.binary(true), w.text(true),
                                          w.binary(false, true), w.binary(true, true)};
    // The plain text model was checked value by value above, so the other encodings need only
    // equal it.
    for (const auto& bytes : forms) {
        XModel other;
        ASSERT_EQ(loadXModel(bytes.data(), bytes.size(), other), S_OK);
        EXPECT_EQ(other.vertices, text.vertices);
        EXPECT_EQ(other.indices, text.indices);
        EXPECT_EQ(other.ranges, text.ranges);
        EXPECT_EQ(other.materials[0].textureFilename, "red.bmp");
    }
}

TEST(XFile, LargeCompressedFileSpansBlocksThatShareTheirWindow) {
    // A grid of 100 x 100 cells: well over 32 KiB of text, so several blocks,
    // and repetitive enough that later blocks refer back into earlier ones.
    XFileWriter w;
    std::vector<double> positions;
    // The braces make this a list with one element, the face count 10000, and not 10000 zeros. The
    // faces are appended behind it.
    std::vector<double> faces{100 * 100};
    for (int j = 0; j <= 100; ++j) {
        for (int k = 0; k <= 100; ++k) {
            positions.insert(positions.end(), {double(k), 0.0, double(j)});
        }
    }
    for (int j = 0; j < 100; ++j) {
        for (int k = 0; k < 100; ++k) {
            // A row has 101 points, so the point one row on is 101 further. For j = 1 and k = 2, o
            // is 103 and the corners are 103, 104, 205 and 204, in order around the cell.
            const double o = j * 101 + k;
            faces.insert(faces.end(), {4, o, o + 1, o + 102, o + 101});
        }
    }
    w.open("Mesh").ints({101 * 101}).floats(positions).ints(faces).close();
    XModel plain;
    XModel packed;
    ASSERT_EQ(loadXModel(w.text().data(), w.text().size(), plain), S_OK);
    const auto bytes = w.text(true);
    // Guards the test itself: without real compression, the later blocks would have no need to
    // refer back to earlier ones.
    ASSERT_LT(bytes.size(), w.text().size() / 4);
    ASSERT_EQ(loadXModel(bytes.data(), bytes.size(), packed), S_OK);
    EXPECT_EQ(packed.vertices, plain.vertices);
    // Each of the 10000 quads becomes two triangles, which makes six indices.
    EXPECT_EQ(plain.indices.size(), 100u * 100 * 6);
    ASSERT_EQ(plain.materials.size(), 1u);  // the white material of a file without any
    EXPECT_EQ(plain.materials[0].material.diffuse, (ColorValue{1, 1, 1, 1}));
}

TEST(XFile, EveryTruncationFailsAndLeavesNothing) {
    const XFileWriter w = sampleModel();
    // The text form's last byte is a line break it can do without.
    const std::pair<std::vector<uint8_t>, size_t> files[] = {
        {w.text(), 1}, {w.binary(), 0}, {w.binary(true, true), 0}, {w.text(true), 0}};
    for (const auto& [bytes, optional] : files) {
        // Tries each length from empty up to the longest that must fail. With optional at 1, a
        // file of 100 bytes is cut to 0 up to 98 bytes; 99 is left out, since only the final line
        // break is gone there.
        for (size_t n = 0; n + optional < bytes.size(); ++n) {
            XModel model;
            // The model starts with a vertex in it, so the emptiness check below proves that a
            // failed load clears old contents and does not merely add nothing.
            model.vertices.resize(1);
            EXPECT_EQ(loadXModel(bytes.data(), n, model), kInvalidXFile) << n;
            EXPECT_TRUE(model.vertices.empty() && model.indices.empty() && model.ranges.empty());
        }
    }
}

// One malformed file: what is wrong with it, printed when the check fails, and a function that
// builds its bytes when the loop reaches the case.
struct LyingCase {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
};

// Wraps whatever body writes in a single Mesh and returns it as uncompressed binary. The body must
// close what it opens itself, since the one close here is for the Mesh.
std::vector<uint8_t> meshWith(const std::function<void(XFileWriter&)>& body) {
    XFileWriter w;
    w.open("Mesh");
    body(w);
    w.close();
    return w.binary();
}

// A complete, valid mesh body of three positions and one face. It leaves the Mesh open, so a case
// can add a faulty child and be refused for that child alone.
void triangle(XFileWriter& w) {
    w.ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2});
}

TEST(XFile, FilesThatLieAboutThemselvesAreRefused) {
    const LyingCase cases[] = {
        {"more vertices than given",
         [] { return meshWith([](XFileWriter& w) { w.ints({4}).floats({0, 0, 0}); }); }},
        {"a face past the vertices",
         [] {
             return meshWith([](XFileWriter& w) {
                 // Three vertices allow indices 0 to 2, so index 3 is the first that is out of
                 // range.
                 w.ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 3});
             });
         }},
        {"a face of two corners",
         [] {
             return meshWith([](XFileWriter& w) {
                 w.ints({3}).floats({0, 0, 0, 1, 0, 0, 0, 1, 0}).ints({1, 2, 0, 1});
             });
         }},
        {"a material index past the list",
         [] {
             return meshWith([](XFileWriter& w) {
                 triangle(w);
                 // One material, one face, and that face asks for material 1, while only 0 exists.
                 // The material that follows is complete, which leaves the index as the sole
                 // fault.
                 w.open("MeshMaterialList").ints({1, 1, 1});
                 w.open("Material").floats({1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}).close().close();
             });
         }},
        {"fewer materials than counted",
         [] {
             return meshWith([](XFileWriter& w) {
                 triangle(w);
                 // Index 1 is within the stated count of two, so the refusal has to come from the
                 // materials themselves, none of which is written.
                 w.open("MeshMaterialList").ints({2, 1, 1}).close();
             });
         }},
        {"a reference to no material",
         [] {
             return meshWith([](XFileWriter& w) {
                 triangle(w);
                 w.open("MeshMaterialList").ints({1, 1, 0}).reference("Nowhere").close();
             });
         }},
        {"normals for another face count",
         [] {
             return meshWith([](XFileWriter& w) {
                 triangle(w);
                 // The normal list is well formed in itself but describes two faces, and the mesh
                 // has one.
                 w.open("MeshNormals").ints({1}).floats({0, 1, 0}).ints({2, 3, 0, 0, 0});
                 w.ints({3, 0, 0, 0}).close();
             });
         }},
        {"texture coordinates for another vertex count",
         [] {
             return meshWith([](XFileWriter& w) {
                 triangle(w);
                 w.open("MeshTextureCoords").ints({2}).floats({0, 0, 1, 1}).close();
             });
         }},
        {"a non-finite position",
         [] {
             return meshWith([](XFileWriter& w) {
                 // 1e300 is far beyond the range of a 32-bit float, so it becomes infinite when
                 // narrowed to one.
                 w.ints({3}).floats({0, 0, 0, 1e300, 0, 0, 0, 1, 0}).ints({1, 3, 0, 1, 2});
             });
         }},
        {"a list longer than the file",
         [] {
             auto bytes = meshWith(triangle);
             // After the header, the name token (10 bytes), the brace and the
             // list's token: the list's own count.
             bytes[16 + 10 + 2 + 2 + 3] = 0x7F;
             return bytes;
         }},
        {"an unpacked size past any model",
         [] {
             XFileWriter w;
             w.open("Mesh");
             triangle(w);
             auto bytes = w.close().text(true);
             // The unpacked size is a little-endian 32-bit number right after the 16-byte header,
             // so byte 19 is its highest. Setting it to 0x7F claims some 2 GB, which must be
             // refused, not allocated.
             bytes[19] = 0x7F;
             return bytes;
         }},
        {"nesting deeper than any model",
         [] {
             XFileWriter w;
             for (int i = 0; i < 100; ++i) {
                 w.open("Frame");
             }
             // All the frames are closed again, so the braces balance however deep they go.
             for (int i = 0; i < 100; ++i) {
                 w.close();
             }
             return w.text();
         }},
        {"no faces at all",
         [] { return meshWith([](XFileWriter& w) { w.ints({0}).ints({0}); }); }},
        {"an unknown encoding",
         [] {
             auto bytes = meshWith(triangle);
             // Bytes 8 to 11 of the header name the encoding; changing the first of them leaves a
             // name that stands for none.
             bytes[8] = 'z';
             return bytes;
         }},
    };
    for (const LyingCase& c : cases) {
        const std::vector<uint8_t> bytes = c.bytes();
        XModel model;
        EXPECT_EQ(loadXModel(bytes.data(), bytes.size(), model), kInvalidXFile) << c.what;
        EXPECT_TRUE(model.vertices.empty()) << c.what;
    }
    // The truthful triangle the cases start from loads.
    const auto good = meshWith(triangle);
    // Without this check, a fault in meshWith or triangle could make the cases above fail for the
    // wrong reason and still pass the test.
    XModel model;
    EXPECT_EQ(loadXModel(good.data(), good.size(), model), S_OK);
}

}  // namespace
