#pragma once
// Sound clips and the backend that plays them. The desktop front end installs a mixer backend;
// everywhere else (tests, no audio device) the headless backend plays nothing and records what
// was played. Main thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace engine {

// A sound: generated PCM samples (interleaved floats, -1..1) or a file the backend decodes.
class AudioClip {
 public:
  std::string name;
  int channels = 1;
  int frequency = 44100;
  std::vector<float> samples;
  // A WAV or OGG file for the mixer; empty for generated clips.
  std::string path;

  // A clip of generated samples; null for a channel count or frequency that makes no sense.
  static std::shared_ptr<AudioClip> Create(std::string name, std::vector<float> samples, int channels = 1,
                                           int frequency = 44100);
  // A clip of a file; its length is read from a PCM WAV header, else taken from lengthSeconds.
  static std::shared_ptr<AudioClip> FromFile(std::string name, std::string path, double lengthSeconds = 0.0);
  // A sine tone with short fades, for interface sounds drawn by code.
  static std::shared_ptr<AudioClip> Tone(std::string name, double frequencyHz, double lengthSeconds,
                                         float amplitude = 0.5f, int frequency = 44100);

  int samplesPerChannel() const;
  double length() const;

 private:
  double fileLengthSeconds_ = 0.0;
};

struct PlayedSound {
  std::string clip;
  float volume = 1.0f;
  bool loop = false;
  bool oneShot = false;
  double atSeconds = 0.0;  // real time since the engine started
  int voice = 0;
};

class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  // Starts a clip; returns a voice id (> 0) or 0 when the clip cannot be played.
  virtual int Start(const std::shared_ptr<AudioClip>& clip, float volume, bool loop, bool oneShot) = 0;
  virtual void Stop(int voice) = 0;
  virtual void Pause(int voice, bool paused) = 0;
  virtual bool IsPlaying(int voice) const = 0;
  virtual void SetVolume(int voice, float volume) = 0;
  // The listener's volume over every voice, 0..1.
  virtual void SetMasterVolume(float volume) = 0;
};

// Plays in silence: a voice lasts as long as its clip in real time (for ever when looping).
class HeadlessAudioBackend : public AudioBackend {
 public:
  int Start(const std::shared_ptr<AudioClip>& clip, float volume, bool loop, bool oneShot) override;
  void Stop(int voice) override;
  void Pause(int voice, bool paused) override;
  bool IsPlaying(int voice) const override;
  void SetVolume(int voice, float volume) override;
  void SetMasterVolume(float volume) override { masterVolume_ = volume; }

  const std::vector<PlayedSound>& played() const { return played_; }
  // How many times a clip of this name was started.
  int PlayCount(const std::string& clipName) const;
  float masterVolume() const { return masterVolume_; }
  void Clear() { played_.clear(); }

 private:
  struct Voice {
    int id;
    double lengthSeconds;
    double playedSeconds;  // up to pauseAt or the last resume
    double resumedAt;
    bool loop;
    bool paused;
    float volume;
  };
  double Now() const;
  bool Ended(const Voice& v) const;
  const Voice* Find(int voice) const;

  std::vector<PlayedSound> played_;
  std::vector<Voice> voices_;
  int nextVoice_ = 1;
  float masterVolume_ = 1.0f;
};

class Audio {
 public:
  // The backend in use; a headless one until another is installed.
  static AudioBackend& backend();
  static void SetBackend(std::unique_ptr<AudioBackend> backend);
  // Installs a fresh headless backend and returns it (tests read what played); the listener
  // volume goes back to 1.
  static HeadlessAudioBackend& UseHeadless();
  // The listener's volume over every sound, 0..1; kept across backend changes.
  static float listenerVolume();
  static void listenerVolume(float value);
};

}  // namespace engine
