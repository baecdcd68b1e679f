#pragma once
// Creates the shell's managers that live for the whole run, each on its own object kept across
// scene changes: navigation, translations, alert dialogs, interface sounds, music and the
// permission checks. Call once at start-up, on the main thread, before the first scene loads.
namespace OrvelConnect {

void CreateShell();

}  // namespace OrvelConnect
