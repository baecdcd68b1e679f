#pragma once
// The scenes of the clinician side: "0LoginScene", "1PrescriptionsScene" and
// "1OfflineDifficultyScene". The app registers them once at start-up. Main thread only.

namespace OrvelConnect {

void RegisterClinicianScenes();

}  // namespace OrvelConnect
