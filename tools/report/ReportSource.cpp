/*
 * Extracts a storage object's name from a download address and shortens addresses for messages, by
 * plain string searches. ObjectNameFromAddress finds where the encoded name starts, cuts it at the
 * query or fragment, decodes it and only then checks it, so an encoded slash or dot is judged as
 * the real character.
 */
#include "report/ReportSource.h"

#include "cloudcommon/TreePath.h"

namespace report {

std::optional<std::string> ObjectNameFromAddress(const std::string& downloadAddress) {
  size_t start = 0;
  if (downloadAddress.rfind("/o/", 0) == 0) {
    start = 3;
  } else {
    size_t bucket = downloadAddress.find("/v0/b/");
    if (bucket == std::string::npos) return std::nullopt;
    size_t bucketEnd = downloadAddress.find('/', bucket + 6);
    if (bucketEnd == std::string::npos || downloadAddress.compare(bucketEnd, 3, "/o/") != 0)
      return std::nullopt;
    start = bucketEnd + 3;
  }
  size_t end = downloadAddress.find_first_of("?#", start);
  std::string encoded =
      downloadAddress.substr(start, end == std::string::npos ? std::string::npos : end - start);
  auto name = cloudcommon::PercentDecode(encoded);
  if (!name || !cloudcommon::IsValidObjectName(*name)) return std::nullopt;
  size_t segmentStart = 0;
  // The loop runs once more at name->size(), so a trailing slash shows up as an empty segment:
  // "a/" gives "a", then "", and is refused.
  while (segmentStart <= name->size()) {
    size_t segmentEnd = name->find('/', segmentStart);
    if (segmentEnd == std::string::npos) segmentEnd = name->size();
    std::string_view segment(name->data() + segmentStart, segmentEnd - segmentStart);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    segmentStart = segmentEnd + 1;
  }
  return name;
}

std::string AddressForMessages(const std::string& downloadAddress) {
  size_t query = downloadAddress.find_first_of("?#");
  if (query == std::string::npos) return downloadAddress;
  return downloadAddress.substr(0, query) + "?…";
}

}  // namespace report
