/*
 * Turns GET requests into session plots, analysis figures, PDF progress reports and client lists.
 * Each handler sets the security headers, resolves the caller, splits the raw path with Keys and
 * then reads database paths and objects through a CallerSource, which asks the access rules before
 * it touches the store. RequireCaller and LoadSession have already sent the error answer when they
 * return nothing, so the handler just returns; after an empty Keys or ParseDay the handler must
 * send the error itself. The only state requests share here is gReportSlots, which limits PDF
 * work.
 */
#include "ReportRoutes.h"

#include "Http.h"

#include "cloudcommon/TreePath.h"
#include "data/DateTime.h"
#include "report/ProgressData.h"
#include "report/ProgressFigures.h"
#include "report/ProgressReport.h"
#include "report/ReportSource.h"
#include "report/SessionAnalysis.h"
#include "report/SessionFile.h"
#include "report/SessionPlot.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <semaphore>
#include <thread>

namespace orvelcloud {

namespace {

// Reads as one caller: each path and object passes the access rules first.
class CallerSource : public report::ReportSource {
 public:
  CallerSource(ServerContext& context, Caller caller) : mContext(context), mCaller(std::move(caller)) {}

  // Fails with a short fixed text, while the store's own message goes to the log only. LoadSession
  // and ClientSummaries compare the text "permission denied" to choose 403 over 500, so changing
  // it here changes their status codes.
  report::FetchedJson GetJson(const std::vector<std::string>& path) override {
    report::FetchedJson result;
    for (const auto& key : path) {
      if (!cloudcommon::IsValidKey(key)) {
        result.error = "invalid database key";
        return result;
      }
    }
    if (!mContext.rules.MayRead(mCaller, path)) {
      result.error = "permission denied";
      return result;
    }
    auto text = mContext.store.ReadAnswer(path);
    if (!text.ok()) {
      spdlog::error("report read failed: {}", text.error);
      result.error = "the database could not be read";
      return result;
    }
    // Parsing with exceptions off gives a discarded value for bad JSON instead of throwing. A
    // plain JSON null counts as ok, which is why callers test is_object() before they use the
    // value.
    result.value = nlohmann::json::parse(*text.value, nullptr, false);
    result.ok = !result.value.is_discarded();
    if (!result.ok) result.error = "unreadable answer";
    return result;
  }

  // Takes either a storage address or a bare object name. The address form is tried first; a bare
  // name must pass the name check and hold no "..".
  report::FetchedFile GetSessionFile(const std::string& addressOrName) override {
    report::FetchedFile result;
    auto name = report::ObjectNameFromAddress(addressOrName);
    if (!name && cloudcommon::IsValidObjectName(addressOrName) &&
        addressOrName.find("..") == std::string::npos) {
      name = addressOrName;
    }
    if (!name) {
      result.error = "not a storage address: " + report::AddressForMessages(addressOrName);
      return result;
    }
    result.name = *name;
    if (!mContext.rules.MayReadObject(mCaller, *name)) {
      result.error = *name + ": permission denied";
      return result;
    }
    // The answer has two layers: ok() tells whether the store could be read, and the inner
    // optional whether the object exists. Both must be checked before the bytes are used.
    auto bytes = mContext.store.GetObjectBytes(mContext.settings.bucket, *name);
    if (!bytes.ok()) {
      spdlog::error("report object read failed: {}", bytes.error);
      result.error = *name + ": storage could not be read";
      return result;
    }
    if (!*bytes.value) {
      result.error = *name + ": not in storage";
      return result;
    }
    // A file of exactly MAX_SESSION_FILE_BYTES still passes.
    if ((*bytes.value)->size() > report::MAX_SESSION_FILE_BYTES) {
      result.error = *name + ": larger than a session file can be";
      return result;
    }
    result.bytes = std::move(**bytes.value);
    result.ok = true;
    return result;
  }

  std::string SignedInUid() const override { return mCaller.uid; }

