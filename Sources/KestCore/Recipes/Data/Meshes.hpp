#pragma once
#include "KestCore/Recipes/Recipe.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

// Triangle meshes read from OBJ, PLY (ASCII and binary of either byte order)
// and STL (ASCII and binary), written as binary STL or ASCII PLY.
namespace KestCore::Meshes {

inline constexpr std::uint64_t inputLimit = 256'000'000;
inline constexpr const char* cannotConvertText = "이 모델의 형식은 이 컴퓨터에서 변환할 수 없어요.";

struct Mesh {
    std::vector<std::array<double, 3>> vertices;
    std::vector<std::array<std::uint32_t, 3>> triangles;
};

// Polygons are fanned into triangles. Anything unreadable, a format without
// a reader here (the USD family), and a model without triangles throw
// WorkError cannotConvertText; counts in a header are checked against the
// bytes that follow before anything is allocated for them.
Mesh read(std::string_view bytes, std::string_view extension);

std::string stl(const Mesh& mesh);
std::string ply(const Mesh& mesh);

// The file at `input` to `output`, by their extensions.
void convert(const fs::path& input, const fs::path& output);

} // namespace KestCore::Meshes
