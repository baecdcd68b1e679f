/*
 * Multiplies the turn on the right, so the axis turns with the object.
 */
#include "game/RotationScript.h"

#include "engine/GameObject.h"
#include "engine/Time.h"

void RotationScript::Update() {
  float degrees = speed * engine::Time::unscaledDeltaTime();
  transform().rotation = transform().rotation * engine::Quaternion::AngleAxis(degrees, axis);
}
