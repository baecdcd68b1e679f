/*
 * Keeps a round on disk while it runs and reads such files back later. Open starts a file with its
 * header record; AppendSample and SetResult only gather records in memory, and Flush brings them
 * to disk, so records gathered since the last successful Flush are lost if the process dies. mEnd
 * is the offset for the next write, and mRoom marks how far the file is already laid out with
 * zeros. Close keeps the file, Discard deletes it. Read takes records up to the first damaged one.
 */
#include "data/RoundJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

namespace OrvelConnect {
namespace {

// Records: one line each, "<type><payload>\t<check>\n", the check being the FNV-1a hash of type
// and payload in 8 hex digits. Payloads hold no line breaks (JSON text, data lines).
constexpr char HEADER = 'H';
constexpr char SAMPLE = 'S';
constexpr char RESULT = 'R';
constexpr const char* SUFFIX = ".journal";

// The type is hashed with the payload, so a changed type letter fails the check as well. The
// multiplication wraps at 32 bits, as the hash requires.
uint32_t Check(char type, std::string_view payload) {
  uint32_t hash = 2166136261u;
  auto mix = [&hash](unsigned char c) {
    hash ^= c;
    hash *= 16777619u;
  };
  mix(static_cast<unsigned char>(type));
  for (char c : payload) mix(static_cast<unsigned char>(c));
  return hash;
}

// Writes the highest digit first and keeps leading zeros: 42 becomes "0000002a". Read relies on
// the fixed width of eight.
void AppendHex(std::string& out, uint32_t value) {
  static constexpr char kHex[] = "0123456789abcdef";
  for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(value >> shift) & 15];
}

// pwrite may take only part of the bytes, so the loop goes on from where it stopped. The explicit
// offset lets a failed write be repeated at the same place.
bool WriteAllAt(int fd, std::string_view bytes, int64_t at) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + written, bytes.size() - written,
                               static_cast<off_t>(at + static_cast<int64_t>(written)));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      // A write of nothing sets no errno; this gives the caller a reason to report and keeps the
      // loop from spinning.
      errno = ENOSPC;
      return false;
    }
    written += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

RoundJournal::~RoundJournal() { Close(); }

// Errors are not reported here; a folder that could not be made shows up when Open fails to create
// its file.
std::string RoundJournal::Folder(const std::string& dataFolder) {
  const std::filesystem::path folder = std::filesystem::path(dataFolder) / "rounds";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  ::chmod(folder.c_str(), 0700);
  return folder.string();
}

