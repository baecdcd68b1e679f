/*
 * Answers database paths and session files from a folder on disk, and writes the same layout back
 * through SaveJson and SaveObject. Reads go through ReadWhole, which limits the size, and writes
 * through WriteWhole, which replaces a file in one step. Keys and object names pass the same
 * checks in both directions, so what was saved can be found again under the same path or name.
 */
#include "report/FolderSource.h"

#include <fstream>
#include <set>
#include <sstream>

#include "cloudcommon/TreePath.h"
#include "report/SessionFile.h"

namespace report {
namespace {

// An empty path counts as valid: GetJson then answers the whole of db.json, while SaveJson refuses
// it separately.
bool KeysValid(const std::vector<std::string>& path) {
  for (const auto& key : path) {
    if (!cloudcommon::IsValidKey(key)) return false;
  }
  return true;
}

// The size is checked before anything is read, and the limit holds for JSON and storage objects
// alike. An empty file answers an empty string, not nullopt, so callers test the optional and not
// the text.
std::optional<std::string> ReadWhole(const std::filesystem::path& file, std::string& error) {
  std::error_code code;
  auto size = std::filesystem::file_size(file, code);
  if (code) {
    error = code.message();
    return std::nullopt;
  }
  if (size > MAX_SESSION_FILE_BYTES * 4) {
    error = "larger than the tool reads";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = "cannot open";
    return std::nullopt;
  }
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

std::string WriteWhole(const std::filesystem::path& file, const std::string& bytes) {
  std::error_code code;
  std::filesystem::create_directories(file.parent_path(), code);
  if (code) return "cannot create " + file.parent_path().string() + ": " + code.message();
  std::filesystem::path temporary = file;
  // Appends to the file name, so "a.json" is first written as "a.json.part". The real name
  // therefore never holds a half-written file.
  temporary += ".part";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << bytes;
    // This one check covers a failed open, write or flush, since each leaves the stream in a
    // failed state. The block closes the file before the rename.
    if (!out.flush()) return "cannot write " + temporary.string();
  }
  std::filesystem::rename(temporary, file, code);
  if (code) return "cannot write " + file.string() + ": " + code.message();
  return "";
}

}  // namespace

FolderSource::FolderSource(std::filesystem::path folderPath) : folder(std::move(folderPath)) {}

FetchedJson FolderSource::GetJson(const std::vector<std::string>& path) {
  FetchedJson result;
  if (!KeysValid(path)) {
    result.error = "invalid database key in " + cloudcommon::JoinPath(path);
    return result;
  }
  // The deepest file holding the path wins: db/a/b/c.json, then db/a/b.json … then db.json.
  for (size_t depth = path.size() + 1; depth-- > 0;) {
    // For the path sessions, u1, c1 the files tried are db/sessions/u1/c1.json,
    // db/sessions/u1.json, db/sessions.json and db.json. The first that exists decides: if it is
    // broken or lacks the key, no shallower file is asked.
    std::filesystem::path file = folder / "db";
    for (size_t i = 0; i < depth; ++i) file /= path[i];
    if (depth == 0) {
      file = folder / "db.json";
    } else {
      file += ".json";
    }
    if (!std::filesystem::is_regular_file(file)) continue;
    std::string error;
    auto text = ReadWhole(file, error);
    if (!text) {
      result.error = file.string() + ": " + error;
      return result;
    }
    nlohmann::json value = nlohmann::json::parse(*text, nullptr, false);
    if (value.is_discarded()) {
      result.error = file.string() + ": not valid JSON";
      return result;
    }
    // The file already stands for the first depth keys, so only the rest are looked up inside it:
    // with db/sessions.json the walk starts at u1. A missing key turns the value null and ends the
    // walk, which is still an ok answer.
    for (size_t i = depth; i < path.size() && !value.is_null(); ++i) {
      if (value.is_object() && value.contains(path[i])) {
        // The child is copied first, because it lives inside the value being replaced.
        value = nlohmann::json(value[path[i]]);
      } else if (value.is_array() && cloudcommon::IntegerKey(path[i]).value_or(-1) >= 0 &&
                 static_cast<size_t>(*cloudcommon::IntegerKey(path[i])) < value.size()) {
        // Reached only when the key reads as an integer inside the array: 2 picks the third
        // element, while 3 in an array of three gives null.
        value = nlohmann::json(value[*cloudcommon::IntegerKey(path[i])]);
      } else {
        value = nullptr;
      }
    }
    result.ok = true;
    result.value = std::move(value);
    return result;
  }
  result.ok = true;  // nothing exported at this path: it is absent
  return result;
}

FetchedFile FolderSource::GetSessionFile(const std::string& addressOrName) {
  FetchedFile result;
  std::string downloadAddress = addressOrName;
  if (addressOrName.find("://") == std::string::npos) {
    // Wraps a bare name as an address so that ObjectNameFromAddress checks both forms. No server
    // is compared here, so records that keep their full download address work offline.
    downloadAddress = "/o/" + cloudcommon::PercentEncodeSegment(addressOrName);
  }
  auto name = ObjectNameFromAddress(downloadAddress);
  if (!name) {
    result.error = "the download address names no storage object: " + AddressForMessages(downloadAddress);
    return result;
  }
  result.name = *name;
  std::filesystem::path file = folder / "storage" / *name;
  std::string error;
  auto bytes = ReadWhole(file, error);
  if (!bytes) {
    result.error = file.string() + ": " + error;
    return result;
  }
  result.ok = true;
  result.bytes = std::move(*bytes);
  return result;
}

std::vector<std::string> FolderSource::SessionOwners() {
  std::set<std::string> owners;
  std::error_code code;
  // An owner may be a folder "u1" or a file "u1.json"; both give "u1", and the set removes the
  // repeat. If the folder does not exist, the error code leaves the loop empty.
  for (const auto& entry : std::filesystem::directory_iterator(folder / "db" / "sessions", code)) {
    std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && entry.path().extension() == ".json") name = entry.path().stem().string();
    if (cloudcommon::IsValidKey(name)) owners.insert(name);
  }
  // Adds owners held in db/sessions.json or db.json, which the directory listing cannot see.
  auto whole = GetJson({"sessions"});
  if (whole.ok && whole.value.is_object()) {
    for (const auto& [key, value] : whole.value.items()) owners.insert(key);
  }
  return {owners.begin(), owners.end()};
}

std::string SaveJson(const std::filesystem::path& folder, const std::vector<std::string>& path,
                     const nlohmann::json& value) {
  // An empty path would make the file name db.json and so overwrite the whole tree.
  if (path.empty() || !KeysValid(path)) return "invalid database path " + cloudcommon::JoinPath(path);
  std::filesystem::path file = folder / "db";
  for (const auto& key : path) file /= key;
  file += ".json";
  return WriteWhole(file, value.dump(1));
}

std::string SaveObject(const std::filesystem::path& folder, const std::string& objectName,
                       const std::string& bytes) {
  auto checked = ObjectNameFromAddress("/o/" + cloudcommon::PercentEncodeSegment(objectName));
  if (!checked) return "invalid storage object name " + objectName;
  return WriteWhole(folder / "storage" / *checked, bytes);
}

}  // namespace report
