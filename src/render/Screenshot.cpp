/*
 * Checks the pixel buffer, encodes it to a temporary file and moves that into place, logging the
 * outcome.
 */
#include "render/Screenshot.h"

#include <filesystem>
#include <system_error>

#include "engine/Log.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace render {

bool WritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& rgba) {
  // The buffer must hold width * height * 4 bytes; extra bytes are ignored. The size is computed
  // as size_t so that the product does not overflow int.
  if (path.empty() || width <= 0 || height <= 0 ||
      rgba.size() < static_cast<std::size_t>(width) * height * 4) {
    engine::Log::Error("Screenshot: nothing to write");
    return false;
  }
  // Beside the target, so the rename stays within one directory.
  std::string temp = path + ".part";
  if (!stbi_write_png(temp.c_str(), width, height, 4, rgba.data(), width * 4)) {
    engine::Log::Error("Screenshot could not be written: " + path);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    // Clears away the leftover; its own result does not change the failure returned.
    std::filesystem::remove(temp, ec);
    engine::Log::Error("Screenshot could not be written: " + path);
    return false;
  }
  engine::Log::Info("Screenshot written: " + path);
  return true;
}

}  // namespace render
