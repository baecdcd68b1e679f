/*
 * Shades a rectangle with child bands and moves objects along x, frame by frame. GradientBands
 * builds its children once in Start and recolours them in every LateUpdate from the hidden
 * rectangle, so a later colour change still shows. Drift steps on from the current position, while
 * Sway works out each position from the place it noted in Start.
 */
#include "game/SceneLife.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/GameObject.h"
#include "engine/Math.h"
#include "engine/Time.h"

using engine::Color;

void GradientBands::Start() {
  if (!mesh) mesh = gameObject()->GetComponent<engine::RectShape>();
  if (!mesh) return;
  // At least two bands, because LateUpdate divides by the count minus one.
  int count = std::max(2, bands);
  float h = mesh->size.y / static_cast<float>(count);
  for (int k = 0; k < count; ++k) {
    engine::GameObject* band = engine::GameObject::Create(gameObject()->name + "Band", gameObject());
    band->transform.position = {0.0f, mesh->size.y / 2 - h * (static_cast<float>(k) + 0.5f), 0.0f};
    auto* rect = band->AddComponent<engine::RectShape>();
    // A hair taller than its share, so that neighbouring bands meet without a seam.
    rect->size = {mesh->size.x, h * 1.02f};
    rect->sortingOrder = mesh->sortingOrder;
    bands_.push_back(rect);
  }
  LateUpdate();
  mesh->enabled(false);
}

void GradientBands::LateUpdate() {
  if (!mesh || bands_.empty()) return;
  Color base = mesh->material
                   ? Color(mesh->color.r * mesh->material->color.r, mesh->color.g * mesh->material->color.g,
                           mesh->color.b * mesh->material->color.b, 1.0f)
                   : Color(mesh->color.r, mesh->color.g, mesh->color.b, 1.0f);
  Color top = Color::Lerp(base, Color::white(), lighter);
  Color bottom = Color::Lerp(base, Color::black(), darker);
  for (std::size_t k = 0; k < bands_.size(); ++k) {
    float t = static_cast<float>(k) / static_cast<float>(bands_.size() - 1);
    Color c = Color::Lerp(top, bottom, t);
    c.a = 1.0f;
    bands_[k]->color = c;
  }
}

void Drift::Update() {
  engine::Vector3 p = transform().position;
  p.x += speed * engine::Time::deltaTime();
  if (p.x > toX) p.x = fromX;
  transform().position = p;
}

void Sway::Start() { home_ = transform().position; }

void Sway::Update() {
  // The period is held at 0.1 s or more, so that a zero cannot divide. A phase of 0.25 puts the
  // object a full amplitude towards positive x at time 0.
  float t = engine::Time::time() / std::max(0.1f, periodSeconds) + phase;
  engine::Vector3 p = home_;
  p.x += amplitude * std::sin(t * 2.0f * engine::Mathf::PI);
  transform().position = p;
}
