#include "data/GameManager.h"

#include <algorithm>

#include "data/NetworkManager.h"
#include "data/PlaySession.h"
#include "data/RecordJson.h"
#include "data/RoundJournal.h"
#include "device/AppLink.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Time.h"
#include "motion/DeviceManager.h"
#include "motion/DevicePair.h"
#include "platform/cloud/DeviceIdentity.h"

namespace OrvelConnect {

GameManager* GameManager::instance = nullptr;

GameManager::~GameManager() { Release(); }

void GameManager::Awake() {
  // A second recorder on another game object removes that whole object; one on the same object
  // takes over as the instance.
  if (instance && instance != this && instance->gameObject() != gameObject()) {
    engine::GameObject::Destroy(gameObject());
    return;
  }
  instance = this;
  isPlaying = false;
  isPaused = false;
  // Setting a start or end position marks the session being recorded as valid.
  AppLink::instance().markSessionValid = [this] {
    if (session) session->validSession = true;
  };
}

void GameManager::OnDestroy() {
  // The scene (or the app: its window closed, SIGTERM) goes while a round runs: the round ends
  // the normal way, with what was played.
  if (isPlaying && session && !resultSent) StopPlaying(runningScore, false);
  if (journal) journal->Close();
  Release();
}

void GameManager::Release() {
  // A rejected duplicate also ends up here, and must not clear the instance or the callback of the
  // recorder in charge.
  if (instance != this) return;
  instance = nullptr;
  AppLink::instance().markSessionValid = nullptr;
}

void GameManager::StartPlaying(const std::string& newDifficulty, int level) {
  if (newDifficulty != "easy" && newDifficulty != "medium" && newDifficulty != "hard") return;
  resultSent = false;
  difficulty = newDifficulty;

  DeviceManager* devices = DeviceManager::instance;
  playerDevices = devices ? &devices->GetDevicePair(0) : nullptr;
  // The round's count starts at 0; the cycle under way counts when the limb rests at the start.
  if (playerDevices) playerDevices->resetRepetitionCount();

  NetworkManager* network = NetworkManager::instance;
  if (!network || !network->mPrescription) return;
  runningTime = 0.0f;
  runningScore = 0;
  isPlaying = true;
  isPaused = false;
  if (network->offlineMode) return;

  auto made = std::make_shared<PlaySession>();
  made->timeStamp = NetworkManager::UnixTimeNow();
  made->prescriptionID = network->mPrescriptionId;
  made->IPAddress = network->IPAddress;
  if (playerDevices) {
    made->deviceMACAddresses = playerDevices->GetDeviceNames();
    if (const auto& first = playerDevices->Device1(); first && first->sensor) {
      made->firmwareVersion = first->sensor->FirmwareVersion;
      made->sensorType = first->sensor->sensorType;
    }
  }
  made->client = network->playerId;
  made->ROM = devices ? devices->GetRomAngle(0) : 0.0f;
  made->forgiveness = network->mPrescription->forgiveness;
  made->calibrationStatus = devices ? devices->GetCalibrationStatus(0) : 0;
  made->game = network->gameName;
  made->difficulty = difficulty;
  made->level = level;
  made->roundKey = platform::NewGuid();
  session = std::move(made);
  OpenJournal();
}

void GameManager::OpenJournal() {
  NetworkManager* network = NetworkManager::instance;
  // A round started over the one running replaces it silently: its journal goes too.
  if (journal) journal->Discard();
  journal = std::make_unique<RoundJournal>();
  journalFlushedAt = 0.0f;
  journalFlushedReps = 0;
  journalFlushedScore = 0;
  if (!network || !network->firebase || !session) return;
  RoundJournal::Header header;
  header.roundKey = session->roundKey;
  header.uid = network->userId;
  header.clinicianAccount = network->clinician;
  header.prescriptionId = network->mPrescriptionId;
  header.prescriptionJson = RecordToJsonText(*network->mPrescription);
  header.sessionJson = RecordToJsonText(*session);
  header.gameName = network->gameName;
  std::string why;
  if (!journal->Open(RoundJournal::Folder(network->firebase->config().ResolvedDataFolder()), header, &why)) {
    engine::Log::Error("The round's journal could not be made (" + why + "); a round cut short now is lost");
  }
}

void GameManager::Journal(bool sampled) {
  if (!journal || !journal->IsOpen() || !session) return;
  if (sampled && !session->SampledData().empty()) journal->AppendSample(session->SampledData().back());
  const int reps = playerDevices ? playerDevices->repetitionNumber : 0;
  if (reps == journalFlushedReps && runningScore == journalFlushedScore &&
      runningTime - journalFlushedAt < JOURNAL_FLUSH_TIME) {
    return;
  }
  journal->SetResult(static_cast<int32_t>(runningTime), reps, runningScore);
  if (journal->Flush()) {
    journalFlushedAt = runningTime;
    journalFlushedReps = reps;
    journalFlushedScore = runningScore;
  }
}

void GameManager::Update() {
  if (!isPlaying || isPaused) return;
  const float frame = engine::Time::unscaledDeltaTime();
  // A frame of a second or more is the app coming back from the background.
  if (frame < 1.0f) runningTime += frame;
  if (!session) return;  // offline: the round counts time but records nothing
  dataSamplingTimer -= frame;
  if (dataSamplingTimer >= 0.0f || (session->calibrationStatus < MIN_RECORDED_CALIBRATION &&
                                    session->sensorType != DevicePair::LINEAR_SENSOR_TYPE)) {
    Journal(false);
    return;
  }
  const size_t lines = session->SampledData().size();
  Sample();
  dataSamplingTimer = DATA_SAMPLING_TIME;
  Journal(session->SampledData().size() > lines);
}

void GameManager::Sample() {
  DeviceManager* devices = DeviceManager::instance;
  if (!devices || !playerDevices) return;
  const auto& first = playerDevices->Device1();
  if (!first || !first->sensor) return;  // the sensor left the pair during the round
  if (session->sensorType == DevicePair::LINEAR_SENSOR_TYPE) {
    session->AddDataValues(runningTime, first->sensor->linearValue);
    return;
  }
  const Quaternion q1 = devices->GetDevice1Quaternion(0);
  const Quaternion r = devices->GetRelativeQuaternion(0);
  const auto& second = playerDevices->Device2();
  const int c1 = first->sensor->calSys;
  // A pair without a second sensor records calibration 0 for it.
  const int c2 = second && second->sensor ? second->sensor->calSys : 0;
  session->AddDataValues(runningTime, q1.x, q1.y, q1.z, q1.w, r.x, r.y, r.z, r.w, c1, c2);
}

void GameManager::StopPlaying(int gameScore, bool gameCompleted) {
  isPlaying = false;
  isPaused = false;
  NetworkManager* network = NetworkManager::instance;
  if (!network || network->offlineMode || !session || resultSent) return;
  resultSent = true;
  session->gameCompleted = gameCompleted;
  const int reps = playerDevices ? playerDevices->repetitionNumber : 0;
  const bool stored = network->AddGameResult(static_cast<int>(runningTime), reps, difficulty,
                                             std::max(gameScore, 0), *session);
  // The journal goes once the round is on disk in the write queue; while it is not (the disk
  // refused it), the journal stays and the round is sent from it at the next start, under the
  // same key, so it still counts once.
  if (journal) {
    if (stored) {
      journal->Discard();
    } else {
      journal->Close();
    }
  }
  session.reset();
}

void GameManager::DropRound() {
  isPlaying = false;
  isPaused = false;
  resultSent = true;
  if (session) session->DiscardData();
  if (journal) journal->Discard();
  session.reset();
}

void GameManager::DiscardDataCollection() {
  if (session) session->DiscardData();
}

}  // namespace OrvelConnect
