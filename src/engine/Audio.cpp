/*
 * Builds sound clips and runs a silent player whose voices are nothing but clock arithmetic. A
 * clip's length is copied into a voice when it starts, and whether that voice still plays is
 * worked out from real time at the moment of asking, so no per-frame update is needed. One backend
 * and one listener volume are shared by the whole process; the volume lives outside the backend
 * and is pushed into each new one as it is installed.
 */
#include "engine/Audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "engine/Log.h"
#include "engine/Math.h"
#include "engine/Time.h"

namespace engine {

namespace {

float& ListenerVolume() {
  static float volume = 1.0f;
  return volume;
}

std::unique_ptr<AudioBackend>& Slot() {
  static std::unique_ptr<AudioBackend> backend;
  return backend;
}

// Each byte passes through unsigned char because plain char may be signed, and a byte such as 0x80
// would then spread ones over the higher bits. Bytes 44 AC 00 00 (hex) give 0x44 + 0xAC * 256 =
// 44100.
std::uint32_t ReadLe32(const char* p) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(p[3])) << 24;
}

// Seconds of sound in a RIFF/WAVE file, 0 when the file is not one we can measure.
double WavLengthSeconds(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char header[12];
  if (!in.read(header, 12) || std::memcmp(header, "RIFF", 4) != 0 || std::memcmp(header + 8, "WAVE", 4) != 0)
    return 0.0;
  std::uint32_t byteRate = 0;
  // The cap ends the walk on a file made of endless tiny chunks; such a file counts as
  // unmeasurable.
  for (int chunks = 0; chunks < 64; ++chunks) {
    char chunk[8];
    if (!in.read(chunk, 8)) return 0.0;
    std::uint32_t size = ReadLe32(chunk + 4);
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      char fmt[16];
      if (!in.read(fmt, 16)) return 0.0;
      byteRate = ReadLe32(fmt + 8);
      // Sixteen bytes of the chunk are already read, and RIFF pads odd chunks to an even length:
      // size 18 skips 2 more bytes, size 17 skips 1 plus 1 of padding.
      in.seekg(static_cast<std::streamoff>(size) - 16 + (size & 1), std::ios::cur);
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // 176400 data bytes at 88200 bytes per second give 2.0 seconds. A data chunk met before any
      // fmt chunk gives 0.
      return byteRate > 0 ? static_cast<double>(size) / byteRate : 0.0;
    } else {
      // Widened first: a chunk that claims 4 GiB must not wrap round to a seek of 0.
      in.seekg(static_cast<std::streamoff>(size) + (size & 1), std::ios::cur);
    }
  }
  return 0.0;
}

}  // namespace

