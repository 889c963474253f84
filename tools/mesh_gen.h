#pragma once
// The demo models of the "mesh" pack, made by a deterministic program so
// that the repository holds no binary models: a textured ground grid (text
// X file), a pillar (binary, 32-bit floats), a block of two materials
// (binary, 64-bit floats), a flat slab for the bump material (compressed
// text). Every model is small: a few hundred vertices at most.

#include <string>
#include <vector>

#include "tools/x_file_writer.h"

namespace mesh_gen {

// A box of size (w, h, d) standing on y = 0 around the y axis: four
// vertices and two triangles per face (clockwise seen from outside), each
// face with its own normal. Texture coordinates repeat once per `tile`
// units along each face. `sideMaterial` and `capMaterial` are the material
// indices of the four sides and of the top and bottom faces.
struct Box {
    double w = 1.0, h = 1.0, d = 1.0;
    double tile = 1.0;
    int sideMaterial = 0;
    int capMaterial = 0;
};

// One X material: diffuse colour and alpha, specular power and colour,
// emissive colour, and the texture file name (none when empty).
struct Material {
    double r = 1.0, g = 1.0, b = 1.0, a = 1.0;
    double power = 0.0;
    double specular = 0.0;
    double emissive = 0.0;
    std::string texture;
};

vellis_tools::XFileWriter boxModel(const Box& box, const std::vector<Material>& materials);
// A flat grid of `columns` × `rows` cells, `width` across x (centred) and
// `depth` along z from `zStart`, facing up; the texture repeats every
// `tile` units.
vellis_tools::XFileWriter gridModel(double width, double depth, double zStart, int columns,
                                    int rows, double tile, const Material& material);

// Writes "ground.x", "pillar.x", "block.x" and "slab.x" into `folder`
// (which must exist). False with `error` on failure.
bool writeDemoMeshes(const std::string& folder, std::string& error);

}  // namespace mesh_gen
