#pragma once
// Plays the engine's clips through SDL_mixer: generated samples converted to the device's
// format, WAV and OGG files decoded by the mixer, looping, per-voice and listener volume.
// Main thread only; Open fails cleanly when there is no audio device.

#include <map>
#include <memory>
#include <vector>

#include "engine/Audio.h"

struct Mix_Chunk;

namespace render {

class MixerAudioBackend : public engine::AudioBackend {
 public:
  // Opens the audio device; null when none can be opened.
  static std::unique_ptr<MixerAudioBackend> Open();
  ~MixerAudioBackend() override;

  int Start(const std::shared_ptr<engine::AudioClip>& clip, float volume, bool loop, bool oneShot) override;
  void Stop(int voice) override;
  void Pause(int voice, bool paused) override;
  bool IsPlaying(int voice) const override;
  void SetVolume(int voice, float volume) override;
  void SetMasterVolume(float volume) override;

 private:
  MixerAudioBackend() = default;
  struct Cached {
    std::weak_ptr<engine::AudioClip> clip;
    Mix_Chunk* chunk = nullptr;
    std::vector<unsigned char> pcm;  // owned samples of a generated clip
  };
  Mix_Chunk* ChunkFor(const std::shared_ptr<engine::AudioClip>& clip);
  int ChannelOf(int voice) const;

  int frequency_ = 44100;
  unsigned short format_ = 0;
  int channels_ = 2;
  std::map<const engine::AudioClip*, Cached> chunks_;
  std::vector<int> channelVoice_;  // which voice each mixer channel plays
  int nextVoice_ = 1;
};

}  // namespace render
