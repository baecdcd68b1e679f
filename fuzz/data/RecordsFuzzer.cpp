// Feeds arbitrary text to the records' JSON reading (every record type, the old preference
// format) and checks that what reads also writes and reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "data/Client.h"
#include "data/Exercise.h"
#include "data/GameInfo.h"
#include "data/OldFormat.h"
#include "data/PlaySession.h"
#include "data/Prescription.h"
#include "data/RecordJson.h"
#include "data/User.h"

namespace {

template <class R>
void Check(std::string_view text) {
  OrvelConnect::Parsed<R> parsed = OrvelConnect::RecordFromJsonText<R>(text);
  if (!parsed) {
    if (parsed.error.empty()) std::abort();  // a failure always says why
    return;
  }
  const std::string written = OrvelConnect::RecordToJsonText(*parsed);
  OrvelConnect::Parsed<R> again = OrvelConnect::RecordFromJsonText<R>(written);
  if (!again || OrvelConnect::RecordToJsonText(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Check<OrvelConnect::Prescription>(text);
  Check<OrvelConnect::PlaySession>(text);
  Check<OrvelConnect::User>(text);
  Check<OrvelConnect::Client>(text);
  Check<OrvelConnect::Exercise>(text);
  Check<OrvelConnect::Workout>(text);
  Check<OrvelConnect::GameInfo>(text);
  Check<OrvelConnect::Score>(text);
  Check<OrvelConnect::OldFormat>(text);
  return 0;
}
