/*
 * Gathers everything a report needs about one prescription: the record, the client's and games'
 * names, and the matching sessions with their analysed data files. LoadReportInput first reads and
 * filters the session records, then sorts them, then fetches each data file. Invalid ids or a
 * missing prescription end the load with an error; later problems are added to the issues and the
 * load goes on. When a save folder is set, the parts used are also written there.
 */
#include "report/ProgressData.h"

#include <algorithm>
#include <set>

#include "cloudcommon/TreePath.h"
#include "report/FolderSource.h"

namespace report {
namespace {

// Answers "" alike for a missing key, a value that is not a string and an object that is not one,
// so callers need no checks of their own.
std::string Text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

std::string PathText(const std::vector<std::string>& path) { return cloudcommon::JoinPath(path); }

// Does nothing without a save folder or for a null value. A failed write becomes an issue and does
// not stop the report.
void Save(const LoadOptions& options, const std::vector<std::string>& path, const nlohmann::json& value,
          Issues& issues) {
  if (!options.saveTo || value.is_null()) return;
  std::string error = SaveJson(*options.saveTo, path, value);
  if (!error.empty()) issues.push_back({options.saveTo->string(), 0, error});
}

// Tries the two records in order and stops at the first that yields a name. Read failures are held
// back until both have been tried: if "users" is refused but "clients" has the name, nothing is
// reported.
std::string ClientName(ReportSource& source, const std::string& clientUid, const LoadOptions& options,
                       Issues& issues) {
  // The account record has the name; older clients have it only in their personal record.
  Issues failures;
  for (const char* root : {"users", "clients"}) {
    std::vector<std::string> path = {root, clientUid};
    FetchedJson fetched = source.GetJson(path);
    if (!fetched.ok) {
      failures.push_back({PathText(path), 0, fetched.error});
      continue;
    }
    std::string first = Text(fetched.value, "firstName");
    std::string last = Text(fetched.value, "lastName");
    std::string name = first.empty() ? last : last.empty() ? first : first + " " + last;
    if (!name.empty()) {
      // Only the two name fields are saved, not the rest of the client's record.
      Save(options, path, nlohmann::json{{"firstName", first}, {"lastName", last}}, issues);
      return name;
    }
  }
  for (auto& failure : failures) {
    failure.message += "; the client is shown by id";
    issues.push_back(failure);
  }
  return "";
}

}  // namespace

// An invalid id answers "" without adding an issue.
std::string ReadClientName(ReportSource& source, const std::string& clientUid, Issues& issues) {
  if (!cloudcommon::IsValidKey(clientUid)) return "";
  return ClientName(source, clientUid, LoadOptions{}, issues);
}

std::optional<ReportInput> LoadReportInput(ReportSource& source, const std::string& clientUid,
                                           const std::string& prescriptionKey, const LoadOptions& options,
                                           std::string& error) {
  if (!cloudcommon::IsValidKey(clientUid)) {
    error = "the client id \"" + clientUid + "\" is not a valid database key";
    return std::nullopt;
  }
  if (!cloudcommon::IsValidKey(prescriptionKey)) {
    error = "the prescription key \"" + prescriptionKey + "\" is not a valid database key";
    return std::nullopt;
  }
  ReportInput input;
  input.clientUid = clientUid;
  input.prescriptionKey = prescriptionKey;

  std::vector<std::string> prescriptionPath = {"prescriptions", clientUid, prescriptionKey};
  FetchedJson prescription = source.GetJson(prescriptionPath);
  if (!prescription.ok) {
    error = prescription.error;
    return std::nullopt;
  }
  // An absent path arrives as ok with a null value, so success of the read alone does not prove
  // that the prescription exists.
  if (!prescription.value.is_object() || !prescription.value.contains("expiration")) {
    error = PathText(prescriptionPath) + ": there is no such prescription";
    return std::nullopt;
  }
  input.prescription = prescription.value;
  Save(options, prescriptionPath, input.prescription, input.issues);

  input.clientName = ClientName(source, clientUid, options, input.issues);

  // The best scores are kept per game; show the games by name.
  auto scores = input.prescription.find("highScores");
  // The keys of highScores are game ids. A game whose name cannot be read gets no entry in
  // gameNames and raises no issue.
  if (scores != input.prescription.end() && scores->is_object()) {
    for (const auto& [game, unused] : scores->items()) {
      if (!cloudcommon::IsValidKey(game)) continue;
      FetchedJson info = source.GetJson({"games", game});
      std::string name = info.ok ? Text(info.value, "gameName") : "";
      if (!name.empty()) {
        input.gameNames[game] = name;
        Save(options, {"games", game}, info.value, input.issues);
      }
    }
  }
  if (input.clientName.empty()) input.clientName = clientUid;

  // Sessions a clinician played sit under the clinician's uid and the client's; sessions the
  // client played sit under the client's uid and the prescription's key.
  std::vector<std::vector<std::string>> sessionPaths;
  // The set keeps an owner who is both signed in and listed by the source from being read twice,
  // which would double the sessions.
  std::set<std::string> owners;
  if (!source.SignedInUid().empty()) owners.insert(source.SignedInUid());
  for (const auto& owner : source.SessionOwners()) owners.insert(owner);
  for (const auto& owner : owners) {
    // The client's own uid is skipped here because those sessions are filed by prescription and
    // added once after the loop.
    if (owner != clientUid) sessionPaths.push_back({"sessions", owner, clientUid});
  }
  sessionPaths.push_back({"sessions", clientUid, prescriptionKey});

  for (const auto& path : sessionPaths) {
    FetchedJson fetched = source.GetJson(path);
    if (!fetched.ok) {
      input.issues.push_back({PathText(path), 0, fetched.error});
      continue;
    }
    // Null means that this owner has no sessions here, which is normal and no issue.
    if (!fetched.value.is_object()) continue;
    nlohmann::json kept = nlohmann::json::object();
    for (const auto& [id, record] : fetched.value.items()) {
      if (!record.is_object()) {
        input.issues.push_back({PathText(path) + "/" + id, 0, "not a session record; left out"});
        continue;
      }
      // Sessions filed under a clinician are grouped by client only, so those of the client's
      // other prescriptions have to be dropped here.
      if (Text(record, "prescriptionID") != prescriptionKey) continue;
      ReportSession session;
      session.id = id;
      session.record = record;
      session.file.source = PathText(path) + "/" + id;
      session.file.info = ReadSessionInfo(record, session.file.source, input.issues);
      // A session stamped exactly at sinceSeconds is kept.
      if (options.sinceSeconds && session.file.info.timeStamp < *options.sinceSeconds) continue;
      kept[id] = record;
      input.sessions.push_back(std::move(session));
    }
    // Only the records chosen above are saved. When there are none, null is passed so that Save
    // writes no file.
    Save(options, path, kept.empty() ? nlohmann::json() : kept, input.issues);
  }
  // Equal time stamps fall back to the id, so the order does not depend on which owner was read
  // first.
  std::sort(input.sessions.begin(), input.sessions.end(), [](const ReportSession& a, const ReportSession& b) {
    if (a.file.info.timeStamp != b.file.info.timeStamp) return a.file.info.timeStamp < b.file.info.timeStamp;
    return a.id < b.id;
  });

  size_t total = input.sessions.size();
  for (size_t i = 0; i < total; ++i) {
    // Called before each session with the number already done, and once more at the end with total
    // twice. Without sessions the only call is (0, 0).
    if (options.progress) options.progress(i, total);
    ReportSession& session = input.sessions[i];
    // Copied now because ParseSessionFile below replaces session.file as a whole. It is put back
    // before AnalyseSession runs.
    SessionInfo recordInfo = session.file.info;
    std::string address = Text(session.record, "rawDataURL");
    if (address.empty()) {
      // A session without a data file stays in the report with this reason and raises no issue,
      // unlike a failed download.
      session.noDataReason = "No data file was uploaded for this session.";
      continue;
    }
    FetchedFile fetched = source.GetSessionFile(address);
    if (!fetched.ok) {
      input.issues.push_back(
          {session.file.source, 0, "the session's data file is missing: " + fetched.error});
      session.noDataReason = "The session's data file could not be read.";
      continue;
    }
    // The bytes are saved before they are parsed, so a file that cannot be read is still kept as
    // it arrived.
    if (options.saveTo) {
      std::string saveError = SaveObject(*options.saveTo, fetched.name, fetched.bytes);
      if (!saveError.empty()) input.issues.push_back({options.saveTo->string(), 0, saveError});
    }
    session.file = ParseSessionFile(fetched.bytes, fetched.name);
    for (const auto& issue : session.file.issues) input.issues.push_back(issue);
    // The database's record is the session's own account; the file's header repeats it.
    session.file.info = recordInfo;
    session.analysis = AnalyseSession(session.file);
    // Covers a file that was fetched but has no usable header; its parse issues were already
    // passed on above.
    if (!session.file.hasHeader) session.noDataReason = "The session's data file could not be read.";
  }
  if (options.progress) options.progress(total, total);
  return input;
}

}  // namespace report