std::shared_ptr<AudioClip> AudioClip::Create(std::string name, std::vector<float> samples, int channels,
                                             int frequency) {
  if (channels < 1 || channels > 8 || frequency < 1000 || frequency > 192000) {
    Log::Warning("AudioClip " + name + ": unsupported format");
    return nullptr;
  }
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->channels = channels;
  clip->frequency = frequency;
  clip->samples = std::move(samples);
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::FromFile(std::string name, std::string path, double lengthSeconds) {
  auto clip = std::make_shared<AudioClip>();
  clip->name = std::move(name);
  clip->path = std::move(path);
  double measured = WavLengthSeconds(clip->path);
  // A measured length wins over the caller's, which serves only when the header yields nothing; a
  // negative one becomes 0.
  clip->fileLengthSeconds_ = measured > 0.0 ? measured : std::max(0.0, lengthSeconds);
  return clip;
}

std::shared_ptr<AudioClip> AudioClip::Tone(std::string name, double frequencyHz, double lengthSeconds,
                                           float amplitude, int frequency) {
  int count = static_cast<int>(std::max(0.0, lengthSeconds) * frequency);
  std::vector<float> samples(static_cast<std::size_t>(count));
  // The fade is 1/200 of a second, or a quarter of a shorter tone: 0.5 s at 44100 Hz has 22050
  // samples and fades over 220. The minimum of 1 keeps the envelope's division valid for tones
  // under four samples.
  int fade = std::max(1, std::min(count / 4, frequency / 200));
  for (int i = 0; i < count; ++i) {
    // The smallest of the three terms rises from 0 at the first sample and falls to 0 at the last,
    // which avoids clicks at both ends.
    double envelope =
        std::min({1.0, static_cast<double>(i) / fade, static_cast<double>(count - 1 - i) / fade});
    samples[static_cast<std::size_t>(i)] =
        static_cast<float>(amplitude * envelope * std::sin(2.0 * Mathf::PI * frequencyHz * i / frequency));
  }
  return Create(std::move(name), std::move(samples), 1, frequency);
}

int AudioClip::samplesPerChannel() const {
  // An incomplete last frame is dropped: 5 samples in 2 channels count as 2. The channel count is
  // a public field, so 0 is guarded against here.
  return static_cast<int>(samples.size() / static_cast<std::size_t>(std::max(1, channels)));
}

double AudioClip::length() const {
  if (!path.empty()) return fileLengthSeconds_;
  return static_cast<double>(samplesPerChannel()) / std::max(1, frequency);
}

double HeadlessAudioBackend::Now() const { return Time::realtimeSinceStartupAsDouble(); }

const HeadlessAudioBackend::Voice* HeadlessAudioBackend::Find(int voice) const {
  for (const Voice& v : voices_)
    if (v.id == voice) return &v;
  return nullptr;
}

int HeadlessAudioBackend::Start(const std::shared_ptr<AudioClip>& clip, float volume, bool loop,
                                bool oneShot) {
  if (!clip) return 0;
  // Ids only count up within a backend, so the id of a forgotten voice does not come to mean a
  // newer one.
  int id = nextVoice_++;
  double now = Now();
  // Voices that have ended are forgotten so that a long run does not grow the list.
  std::erase_if(voices_, [this](const Voice& v) { return Ended(v); });
  voices_.push_back({id, clip->length(), 0.0, now, loop, false, volume});
  played_.push_back({clip->name, volume, loop, oneShot, now, id});
  return id;
}

void HeadlessAudioBackend::Stop(int voice) {
  std::erase_if(voices_, [voice](const Voice& v) { return v.id == voice; });
}

void HeadlessAudioBackend::Pause(int voice, bool paused) {
  for (Voice& v : voices_) {
    // A repeated request must change nothing, or a second pause would add the paused time as
    // played. Started at 10, paused at 12 and resumed at 20, a voice has played 2 seconds, and 3
    // at time 21.
    if (v.id != voice || v.paused == paused) continue;
    double now = Now();
    if (paused) v.playedSeconds += now - v.resumedAt;
    v.resumedAt = now;
    v.paused = paused;
  }
}

bool HeadlessAudioBackend::Ended(const Voice& v) const {
  if (v.loop) return false;
  double played = v.playedSeconds + (v.paused ? 0.0 : Now() - v.resumedAt);
  // With >=, a clip of length 0 has ended as soon as it starts.
  return played >= v.lengthSeconds;
}

bool HeadlessAudioBackend::IsPlaying(int voice) const {
  const Voice* v = Find(voice);
  return v && !v->paused && !Ended(*v);
}

void HeadlessAudioBackend::SetVolume(int voice, float volume) {
  for (Voice& v : voices_)
    if (v.id == voice) v.volume = volume;
}

int HeadlessAudioBackend::PlayCount(const std::string& clipName) const {
  return static_cast<int>(std::count_if(played_.begin(), played_.end(),
                                        [&](const PlayedSound& p) { return p.clip == clipName; }));
}

AudioBackend& Audio::backend() {
  if (!Slot()) {
    Slot() = std::make_unique<HeadlessAudioBackend>();
    Slot()->SetMasterVolume(ListenerVolume());
  }
  return *Slot();
}

void Audio::SetBackend(std::unique_ptr<AudioBackend> backend) {
  // The old backend is destroyed here, so references obtained from backend() end with it. Passing
  // null empties the slot, and the next backend() call fills it with a headless one.
  Slot() = std::move(backend);
  if (Slot()) Slot()->SetMasterVolume(ListenerVolume());
}

HeadlessAudioBackend& Audio::UseHeadless() {
  auto headless = std::make_unique<HeadlessAudioBackend>();
  // Taken before the move, which leaves the local pointer null while the object itself stays where
  // it is.
  HeadlessAudioBackend& ref = *headless;
  ListenerVolume() = 1.0f;
  SetBackend(std::move(headless));
  return ref;
}

float Audio::listenerVolume() { return ListenerVolume(); }

void Audio::listenerVolume(float value) {
  ListenerVolume() = std::isnan(value) ? 0.0f : Mathf::Clamp01(value);
  backend().SetMasterVolume(ListenerVolume());
}

}  // namespace engine
