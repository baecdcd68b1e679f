/*
 * Turns the text of a session file into a SessionFile, collecting problems as issues and keeping
 * what can be read. ReadSessionFile checks the size and loads the bytes, ParseSessionFile splits
 * them into lines and finds the session's record, ReadSessionInfo copies its fields, and the data
 * lines are then read by the sensor type that record gave. So the record has to be read before the
 * samples, and without it no samples are read. Lines and items are views into the text; what the
 * result keeps is copied out.
 */
#include "report/SessionFile.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace report {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// Answers at least one line, even for empty text, so ParseSessionFile may read lines[0] unchecked.
// Empty lines are kept, which makes index + 1 the line number in the file; two lines that each end
// in a newline give three entries, the last one empty.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (true) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (auto& line : lines) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  }
  return lines;
}

// Empty items are kept, so the count is the number of commas plus one: "1.5,,3" gives three items,
// and the empty one fails later in the number parsers instead of shifting its neighbours.
std::vector<std::string_view> SplitItems(std::string_view line) {
  std::vector<std::string_view> items;
  size_t start = 0;
  while (true) {
    size_t end = line.find(',', start);
    if (end == std::string_view::npos) {
      items.push_back(Trim(line.substr(start)));
      break;
    }
    items.push_back(Trim(line.substr(start, end - start)));
    start = end + 1;
  }
  return items;
}

bool ParseDouble(std::string_view item, double& value) {
  if (item.empty()) return false;
  const char* end = item.data() + item.size();
  auto [ptr, ec] = std::from_chars(item.data(), end, value);
  // from_chars also accepts "inf" and "nan" and stops at the first character it cannot use, so the
  // item counts only when it was used up and the value is finite: "1.5s" is refused.
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool ParseInt(std::string_view item, int& value) {
  if (item.empty()) return false;
  const char* end = item.data() + item.size();
  auto [ptr, ec] = std::from_chars(item.data(), end, value);
  // A number too large for an int comes back as an error in ec, and "12.5" stops at the point;
  // both are refused.
  return ec == std::errc() && ptr == end;
}

// A JSON object on one line, or nothing.
std::optional<nlohmann::json> ParseObject(std::string_view line) {
  line = Trim(line);
  if (line.empty() || line.front() != '{') return std::nullopt;
  // With exceptions switched off, broken JSON comes back as a discarded value, which the next line
  // turns into nothing.
  nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

// A missing or null key leaves the field's default without an issue; a value of the wrong kind or
// out of range leaves it too, but is reported. For an int field 3.0 is taken as 3, while 3.5 and
// "3" are reported.
template <typename T>
void ReadField(const nlohmann::json& object, const char* key, T& field, const std::string& source,
               Issues& issues) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    if (it->is_string()) {
      field = it->get<std::string>();
      return;
    }
  } else if constexpr (std::is_same_v<T, bool>) {
    if (it->is_boolean()) {
      field = it->get<bool>();
      return;
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (it->is_number() && std::isfinite(it->get<double>())) {
      field = static_cast<T>(it->get<double>());
      return;
    }
  } else {
    // A whole number the field cannot hold is reported, never wrapped or cast out of range.
    static_assert(std::is_signed_v<T>);
    constexpr T LOWEST = std::numeric_limits<T>::min();
    constexpr T HIGHEST = std::numeric_limits<T>::max();
    // The library's is_number_integer is also true for unsigned numbers, so the unsigned case has
    // to come first; otherwise a value above the int64_t range would be read as a negative one.
    if (it->is_number_unsigned()) {
      if (it->get<uint64_t>() <= static_cast<uint64_t>(HIGHEST)) {
        field = static_cast<T>(it->get<uint64_t>());
        return;
      }
    } else if (it->is_number_integer()) {
      int64_t value = it->get<int64_t>();
      if (value >= LOWEST && value <= HIGHEST) {
        field = static_cast<T>(value);
        return;
      }
    } else if (it->is_number_float()) {
      // -LOWEST as a double is exactly one past HIGHEST for the signed fields read here.
      double value = it->get<double>();
      if (std::isfinite(value) && value == std::trunc(value) && value >= static_cast<double>(LOWEST) &&
          value < -static_cast<double>(LOWEST)) {
        field = static_cast<T>(value);
        return;
      }
    }
  }
  issues.push_back(
      {source, 0, std::string("the session's field \"") + key + "\" has an unexpected value: " + it->dump()});
}

}  // namespace

