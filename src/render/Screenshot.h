#pragma once
// Writes RGBA pixels (rows from the top) as a PNG file, through a temporary file and a rename so
// that a reader never sees half a picture. Any thread.

#include <string>
#include <vector>

namespace render {

bool WritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba);

}  // namespace render