// Ends a journal still open on this object first. True means that the header has been written and
// synced.
bool RoundJournal::Open(const std::string& folder, const Header& header, std::string* why) {
  Close();
  auto fail = [why](const std::string& reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  // The key becomes the file name, so it must not be empty or lead out of the folder.
  if (header.roundKey.empty() || header.roundKey.find('/') != std::string::npos ||
      header.roundKey.find("..") != std::string::npos) {
    return fail("the round has no usable key");
  }
  mFile = (std::filesystem::path(folder) / (header.roundKey + SUFFIX)).string();
  // An existing journal with the same key is emptied. Only the owner may read or write a newly
  // made file.
  mFd = ::open(mFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (mFd < 0) return fail(std::string("cannot make ") + mFile + ": " + std::strerror(errno));
  nlohmann::ordered_json json;
  json["roundKey"] = header.roundKey;
  json["uid"] = header.uid;
  json["clinicianAccount"] = header.clinicianAccount;
  json["prescriptionId"] = header.prescriptionId;
  json["prescription"] = header.prescriptionJson;
  json["session"] = header.sessionJson;
  json["game"] = header.gameName;
  mBuffer.clear();
  mEnd = 0;
  mRoom = 0;
  // JSON escapes line breaks and tabs inside texts, so the header stays on one line. Invalid UTF-8
  // is replaced, since dump would otherwise throw.
  Add(HEADER, json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!Flush()) {
    // The reason is built before Discard, whose system calls may change errno.
    const std::string reason = std::string("cannot write ") + mFile + ": " + std::strerror(errno);
    Discard();
    return fail(reason);
  }
  // The folder's entry too, so the file itself survives a power cut.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// Touches memory only. A payload may contain tabs, because Read looks for the last one in the
// line.
void RoundJournal::Add(char type, std::string_view payload) {
  mBuffer += type;
  mBuffer.append(payload);
  mBuffer += '\t';
  AppendHex(mBuffer, Check(type, payload));
  mBuffer += '\n';
}

void RoundJournal::AppendSample(std::string_view line) {
  if (mFd < 0) return;
  // A line break inside a record would end it early, so one leading break is dropped; the rest of
  // the line must hold none.
  if (!line.empty() && line.front() == '\n') line.remove_prefix(1);
  Add(SAMPLE, line);
}

void RoundJournal::SetResult(int32_t time, int32_t reps, int32_t score) {
  if (mFd < 0) return;
  // Three 32-bit numbers need at most 11 characters each; with two spaces and the closing zero
  // that makes 35 + 1 = 36.
  char text[48];
  const int n = std::snprintf(text, sizeof text, "%d %d %d", time, reps, score);
  Add(RESULT, std::string_view(text, n > 0 ? static_cast<size_t>(n) : 0));
}

// Writes all gathered records at mEnd and syncs them. Within the room the file keeps its size, so
// fdatasync has no new length to store.
bool RoundJournal::Flush() {
  if (mFd < 0) return false;
  if (mBuffer.empty()) return true;
  const int64_t end = mEnd + static_cast<int64_t>(mBuffer.size());
  bool written = false;
  int64_t room = mRoom;
  if (end > mRoom) {
    // Past the room (or the header of a new file): the records and a new room of zeros after
    // them, in one write. A disk too full for the room still takes the records alone.
    room = (end / ROOM + 1) * ROOM;
    std::string grown = mBuffer;
    // Fills from mEnd up to the new room. The zeros hold no line break, so Read takes them for an
    // unfinished record and stops there.
    grown.resize(static_cast<size_t>(room - mEnd), '\0');
    written = WriteAllAt(mFd, grown, mEnd) && ::fdatasync(mFd) == 0;
    if (!written) room = std::max(mRoom, end);
  }
  // Serves both the ordinary write within the room and the second try without zeros, which starts
  // again at mEnd.
  if (!written) written = WriteAllAt(mFd, mBuffer, mEnd) && ::fdatasync(mFd) == 0;
  if (!written) {
    // What reached the disk before it refused is a torn tail, which reading ignores; the next
    // try writes the same records, and those gathered since, over it from the same place.
    return false;
  }
  // The offset moves and the buffer empties only after a successful sync; until then the same
  // records stay due.
  mEnd = end;
  mRoom = std::max(room, end);
  mBuffer.clear();
  return true;
}

// Gathered records are dropped unwritten. With no file name held, as after Close, nothing is
// deleted.
void RoundJournal::Discard() {
  if (mFd >= 0) {
    ::close(mFd);
    mFd = -1;
  }
  if (!mFile.empty()) ::unlink(mFile.c_str());
  mFile.clear();
  mBuffer.clear();
}

// A last Flush is tried but its result is not passed on; if it fails, the file keeps what earlier
// flushes wrote.
void RoundJournal::Close() {
  if (mFd >= 0) {
    Flush();
    ::close(mFd);
    mFd = -1;
  }
  // Forgetting the name keeps a later Discard from deleting the finished file.
  mFile.clear();
  mBuffer.clear();
}

// Gives nothing when the file cannot be opened or has no usable header. Damage after the header
// only shortens the result.
std::optional<RoundJournal::Contents> RoundJournal::Read(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string text = whole.str();
  Contents contents;
  contents.file = file;
  bool haveHeader = false;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // torn: the record never got its end
    const std::string_view line(text.data() + start, end - start);
    start = end + 1;
    const size_t tab = line.rfind('\t');
    // Nine is the tab plus eight check digits.
    if (line.empty() || tab == std::string_view::npos || line.size() - tab != 9) break;
    const char type = line.front();
    const std::string_view payload = line.substr(1, tab - 1);
    std::string expected;
    AppendHex(expected, Check(type, payload));
    if (line.substr(tab + 1) != expected) break;  // garbled: nothing after it is trusted
    if (type == HEADER && !haveHeader) {
      // With exceptions turned off, bad JSON yields a discarded value, which is not an object.
      const nlohmann::json json = nlohmann::json::parse(payload, nullptr, false);
      if (!json.is_object()) return std::nullopt;
      Header& header = contents.header;
      header.roundKey = json.value("roundKey", "");
      header.uid = json.value("uid", "");
      header.clinicianAccount = json.value("clinicianAccount", false);
      header.prescriptionId = json.value("prescriptionId", "");
      header.prescriptionJson = json.value("prescription", "");
      header.sessionJson = json.value("session", "");
      header.gameName = json.value("game", "");
      if (header.roundKey.empty() || header.uid.empty()) return std::nullopt;
      haveHeader = true;
    } else if (!haveHeader) {
      return std::nullopt;
    } else if (type == SAMPLE) {
      contents.samples.emplace_back(payload);
    } else if (type == RESULT) {
      int32_t time = 0, reps = 0, score = 0;
      // A later result record replaces an earlier one; one without three numbers is passed over.
      if (std::sscanf(std::string(payload).c_str(), "%d %d %d", &time, &reps, &score) == 3) {
        contents.hasResult = true;
        contents.time = time;
        contents.reps = reps;
        contents.score = score;
      }
    }
  }
  if (!haveHeader) return std::nullopt;
  return contents;
}

// Returns the journals by last write time, oldest first, with the path deciding ties. A folder
// that cannot be opened gives an empty list.
std::vector<RoundJournal::Contents> RoundJournal::ReadAll(const std::string& folder) {
  std::vector<std::pair<std::filesystem::file_time_type, std::string>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (!entry.is_regular_file(error) || entry.path().extension() != SUFFIX) continue;
    files.emplace_back(entry.last_write_time(error), entry.path().string());
  }
  std::sort(files.begin(), files.end());
  std::vector<Contents> journals;
  for (const auto& [when, file] : files) {
    // Files that Read refuses are left out of the list but stay on disk.
    if (auto contents = Read(file)) journals.push_back(std::move(*contents));
  }
  return journals;
}

}  // namespace OrvelConnect