 private:
  ServerContext& mContext;
  Caller mCaller;
};

// Progress reports take a second or more for a long history; a few at once keep the request
// threads free for everyone else.
std::counting_semaphore<2> gReportSlots(2);

// Handlers call this before anything else, so the headers are set before any answer, error or
// success, is written.
void SecureHeaders(Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Content-Type-Options", "nosniff");
  // An SVG opened as a page of its own may use inline styles, but can run no script, load nothing
  // and not be framed.
  res.set_header("Content-Security-Policy",
                 "default-src 'none'; style-src 'unsafe-inline'; frame-ancestors 'none'");
  res.set_header("X-Frame-Options", "DENY");
}

// The signed-in caller, or nothing with the error answer sent.
std::optional<Caller> RequireCaller(ServerContext& context, const Request& req, Response& res) {
  // Only ANONYMOUS and INVALID stop here, with the same 401. What any other kind of caller may see
  // is left to the access rules.
  const Caller caller = context.accounts.Resolve(BearerToken(req));
  if (caller.kind == Caller::Kind::ANONYMOUS || caller.kind == Caller::Kind::INVALID) {
    SendServiceError(res, 401, "Unauthorized.");
    return std::nullopt;
  }
  return caller;
}

// The path's keys after `prefix`, percent-decoded and checked; nothing when one is not a key.
std::optional<std::vector<std::string>> Keys(const Request& req, size_t count, const std::string& suffix) {
  // For "/report/v1/sessions/a/b/c.svg" with count 3 and suffix ".svg", the rest is
  // "sessions/a/b/c" and the result is four keys. The path is split before it is decoded, so an
  // encoded slash (%2F) inside a key cannot shift the key boundaries.
  const std::string raw = RawPath(req);
  const std::string prefix = "/report/v1/";
  // The size test comes before compare() so that the subtraction cannot wrap below zero, and so
  // that prefix and suffix cannot claim the same characters.
  if (raw.rfind(prefix, 0) != 0 || raw.size() < prefix.size() + suffix.size() ||
      raw.compare(raw.size() - suffix.size(), suffix.size(), suffix) != 0) {
    return std::nullopt;
  }
  std::string rest = raw.substr(prefix.size(), raw.size() - prefix.size() - suffix.size());
  std::vector<std::string> keys;
  size_t start = 0;
  // The <= makes a trailing slash count: "a/" gives "a" and then an empty key, which is checked
  // like any other. After the last key, start is rest.size() + 1 and the loop ends.
  while (start <= rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string::npos) end = rest.size();
    auto key = cloudcommon::PercentDecode(rest.substr(start, end - start));
    if (!key || !cloudcommon::IsValidKey(*key)) return std::nullopt;
    keys.push_back(*key);
    start = end + 1;
  }
  if (keys.size() != count + 1) return std::nullopt;  // the first is the collection's name
  return keys;
}

// What the plot and the figures are both made from. A missing or unreadable data file is not an
// error: noDataReason then says why there is nothing to draw, and the request is still answered.
struct LoadedSession {
  report::SessionFile file;
  report::SessionAnalysis analysis;
  std::string noDataReason;
  std::string clientName;
};

// Reads a session record and its data file as the caller; sends the error answer and answers
// nothing when the record cannot be had.
std::optional<LoadedSession> LoadSession(ServerContext& context, const Caller& caller, const Request& req,
                                         Response& res, const std::string& suffix) {
  auto keys = Keys(req, 3, suffix);
  if (!keys || (*keys)[0] != "sessions") {
    SendServiceError(res, 404, "Not Found.");
    return std::nullopt;
  }
  // The keys still begin with "sessions", so they form the full database path as they are.
  std::vector<std::string> path = *keys;
  CallerSource source(context, caller);
  report::FetchedJson record = source.GetJson(path);
  if (!record.ok) {
    SendServiceError(res, record.error == "permission denied" ? 403 : 500,
                     record.error == "permission denied" ? "Permission denied." : "Internal error.");
    return std::nullopt;
  }
  // A readable path that holds no object, such as null, is answered as not found.
  if (!record.value.is_object()) {
    SendServiceError(res, 404, "Not Found.");
    return std::nullopt;
  }
  LoadedSession loaded;
  std::string where = cloudcommon::JoinPath(path);
  report::Issues issues;
  report::SessionInfo info = report::ReadSessionInfo(record.value, where, issues);
  auto address = record.value.find("rawDataURL");
  // The tests run left to right: the iterator may be dereferenced only once it is known not to be
  // end(), and read as a string only once it is known to be one.
  if (address == record.value.end() || !address->is_string() || address->get<std::string>().empty()) {
    loaded.noDataReason = "No data file was uploaded for this session.";
    loaded.file.source = where;
  } else {
    report::FetchedFile fetched = source.GetSessionFile(address->get<std::string>());
    // The detailed fetch error is dropped here, so the user gets the same sentence whether the
    // file was refused, absent or unparsable.
    if (fetched.ok) {
      loaded.file = report::ParseSessionFile(fetched.bytes, fetched.name);
      if (!loaded.file.hasHeader) loaded.noDataReason = "The session's data file could not be read.";
    } else {
      loaded.noDataReason = "The session's data file could not be read.";
      loaded.file.source = where;
    }
  }
  // The database's record is the session's own account; the file's header repeats it.
  loaded.file.info = info;
  // Must follow the assignment of info, because ParseSessionFile replaced the whole file object
  // and the analysis should work with the database's values. It also runs when no data file was
  // loaded.
  loaded.analysis = report::AnalyseSession(loaded.file);
  // The name is read through the same source, so the caller's access rules cover it too.
  loaded.clientName = report::ReadClientName(source, info.client, issues);
  return loaded;
}

// These words are the "kind" values in the figures JSON, so clients of the route depend on them.
// The switch has no default, which lets compilers warn when a new kind is not handled.
const char* KindName(report::TraceKind kind) {
  switch (kind) {
    case report::TraceKind::JOINT_ANGLE:
      return "joint-angle";
    case report::TraceKind::LINEAR:
      return "linear";
    case report::TraceKind::NONE:
      break;
  }
  return "none";
}

void SessionPlot(ServerContext& context, const Request& req, Response& res) {
  SecureHeaders(res);
  auto caller = RequireCaller(context, req, res);
  if (!caller) return;
  auto loaded = LoadSession(context, *caller, req, res, ".svg");
  if (!loaded) return;
  std::string svg;
  report::SessionFile& file = loaded->file;
  // The renderer returns an empty string on success and an error text otherwise. It is given
  // noDataReason, so a session without data still goes through here and can end in a 200.
  std::string error = report::RenderSessionPlot(report::ImageFormat::SVG, file, loaded->analysis,
                                                loaded->clientName, svg, loaded->noDataReason);
  if (!error.empty()) {
    spdlog::error("drawing a session plot failed: {}", error);
    SendServiceError(res, 500, "Internal error.");
    return;
  }
  res.status = 200;
  res.set_content(std::move(svg), "image/svg+xml");
}

void SessionFigures(ServerContext& context, const Request& req, Response& res) {
  SecureHeaders(res);
  auto caller = RequireCaller(context, req, res);
  if (!caller) return;
  auto loaded = LoadSession(context, *caller, req, res, ".json");
  if (!loaded) return;
  const report::SessionAnalysis& a = loaded->analysis;
  Json repetitions = Json::array();
  for (const auto& rep : a.repetitions) {
    // Relies on the analysis keeping peakIndex inside times; it is not checked here.
    repetitions.push_back({{"time", a.times[static_cast<size_t>(rep.peakIndex)]}, {"value", rep.peakValue}});
  }
  // back() on an empty vector is undefined, so a session without samples counts as ending at 0.
  // The duration sent is the larger of this and the recorded played time: a last sample at 58 s
  // with 60 s played gives 60.
  double end = a.times.empty() ? 0.0 : a.times.back();
  // noDataReason is filled only when the kind is NONE. A reason found while loading the file goes
  // before the one derived from its contents.
  Json body = {{"kind", KindName(a.kind)},
               {"clientName", loaded->clientName},
               {"samples", a.values.size()},
               {"durationSeconds", std::max(end, static_cast<double>(loaded->file.info.playedTime))},
               {"repetitionsFound", a.repetitions.size()},
               {"repetitions", repetitions},
               {"minValue", a.minValue},
               {"maxValue", a.maxValue},
               {"rangeReached", a.rangeReached},
               {"recordedRom", loaded->file.info.rom},
               {"noDataReason", a.kind == report::TraceKind::NONE
                                    ? (loaded->noDataReason.empty() ? report::NoDataReason(loaded->file)
                                                                    : loaded->noDataReason)
                                    : ""}};
  SendJson(res, 200, body);
}

// The result is the last second of the day, so a report as of that day includes all of it.
std::optional<OrvelConnect::DateTime> ParseDay(const std::string& text) {
  int year = 0;
  int month = 0;
  int day = 0;
  char tail = 0;
  // The final %c catches trailing text: "2024-05-31" converts three fields and passes,
  // "2024-05-31x" converts four and is refused.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3) return std::nullopt;
  // The month is checked before DaysInMonth is asked about it. "2023-02-30" fails at the last
  // test, as 30 is more than 28.
  if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 ||
      day > OrvelConnect::DaysInMonth(year, month)) {
    return std::nullopt;
  }
  return OrvelConnect::DateTime{year, month, day, 23, 59, 59, 0};
}

