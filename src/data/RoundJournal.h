#pragma once
// The journal of one round being played: its description when it starts, then its data lines
// and its running result, one record after another in a file of its own in the app's data folder
// ("rounds/", 0700; the file 0600). Appends gather in memory; Flush writes them and waits until
// the disk has them (fdatasync), so a kill, a crash or a power cut loses at most what came after
// the last flush. Each record carries its own check; a torn, garbled or zero tail is where the
// journal ends when the file is read back. A round that ended the normal way removes its journal
// once its result is stored; one still there at the next start was cut short and is sent from
// what it holds. One thread at a time per journal; reading is free-standing.
//
// Room ahead: Open makes the file ROOM bytes of zeros that are on the disk (written, not just
// reserved), so that a flush writes its records over blocks that exist and the file's size does
// not change: the disk has only the data to sync, not the file system's own records as well. A
// flush that passes the room grows it by ROOM in the same write, about once in three minutes of
// play. Journals written by earlier versions (appended, without the zeros) read the same way.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace OrvelConnect {

class RoundJournal {
 public:
  // What a round's result needs besides its samples, known when it starts.
  struct Header {
    std::string roundKey;
    std::string uid;  // the signed-in account that plays
    bool clinicianAccount = false;
    std::string prescriptionId;
    std::string prescriptionJson;  // the prescription's record as the round started
    std::string sessionJson;       // the session's record as the round started
    std::string gameName;
  };

  // A journal read back: its header, its data lines (without their leading "\n") and the last
  // running result flushed, if any.
  struct Contents {
    std::string file;
    Header header;
    std::vector<std::string> samples;
    bool hasResult = false;
    int32_t time = 0;
    int32_t reps = 0;
    int32_t score = 0;
  };

  // The zeroed room a journal starts with and grows by.
  static constexpr int64_t ROOM = 128 * 1024;

  RoundJournal() = default;
  ~RoundJournal();
  RoundJournal(const RoundJournal&) = delete;
  RoundJournal& operator=(const RoundJournal&) = delete;

  // The journals' folder below a data folder (made, 0700, when missing).
  static std::string Folder(const std::string& dataFolder);

  // Makes the round's file in `folder` and writes the header to disk; false (with the reason)
  // when the file cannot be made or written.
  bool Open(const std::string& folder, const Header& header, std::string* why = nullptr);
  bool IsOpen() const { return mFd >= 0; }

  // Gathered in memory until the next Flush.
  void AppendSample(std::string_view line);
  void SetResult(int32_t time, int32_t reps, int32_t score);
  // Writes what was gathered and waits for the disk; false when the disk refused (what was
  // gathered is kept for the next try).
  bool Flush();
  // The round's result is stored elsewhere: the file goes.
  void Discard();
  // The file stays for the next start.
  void Close();

  // Every journal in `folder`, oldest first; files that hold no readable header are skipped.
  static std::vector<Contents> ReadAll(const std::string& folder);
  static std::optional<Contents> Read(const std::string& file);

 private:
  void Add(char type, std::string_view payload);

  int mFd = -1;
  std::string mFile;
  std::string mBuffer;
  int64_t mEnd = 0;   // where the next record goes: the end of the records on the disk
  int64_t mRoom = 0;  // the file's size, zeros after mEnd
};

}  // namespace OrvelConnect
