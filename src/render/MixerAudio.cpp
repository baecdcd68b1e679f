/*
 * Clips are turned into mixer chunks on first use and cached by clip address; Start plays a chunk
 * on a free mixer channel and returns a voice number. Callers hold voices, not channels: Stop,
 * Pause, IsPlaying and SetVolume search the channel table for the voice, so one whose channel has
 * since gone to another sound is ignored. Open has to succeed first, because it records the device
 * format that generated samples are converted to.
 */
#include "render/MixerAudio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <cstring>

#include "engine/Log.h"
#include "engine/Math.h"

namespace render {

namespace {

constexpr int CHANNELS = 32;

// Adding 0.5 rounds to the nearest step of the mixer's 0 to 128 range: 0.3 gives 38.9 and so 38,
// and 1 gives 128.
int MixVolume(float v) { return static_cast<int>(engine::Mathf::Clamp01(v) * MIX_MAX_VOLUME + 0.5f); }

}  // namespace

std::unique_ptr<MixerAudioBackend> MixerAudioBackend::Open() {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    engine::Log::Warning(std::string("No audio: ") + SDL_GetError());
    return nullptr;
  }
  if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
    engine::Log::Warning(std::string("No audio device: ") + Mix_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return nullptr;
  }
  std::unique_ptr<MixerAudioBackend> backend(new MixerAudioBackend());
  // The device may have opened with other settings than those asked for, so the real ones are read
  // back for ChunkFor.
  Mix_QuerySpec(&backend->frequency_, &backend->format_, &backend->channels_);
  Mix_AllocateChannels(CHANNELS);
  backend->channelVoice_.assign(CHANNELS, 0);
  return backend;
}

MixerAudioBackend::~MixerAudioBackend() {
  // Playback stops before the chunks are freed, since a playing channel reads their memory.
  Mix_HaltChannel(-1);
  for (auto& [key, c] : chunks_)
    if (c.chunk) Mix_FreeChunk(c.chunk);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* MixerAudioBackend::ChunkFor(const std::shared_ptr<engine::AudioClip>& clip) {
  auto it = chunks_.find(clip.get());
  // A new clip can get the address of a dead one, so the weak pointer must still lead to this very
  // clip.
  if (it != chunks_.end() && it->second.clip.lock() == clip) return it->second.chunk;
  if (it != chunks_.end()) {
    if (it->second.chunk) Mix_FreeChunk(it->second.chunk);
    chunks_.erase(it);
  }
  Cached cached;
  cached.clip = clip;
  if (!clip->path.empty()) {
    cached.chunk = Mix_LoadWAV(clip->path.c_str());
    if (!cached.chunk) engine::Log::Warning("Sound could not be read: " + clip->path);
  } else if (!clip->samples.empty()) {
    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, AUDIO_F32SYS, static_cast<Uint8>(clip->channels), clip->frequency, format_,
                          static_cast<Uint8>(channels_), frequency_) >= 0) {
      std::size_t bytes = clip->samples.size() * sizeof(float);
      cvt.len = static_cast<int>(bytes);
      // SDL converts in place and may need len_mult times the source size on the way.
      cached.pcm.resize(bytes * static_cast<std::size_t>(std::max(1, cvt.len_mult)));
      std::memcpy(cached.pcm.data(), clip->samples.data(), bytes);
      cvt.buf = cached.pcm.data();
      if (SDL_ConvertAudio(&cvt) == 0) {
        cached.pcm.resize(static_cast<std::size_t>(cvt.len_cvt));
        // The chunk points into pcm without copying it. Moving the entry into the map keeps the
        // vector's heap block, so the pointer stays valid.
        cached.chunk = Mix_QuickLoad_RAW(cached.pcm.data(), static_cast<Uint32>(cached.pcm.size()));
      }
    }
  }
  Mix_Chunk* chunk = cached.chunk;
  // A failed load is stored too, as null, so the file is not tried again while the clip lives.
  chunks_[clip.get()] = std::move(cached);
  return chunk;
}

int MixerAudioBackend::Start(const std::shared_ptr<engine::AudioClip>& clip, float volume, bool loop, bool) {
  if (!clip) return 0;
  Mix_Chunk* chunk = ChunkFor(clip);
  if (!chunk) return 0;
  int channel = Mix_PlayChannel(-1, chunk, loop ? -1 : 0);
  if (channel < 0 || channel >= CHANNELS) return 0;
  Mix_Volume(channel, MixVolume(volume));
  int voice = nextVoice_++;
  channelVoice_[static_cast<std::size_t>(channel)] = voice;
  return voice;
}

int MixerAudioBackend::ChannelOf(int voice) const {
  for (int c = 0; c < CHANNELS; ++c)
    if (channelVoice_[static_cast<std::size_t>(c)] == voice) return c;
  return -1;
}

void MixerAudioBackend::Stop(int voice) {
  int c = ChannelOf(voice);
  if (c < 0) return;
  Mix_HaltChannel(c);
  channelVoice_[static_cast<std::size_t>(c)] = 0;
}

void MixerAudioBackend::Pause(int voice, bool paused) {
  int c = ChannelOf(voice);
  if (c < 0) return;
  if (paused)
    Mix_Pause(c);
  else
    Mix_Resume(c);
}

bool MixerAudioBackend::IsPlaying(int voice) const {
  int c = ChannelOf(voice);
  return c >= 0 && Mix_Playing(c) && !Mix_Paused(c);
}

void MixerAudioBackend::SetVolume(int voice, float volume) {
  int c = ChannelOf(voice);
  if (c >= 0) Mix_Volume(c, MixVolume(volume));
}

void MixerAudioBackend::SetMasterVolume(float volume) { Mix_MasterVolume(MixVolume(volume)); }

}  // namespace render
