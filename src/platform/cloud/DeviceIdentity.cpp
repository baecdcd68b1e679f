#include "platform/cloud/DeviceIdentity.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace platform {

std::string NewGuid() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters and the closing zero.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

std::string DeviceUniqueIdentifier(const std::string& dataFolder) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  const std::filesystem::path file = std::filesystem::path(dataFolder) / "device-id";
  {
    std::ifstream in(file);
    std::string id;
    if (in >> id && id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) {
          return std::isxdigit(static_cast<unsigned char>(c));
        })) {
      return id;
    }
  }
  std::string id = NewGuid();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  const std::filesystem::path temp = file.string() + ".tmp";
  std::error_code error;
  {
    std::ofstream out(temp, std::ios::trunc);
    // The id is the device's own: for the owner only.
    std::filesystem::permissions(
        temp, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, error);
    out << id << "\n";
    if (!out) return "";
  }
  std::filesystem::rename(temp, file, error);
  return error ? "" : id;
}

}  // namespace platform
