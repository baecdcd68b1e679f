#pragma once
// Where a progress report's records and session files come from: a server of the cloud
// protocol, or a folder exported from one. Both answer database paths as JSON and session
// files by their download address. Called from the tool's one thread.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace report {

struct Fetched {
  bool ok = false;
  std::string error;  // why not, when !ok
};

struct FetchedJson : Fetched {
  nlohmann::json value;  // null when the path holds nothing
};

struct FetchedFile : Fetched {
  std::string bytes;
  std::string name;  // the storage object's name, for messages and saving
};

class ReportSource {
 public:
  virtual ~ReportSource() = default;
  // `path` is a list of database keys, each checked against the tree's key rules by the caller.
  virtual FetchedJson GetJson(const std::vector<std::string>& path) = 0;
  // `addressOrName` is a session record's rawDataURL or a storage object's name.
  virtual FetchedFile GetSessionFile(const std::string& addressOrName) = 0;
  // The uid whose own sessions are searched besides the client's (the signed-in clinician), or
  // "" when every uid may be searched (an exported folder).
  virtual std::string SignedInUid() const = 0;
  // The uids under sessions/ (an exported folder lists them; a server does not).
  virtual std::vector<std::string> SessionOwners() { return {}; }
};

// The storage object name inside a download address
// ".../v0/b/<bucket>/o/<percent-encoded name>?alt=media&token=…" (or "/o/<percent-encoded name>");
// nothing when the address has
// no such part or the name breaks the object-name rules (no "..", ".", or empty segments, no
// leading "/").
std::optional<std::string> ObjectNameFromAddress(const std::string& downloadAddress);

// The address without its query, whose download token is a secret: for messages.
std::string AddressForMessages(const std::string& downloadAddress);

}  // namespace report
