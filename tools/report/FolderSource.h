#pragma once
// Reads an exported folder so that a report can be made offline. Layout:
//   db.json                        the whole database tree (optional)
//   db/<key>/<key>….json           any subtree, at its database path (optional)
//   storage/<object name>          storage objects, e.g. storage/sessions/<uid>/<client>/<GUID>.data
// A database path is answered from the deepest file that holds it. Keys and object names are
// checked before they become file paths, so nothing outside the folder is ever read.

#include <filesystem>

#include "report/ReportSource.h"

namespace report {

class FolderSource : public ReportSource {
 public:
  explicit FolderSource(std::filesystem::path folder);

  FetchedJson GetJson(const std::vector<std::string>& path) override;
  FetchedFile GetSessionFile(const std::string& addressOrName) override;
  std::string SignedInUid() const override { return ""; }
  std::vector<std::string> SessionOwners() override;

 private:
  std::filesystem::path folder;
};

// Writes what a report read into the same layout, so the folder can make the report again
// offline. Answers "" or why the write failed.
std::string SaveJson(const std::filesystem::path& folder, const std::vector<std::string>& path,
                     const nlohmann::json& value);
std::string SaveObject(const std::filesystem::path& folder, const std::string& objectName,
                       const std::string& bytes);

}  // namespace report