// "Ada Lovelace" -> "Ada-Lovelace": a file name without anything a header or a file system
// could misread.
std::string FileNamePart(const std::string& name) {
  // Each run of other characters becomes one dash, with none at the start or end: " J. O'Neil "
  // becomes "J-O-Neil". The loop uses unsigned char because isalnum is undefined for negative
  // values.
  std::string part;
  for (unsigned char c : name) {
    if (std::isalnum(c)) {
      part += static_cast<char>(c);
    } else if (!part.empty() && part.back() != '-') {
      part += '-';
    }
  }
  while (!part.empty() && part.back() == '-') part.pop_back();
  // A name with nothing usable in it becomes "client"; longer results are cut to 60 characters.
  return part.empty() ? "client" : part.substr(0, 60);
}

void ProgressReport(ServerContext& context, const Request& req, Response& res) {
  SecureHeaders(res);
  auto caller = RequireCaller(context, req, res);
  if (!caller) return;
  auto keys = Keys(req, 2, ".pdf");
  if (!keys || (*keys)[0] != "prescriptions") {
    SendServiceError(res, 404, "Not Found.");
    return;
  }
  const std::string& client = (*keys)[1];
  const std::string& key = (*keys)[2];
  // Without asOf the report runs up to the present moment; with it, up to the end of the given
  // day.
  OrvelConnect::DateTime asOf = OrvelConnect::DateTime::Now();
  if (req.has_param("asOf")) {
    auto day = ParseDay(req.get_param_value("asOf"));
    if (!day) {
      SendServiceError(res, 400, "asOf must be a day as YYYY-MM-DD.");
      return;
    }
    asOf = *day;
  }
  // Refused and absent look different only to whoever may read the prescription.
  if (!context.rules.MayRead(*caller, {"prescriptions", client, key})) {
    SendServiceError(res, 403, "Permission denied.");
    return;
  }
  // Blocks this request's thread until one of the two slots is free. It comes after the sign-in,
  // path, date and permission checks, so a request that fails those never waits for a slot or
  // holds one.
  gReportSlots.acquire();
  // Gives the slot back on every way out, including the early returns below and an exception.
  // Without it, two failed reports would block all later ones.
  struct Release {
    ~Release() { gReportSlots.release(); }
  } release;
  CallerSource source(context, *caller);
  std::string error;
  // Any failure to load becomes a 404, which is why permission was checked separately above to
  // answer 403.
  auto input = report::LoadReportInput(source, client, key, report::LoadOptions{}, error);
  if (!input) {
    SendServiceError(res, 404, "Not Found.");
    return;
  }
  std::string node = "prescriptions/" + client + "/" + key;
  report::ProgressFigures figures = report::ComputeFigures(input->prescription, asOf, node, input->issues);
  std::string pdf;
  error = report::RenderProgressReport(*input, figures, pdf);
  if (!error.empty()) {
    spdlog::error("drawing a progress report failed: {}", error);
    SendServiceError(res, 500, "Internal error.");
    return;
  }
  res.status = 200;
  // The client's name goes through FileNamePart, so a quote or line break in it cannot end the
  // quoted file name or start another header.
  res.set_header("Content-Disposition", "attachment; filename=\"orvel-report-" +
                                            FileNamePart(input->clientName) + "-" + asOf.DateText() +
                                            ".pdf\"");
  res.set_content(std::move(pdf), "application/pdf");
}

