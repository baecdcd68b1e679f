#pragma once
// A behaviour that writes its lifetime calls into a shared list, for order checks.

#include <string>
#include <vector>

#include "engine/Behaviour.h"

namespace enginetest {

using Events = std::vector<std::string>;

struct Recorder : engine::Behaviour {
  Recorder(Events& out, std::string label) : events(out), who(std::move(label)) {}
  void Awake() override { Note("Awake"); }
  void OnEnable() override { Note("OnEnable"); }
  void Start() override { Note("Start"); }
  void FixedUpdate() override { Note("FixedUpdate"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
  void Note(const std::string& what) { events.push_back(who.empty() ? what : who + "." + what); }

  Events& events;
  std::string who;
};

}  // namespace enginetest
