// test-label: datarecipes
#include "KestCore/Recipes/Data/Meshes.hpp"

#include "DataTestSupport.hpp"
#include "Support/TestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>

using namespace KestCore;
using KestTest::outcome;
using KestTest::quoted;
using KestTest::readText;
using KestTest::runShell;
using KestTest::TempFolder;

namespace {

// A unit cube of six quads, one face written with negative indices.
const char* cubeOBJ = R"(v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
f 1 4 3 2
f 5 6 7 8
f 1/1 2/2 6/3 5/4
f 2//1 3//1 7//1 6//1
f 3 4 8 7
f -4 -1 -5 -8
)";

// Reads the number after the first "Faces:" in assimp's report. If there is no such line the
// result is 0: find gives npos, adding 1 wraps to 0, and atoi of an empty string is 0.
int triangles(const fs::path& file) {
    const auto info = runShell("assimp info " + quoted(file) + " 2>/dev/null | grep -m1 '^Faces:'");
    return std::atoi(info.out.substr(info.out.find(':') + 1).c_str());
}

} // namespace

TEST(Meshes, AssimpExportsConvertBothWays) {
    KEST_REQUIRE_PROGRAM("assimp");
    TempFolder folder;
    folder.write("cube.obj", cubeOBJ);
    // Six quads split into two triangles each make 12. The faces mix the forms v, v/vt and v//vn,
    // and negative indices count back from the last vertex: with eight vertices, -4 is vertex 5
    // and -8 is vertex 1.
    ASSERT_EQ(Meshes::read(cubeOBJ, "obj").triangles.size(), 12u);
    // The second value is assimp's name for the format; PLY and STL are each made once as text and
    // once as binary.
    const std::vector<std::pair<std::string, std::string>> made = {
        {"cube.ply", "ply"}, {"cube-b.ply", "plyb"}, {"cube.stl", "stl"}, {"cube-b.stl", "stlb"}};
    std::vector<fs::path> inputs = {folder / "cube.obj"};
    for (const auto& [name, format] : made) {
        ASSERT_EQ(runShell("cd " + quoted(folder.path()) + " && assimp export cube.obj " + name + " -f" + format +
                           " >/dev/null 2>&1")
                      .status,
                  0)
            << name;
        inputs.push_back(folder / name);
    }
    // The OBJ and its four exports are each converted to both formats, and assimp, not this
    // library, counts the triangles in the result.
    for (const fs::path& input : inputs) {
        for (const char* ext : {"stl", "ply"}) {
            const fs::path out = folder / (input.stem().string() + "-out." + ext);
            EXPECT_EQ(outcome([&] { Meshes::convert(input, out); }), "ok") << input;
            EXPECT_EQ(triangles(out), 12) << out;
        }
    }
}

TEST(Meshes, BigEndianPlyAndAsciiStl) {
    std::string ply = "ply\nformat binary_big_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                      "property float z\nproperty uchar red\nelement face 1\nproperty list uchar int vertex_indices\n"
                      "end_header\n";
    // Three vertices, each with a colour byte after its z, then one triangle.
    std::string body;
    // Appends the bits of a float with the highest byte first, whatever the order of the machine:
    // 2.0f is 0x40000000 and gives the bytes 40 00 00 00.
    const auto putFloat = [&](float v) {
        const auto raw = std::bit_cast<std::uint32_t>(v);
        for (int shift = 24; shift >= 0; shift -= 8) body += static_cast<char>((raw >> shift) & 0xFF);
    };
    for (const auto& vertex : {std::array<float, 3>{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}) {
        for (float v : vertex) putFloat(v);
        // The red property makes each vertex 13 bytes long. A reader that assumed 12 would take
        // this byte as the start of the next x.
        body += '\x7f';
    }
    // One byte for the count 3, then the indices 0, 1 and 2 as four-byte integers. The length 13
    // is passed because the literal contains zero bytes, at which the string would otherwise end.
    body += std::string("\x03\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02", 13);
    const std::string& header = ply;
    const Meshes::Mesh mesh = Meshes::read(header + body, "ply");
    ASSERT_EQ(mesh.triangles.size(), 1u);
    EXPECT_EQ(mesh.vertices[1], (std::array<double, 3>{2, 0, 0}));
    EXPECT_EQ(mesh.vertices[2], (std::array<double, 3>{0, 3, 0}));

    // The extension is in capitals here and must be recognised all the same.
    const Meshes::Mesh stl =
        Meshes::read("solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                     "endloop\nendfacet\nendsolid t\n",
                     "STL");
    ASSERT_EQ(stl.triangles.size(), 1u);
    // What the writers produce must read back with the same vertices in the same order.
    EXPECT_EQ(Meshes::read(Meshes::stl(stl), "stl").vertices, stl.vertices);
    EXPECT_EQ(Meshes::read(Meshes::ply(stl), "ply").vertices, stl.vertices);
}

TEST(Meshes, WhatCannotBeReadIsRefusedWithoutLargeAllocations) {
    std::string claim = "ply\nformat binary_little_endian 1.0\nelement vertex 2147483648\nproperty float x\n"
                        "property float y\nproperty float z\nend_header\n";
    // The header promises 2^31 vertices of 12 bytes each, about 24 GB, while the whole input has
    // 1024 bytes. The count has to be checked against the bytes present before memory is reserved
    // for it.
    claim.resize(1024, '\0');
    std::string list = "ply\nformat binary_little_endian 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                       "property float z\nelement face 1\nproperty list uint int vertex_indices\nend_header\n";
    // 36 zero bytes are the three vertices, so reading gets as far as the face. Its corner count
    // is ff ff ff 7f in little-endian order, 2147483647, and nothing follows it.
    list += std::string(36, '\0') + std::string("\xff\xff\xff\x7f", 4);
    struct Case {
        const char* label;
        std::string bytes, extension;
    };
    // The binary STL has an 80-byte header and claims five triangles; at 50 bytes each, 250 more
    // bytes would have to follow. OBJ indices start at 1, so with three vertices both 0 and 4
    // point at nothing.
    const std::vector<Case> cases = {
        {"a 1 KB PLY claiming 2^31 vertices", claim, "ply"},
        {"a face list claiming 2^31 corners", list, "ply"},
        {"binary STL whose count does not fit its size", std::string(80, ' ') + std::string("\x05\0\0\0", 4), "stl"},
        {"OBJ index past the vertices", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 4\n", "obj"},
        {"OBJ index zero", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 1 2\n", "obj"},
        {"OBJ coordinate not a number", "v 0 nan 0\n", "obj"},
        {"no triangles", "v 0 0 0\n", "obj"},
        {"text under a PLY name", "hello", "ply"},
        {"USD", "#usda 1.0\n", "usda"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(outcome([&] { Meshes::read(c.bytes, c.extension); }), Meshes::cannotConvertText) << c.label;

    TempFolder folder;
    folder.write("model.usdz", "PK");
    EXPECT_EQ(outcome([&] { Meshes::convert(folder / "model.usdz", folder / "out.stl"); }), Meshes::cannotConvertText);
    // The refusal must come without leaving an output file behind.
    EXPECT_FALSE(fs::exists(folder / "out.stl"));
}