// A record that names no sensor type leaves it at 0, so then the samples that were read decide.
bool SessionFile::IsLinear() const {
  if (info.sensorType == LINEAR_SENSOR_TYPE) return true;
  return quaternionSamples.empty() && !linearSamples.empty();
}

SessionInfo ReadSessionInfo(const nlohmann::json& session, const std::string& source, Issues& issues) {
  SessionInfo info;
  if (!session.is_object()) return info;
  ReadField(session, "timeStamp", info.timeStamp, source, issues);
  ReadField(session, "playedTime", info.playedTime, source, issues);
  ReadField(session, "playedReps", info.playedReps, source, issues);
  ReadField(session, "difficulty", info.difficulty, source, issues);
  ReadField(session, "level", info.level, source, issues);
  ReadField(session, "game", info.game, source, issues);
  ReadField(session, "gameScore", info.gameScore, source, issues);
  ReadField(session, "sensorType", info.sensorType, source, issues);
  ReadField(session, "ROM", info.rom, source, issues);
  ReadField(session, "forgiveness", info.forgiveness, source, issues);
  ReadField(session, "calibrationStatus", info.calibrationStatus, source, issues);
  ReadField(session, "gameCompleted", info.gameCompleted, source, issues);
  ReadField(session, "client", info.client, source, issues);
  ReadField(session, "prescriptionID", info.prescriptionID, source, issues);
  return info;
}