// The last day anything was played on the prescriptions of one client ("YYYY-MM-DD"), from
// their daily maps; nothing when no day has an entry above 0.
std::optional<std::string> LastPlayedDay(const nlohmann::json& prescriptions) {
  // Starts below any real day, so the first valid entry wins and -1 at the end means none was
  // found.
  int64_t best = -1;
  std::string bestText;
  if (!prescriptions.is_object()) return std::nullopt;
  for (const auto& [key, node] : prescriptions.items()) {
    // A node without "expiration" is not taken for a prescription; Summary counts by the same
    // test.
    if (!node.is_object() || !node.contains("expiration")) continue;
    for (const char* map : {"dailySessions", "dailyActivity", "dailyReps"}) {
      auto it = node.find(map);
      if (it == node.end() || !it->is_object()) continue;
      for (const auto& [day, value] : it->items()) {
        if (!value.is_number_integer() || value.get<int64_t>() <= 0) continue;
        int d = 0;
        int m = 0;
        int y = 0;
        char tail = 0;
        // Day keys run day, month, year: "5_3_2024" is 5 March 2024. Keys with trailing text or an
        // impossible date are skipped, and the month is checked before DaysInMonth uses it.
        if (std::sscanf(day.c_str(), "%d_%d_%d%c", &d, &m, &y, &tail) != 3 || m < 1 || m > 12 || d < 1 ||
            y < 1970 || y > 9999 || d > OrvelConnect::DaysInMonth(y, m)) {
          continue;
        }
        // Packs the date into a number that sorts by time: 5 March 2024 gives 20240305, above
        // 20240229 for 29 February.
        const int64_t order = (static_cast<int64_t>(y) * 100 + m) * 100 + d;
        if (order > best) {
          best = order;
          char text[32];
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
          bestText = text;
        }
      }
    }
  }
  if (best < 0) return std::nullopt;
  return bestText;
}

// Gives "" for a non-object, a missing key or a value that is not a string, so odd records do not
// throw.
std::string Text(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// Includes the request's own thread, so at most three more are started.
constexpr size_t kSummaryThreads = 4;

// One client's line of the list.
Json Summary(CallerSource& source, const std::string& uid, const nlohmann::json& entry) {
  // The defaults stand for whatever is not found: lastActivity stays null for a client who never
  // played.
  Json client = {{"uid", uid},
                 {"name", entry.is_string() ? entry.get<std::string>() : ""},
                 {"lastActivity", nullptr},
                 {"prescriptions", 0},
                 {"readable", true}};
  if (client["name"].get<std::string>().empty()) {
    // Older entries hold true; the personal record has the name.
    report::FetchedJson record = source.GetJson({"clients", uid});
    // A refused or failed read only leaves the name empty; "readable" depends on the prescriptions
    // alone.
    if (record.ok) {
      std::string first = Text(record.value, "firstName");
      std::string last = Text(record.value, "lastName");
      client["name"] = first.empty() ? last : last.empty() ? first : first + " " + last;
    }
  }
  report::FetchedJson prescriptions = source.GetJson({"prescriptions", uid});
  if (!prescriptions.ok) {
    client["readable"] = false;
    return client;
  }
  if (auto day = LastPlayedDay(prescriptions.value)) client["lastActivity"] = *day;
  int count = 0;
  if (prescriptions.value.is_object()) {
    for (const auto& [key, node] : prescriptions.value.items())
      count += node.is_object() && node.contains("expiration");
  }
  client["prescriptions"] = count;
  return client;
}

// Everything the portal's client list shows, in one answer instead of a read per client: each
// client listed under clinicians/<uid>/clients with their name, the last day they played and
// how many prescriptions they have. Each read passes the access rules as the caller; a client
// whose records the caller may not read is listed by the entry's name alone.
void ClientSummaries(ServerContext& context, const Request& req, Response& res) {
  SecureHeaders(res);
  auto caller = RequireCaller(context, req, res);
  if (!caller) return;
  auto keys = Keys(req, 2, ".json");
  if (!keys || (*keys)[0] != "clinicians" || (*keys)[2] != "clients") {
    SendServiceError(res, 404, "Not Found.");
    return;
  }
  CallerSource source(context, *caller);
  // The uid in the path need not be the caller's own; the access rules decide whose list may be
  // read.
  report::FetchedJson entries = source.GetJson({"clinicians", (*keys)[1], "clients"});
  if (!entries.ok) {
    const bool denied = entries.error == "permission denied";
    SendServiceError(res, denied ? 403 : 500, denied ? "Permission denied." : "Internal error.");
    return;
  }
  std::vector<std::pair<std::string, nlohmann::json>> listed;
  if (entries.value.is_object()) {
    for (const auto& [uid, entry] : entries.value.items()) {
      if (cloudcommon::IsValidKey(uid)) listed.emplace_back(uid, entry);
    }
  }
  // A clinic's list is read on a few threads at once: each client's records are one read.
  std::vector<Json> found(listed.size());
  // The shared counter hands each index to exactly one thread, so a slow client holds up one
  // thread while the others carry on.
  std::atomic<size_t> next{0};
  auto work = [&] {
    CallerSource reader(context, *caller);
    for (size_t i = next++; i < listed.size(); i = next++) {
      // An exception leaving a std::thread would end the whole process. Caught here, it costs one
      // line, which is sent as unreadable.
      try {
        found[i] = Summary(reader, listed[i].first, listed[i].second);
      } catch (const std::exception& error) {
        spdlog::error("a client list line failed: {}", error.what());
        found[i] = {{"uid", listed[i].first},
                    {"name", ""},
                    {"lastActivity", nullptr},
                    {"prescriptions", 0},
                    {"readable", false}};
      }
    }
  };
  // One helper for each full 16 clients, up to three: 10 clients get none, 40 get two and 100 get
  // three. Short lists are not worth starting threads for.
  const size_t helpers = std::min<size_t>(kSummaryThreads - 1, listed.size() / 16);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  // The request's thread takes a share too, and does all the work when there are no helpers.
  work();
  // All helpers must finish before found is read and before the locals they hold by reference go
  // away.
  for (auto& thread : threads) thread.join();
  Json clients = Json::array();
  for (auto& client : found) clients.push_back(std::move(client));
  SendJson(res, 200, Json{{"clients", std::move(clients)}});
}

}  // namespace

// The handlers keep a reference to context, so it must outlive the router's use of them. They take
// the keys from the raw path again through Keys, which also checks the collection name and the
// suffix.
void RegisterReportRoutes(Router& server, ServerContext& context) {
  server.Get("/report/v1/sessions/{}/{}/{}.svg",
             [&context](const Request& req, Response& res) { SessionPlot(context, req, res); });
  server.Get("/report/v1/sessions/{}/{}/{}.json",
             [&context](const Request& req, Response& res) { SessionFigures(context, req, res); });
  server.Get("/report/v1/clinicians/{}/clients.json",
             [&context](const Request& req, Response& res) { ClientSummaries(context, req, res); });
  server.Get("/report/v1/prescriptions/{}/{}.pdf",
             [&context](const Request& req, Response& res) { ProgressReport(context, req, res); });
}

}  // namespace orvelcloud