SessionFile ParseSessionFile(std::string_view text, const std::string& source) {
  SessionFile file;
  file.source = source;
  // The byte order mark has to go first: with it in front, a record on the first line would not
  // begin with "{" and ParseObject would refuse it.
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines = SplitLines(text);

  // The position data line comes first and is normally empty; the session's record follows.
  // A file written without the position line starts with the record itself.
  size_t next = 0;
  if (auto record = ParseObject(lines[0])) {
    file.session = *record;
    next = 1;
  } else if (lines.size() > 1) {
    if (auto secondRecord = ParseObject(lines[1])) {
      file.positionData = std::string(lines[0]);
      file.session = *secondRecord;
      next = 2;
    }
  }
  if (next == 0) {
    file.issues.push_back({source, lines.size() > 1 ? 2 : 1,
                           "not a session data file: the session's record (a JSON line) is missing"});
    return file;
  }
  file.hasHeader = true;
  file.info = ReadSessionInfo(file.session, source, file.issues);

  if (next < lines.size()) {
    if (auto record = ParseObject(lines[next])) {
      file.prescription = *record;
    } else {
      file.issues.push_back({source, static_cast<int>(next + 1),
                             "the prescription's record is not a JSON object; its details are left out"});
    }
    // The line is taken as the prescription's whether or not it parsed, so the data lines start
    // after it either way.
    ++next;
  } else {
    file.issues.push_back({source, static_cast<int>(next + 1),
                           "the file ends before the prescription's record: it is truncated"});
  }

  bool expectLinear = file.info.sensorType == LINEAR_SENSOR_TYPE;
  bool kindKnown = file.session.contains("sensorType");
  double lastTime = -INFINITY;
  for (size_t index = next; index < lines.size(); ++index) {
    int lineNumber = static_cast<int>(index + 1);
    std::string_view line = Trim(lines[index]);
    if (line.empty()) continue;
    std::vector<std::string_view> items = SplitItems(line);
    // Without a recorded type, the first line of 2 or 11 items settles the kind for the rest of
    // the file: after a line of 2, a later line of 11 is skipped with an issue. A line of another
    // length before that is measured against 11.
    if (!kindKnown && (items.size() == 2 || items.size() == 11)) {
      expectLinear = items.size() == 2;
      kindKnown = true;
    }
    size_t expected = expectLinear ? 2 : 11;
    if (items.size() != expected) {
      std::ostringstream message;
      message << "expected " << expected << " values (" << (expectLinear ? "linear" : "orientation")
              << " data line), found " << items.size() << "; line skipped";
      // A file that ends in a newline has an empty last line, passed over above, so this is added
      // only when no newline follows the last data line.
      if (index + 1 == lines.size()) message << " (the file looks truncated)";
      file.issues.push_back({source, lineNumber, message.str()});
      continue;
    }
    double time = 0.0;
    if (!ParseDouble(items[0], time) || time < 0.0) {
      file.issues.push_back(
          {source, lineNumber,
           "the time \"" + std::string(items[0]) + "\" is not a number of seconds; line skipped"});
      continue;
    }
    // Equal times are kept; only a step back is refused, so the stored samples never run
    // backwards.
    if (time < lastTime) {
      file.issues.push_back({source, lineNumber, "the time goes backwards; line skipped"});
      continue;
    }
    if (expectLinear) {
      LinearSample sample;
      sample.time = time;
      if (!ParseInt(items[1], sample.value) || sample.value < 0 || sample.value > 255) {
        file.issues.push_back({source, lineNumber,
                               "the linear value \"" + std::string(items[1]) +
                                   "\" is not a whole number from 0 to 255; line skipped"});
        continue;
      }
      file.linearSamples.push_back(sample);
    } else {
      double v[8];
      bool ok = true;
      // Items 1 to 4 fill v[0] to v[3] for the first sensor, items 5 to 8 fill v[4] to v[7] for
      // the relative orientation, and 9 and 10 are the calibration levels. The loop stops at the
      // first item that fails.
      for (int i = 0; i < 8 && ok; ++i) ok = ParseDouble(items[1 + i], v[i]);
      QuaternionSample sample;
      ok = ok && ParseInt(items[9], sample.calibration1) && ParseInt(items[10], sample.calibration2);
      if (!ok) {
        file.issues.push_back({source, lineNumber, "a value does not parse as a number; line skipped"});
        continue;
      }
      // The file writes w first in both orientations.
      sample.time = time;
      sample.device1 = {v[1], v[2], v[3], v[0]};
      Quaternion relative{v[5], v[6], v[7], v[4]};
      double norm = NormSquared(relative);
      // This is the squared length, so lengths from about 0.71 to 1.22 pass and are scaled to 1
      // below. An all-zero orientation must be caught here, because Normalised would turn it into
      // the identity.
      if (norm < 0.5 || norm > 1.5) {
        file.issues.push_back(
            {source, lineNumber, "the relative orientation is not a rotation; line skipped"});
        continue;
      }
      sample.relative = Normalised(relative);
      file.quaternionSamples.push_back(sample);
    }
    // Only an accepted line moves lastTime: after a sample at 1.0, a line at 900 skipped for a bad
    // value does not make the next one at 1.1 look like a step back.
    lastTime = time;
  }
  return file;
}

SessionFile ReadSessionFile(const std::filesystem::path& path) {
  std::string source = path.string();
  std::error_code error;
  auto size = std::filesystem::file_size(path, error);
  SessionFile empty;
  empty.source = source;
  if (error) {
    empty.issues.push_back({source, 0, "cannot read the session file: " + error.message()});
    return empty;
  }
  // Checked before anything is loaded, so an oversized file never fills memory; one of exactly 64
  // MiB is still read.
  if (size > MAX_SESSION_FILE_BYTES) {
    empty.issues.push_back({source, 0, "the session file is larger than 64 MiB; not read"});
    return empty;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    empty.issues.push_back({source, 0, "cannot open the session file"});
    return empty;
  }
  std::ostringstream content;
  content << in.rdbuf();
  // The views made while parsing point into this temporary string, which lives until the call is
  // done; the SessionFile that comes back holds copies.
  return ParseSessionFile(content.str(), source);
}

}  // namespace report
