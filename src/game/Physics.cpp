/*
 * Connects the engine's colliders and bodies to a Bullet world. Enabled colliders join a registry;
 * Step takes in those not yet in the world, pushes moved transforms to Bullet, advances once,
 * writes the body poses back and then reports contacts that have just begun. A Collider owns its
 * Bullet shape and object, and a RigidBody reaches that object only through its collider_ link.
 * Until the link exists, the RigidBody keeps velocities and forces itself and hands them over in
 * Adopt. The first PhysicsWorld to awake becomes the instance and does the stepping.
 */
#include "game/Physics.h"

#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/Log.h"

using engine::Quaternion;
using engine::Vector3;

namespace {

btVector3 ToBt(Vector3 v) { return {v.x, v.y, v.z}; }
Vector3 FromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
btQuaternion ToBt(Quaternion q) { return {q.x, q.y, q.z, q.w}; }
Quaternion FromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

std::vector<Collider*>& Registry() {
  static std::vector<Collider*> all;
  return all;
}

bool SamePose(Vector3 a, Quaternion qa, Vector3 b, Quaternion qb) { return a == b && qa == qb; }

}  // namespace

Collider::Collider() = default;
Collider::~Collider() { Release(); }

void Collider::OnEnable() {
  auto& all = Registry();
  if (std::find(all.begin(), all.end(), this) == all.end()) all.push_back(this);
}

void Collider::OnDisable() { Release(); }

void Collider::OnDestroy() { Release(); }

// Runs from OnDisable, OnDestroy and the destructor, so it has to be harmless when repeated. The
// world lets go of the object before it is destroyed, and the object goes before the shape it
// points to.
void Collider::Release() {
  auto& all = Registry();
  all.erase(std::remove(all.begin(), all.end(), this), all.end());
  if (inWorld_ && PhysicsWorld::instance) PhysicsWorld::instance->Remove(*this);
  // Cuts the back link, so the RigidBody falls back on its own stored values instead of a
  // destroyed object.
  if (body_) body_->collider_ = nullptr;
  body_ = nullptr;
  inWorld_ = false;
  object_.reset();
  shape_.reset();
}

const std::vector<Collider*>& Collider::All() { return Registry(); }

btRigidBody* RigidBody::Body() const {
  // The cast holds because collider_ is set only where Adopt creates a btRigidBody for that
  // collider.
  return collider_ ? static_cast<btRigidBody*>(collider_->object_.get()) : nullptr;
}

Vector3 RigidBody::velocity() const {
  if (auto* b = Body()) return FromBt(b->getLinearVelocity());
  return velocity_;
}

void RigidBody::velocity(Vector3 value) {
  velocity_ = value;
  if (auto* b = Body()) {
    b->setLinearVelocity(ToBt(value));
    // Setting zero does not wake a sleeping body.
    if (!kinematic_ && value != Vector3::zero()) b->activate(true);
  }
}

Vector3 RigidBody::angularVelocity() const {
  if (auto* b = Body()) return FromBt(b->getAngularVelocity());
  return angularVelocity_;
}

void RigidBody::angularVelocity(Vector3 value) {
  angularVelocity_ = value;
  if (auto* b = Body()) b->setAngularVelocity(ToBt(value));
}

void RigidBody::isKinematic(bool value) {
  if (kinematic_ == value) return;
  kinematic_ = value;
  if (value) {
    velocity_ = Vector3::zero();
    angularVelocity_ = Vector3::zero();
  }
  ApplyState();
}

void RigidBody::sleepThreshold(float value) {
  sleepThreshold_ = std::max(0.0f, value);
  if (auto* b = Body()) {
    // The threshold is an energy per unit of mass, v * v / 2, so 0.005 gives a speed of 0.1. The
    // same number bounds linear and angular speed.
    float speed = std::sqrt(2.0f * sleepThreshold_);
    b->setSleepingThresholds(speed, speed);
  }
}

void RigidBody::Sleep() {
  // Remembered here because a kinematic body is not put to sleep in Bullet; ApplyState uses the
  // flag when the body turns dynamic.
  asleep_ = true;
  velocity_ = Vector3::zero();
  angularVelocity_ = Vector3::zero();
  if (auto* b = Body()) {
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->clearForces();
    if (!kinematic_) b->forceActivationState(ISLAND_SLEEPING);
  }
}

void RigidBody::WakeUp() {
  asleep_ = false;
  if (auto* b = Body(); b && !kinematic_) b->activate(true);
}

bool RigidBody::IsSleeping() const {
  if (auto* b = Body()) return !kinematic_ && b->getActivationState() == ISLAND_SLEEPING;
  return asleep_;
}

void RigidBody::AddForce(Vector3 force, ForceMode mode) {
  if (kinematic_) return;
  // A velocity change of 2 on a mass of 0.5 becomes an impulse of 1.
  Vector3 impulse = mode == ForceMode::VELOCITY_CHANGE ? force * mass : force;
  auto* b = Body();
  if (!b) {
    if (mode == ForceMode::FORCE)
      pendingForce_ += force;
    else
      pendingImpulse_ += impulse;
    asleep_ = false;
    return;
  }
  b->activate(true);
  asleep_ = false;
  if (mode == ForceMode::FORCE)
    b->applyCentralForce(ToBt(force));
  else
    b->applyCentralImpulse(ToBt(impulse));
}

Vector3 RigidBody::position() const {
  // This is Bullet's pose: a transform moved since the last step shows here only after
  // FollowTransforms has run.
  if (auto* b = Body()) return FromBt(b->getWorldTransform().getOrigin());
  return gameObject() ? gameObject()->transform.position : Vector3::zero();
}

void RigidBody::Adopt(btRigidBody* body) {
  body->setDamping(drag, angularDrag);
  body->setLinearFactor(ToBt(linearFactor));
  body->setAngularFactor(ToBt(angularFactor));
  float speed = std::sqrt(2.0f * sleepThreshold_);
  body->setSleepingThresholds(speed, speed);
  // Sweeps a fast body so it does not pass through thin colliders within one step: with r = 0.2
  // the sweep starts once a step moves it more than 0.1, using a sphere of radius 0.18.
  if (continuous && collider_) {
    float r = collider_->shape == ColliderShape::SPHERE
                  ? collider_->radius
                  : 0.5f * std::min({collider_->size.x, collider_->size.y, collider_->size.z});
    body->setCcdMotionThreshold(r * 0.5f);
    body->setCcdSweptSphereRadius(r * 0.9f);
  }
  body->setLinearVelocity(ToBt(velocity_));
  body->setAngularVelocity(ToBt(angularVelocity_));
  // Mass and activation are set here, so the saved impulses come after it; a kinematic body loses
  // them.
  ApplyState();
  if (!kinematic_) {
    if (pendingImpulse_ != Vector3::zero()) body->applyCentralImpulse(ToBt(pendingImpulse_));
    if (pendingForce_ != Vector3::zero()) body->applyCentralForce(ToBt(pendingForce_));
  }
  pendingImpulse_ = pendingForce_ = Vector3::zero();
}

void RigidBody::ApplyState() {
  auto* b = Body();
  if (!b) return;
  int flags = b->getCollisionFlags();
  if (kinematic_) {
    b->setCollisionFlags(flags | btCollisionObject::CF_KINEMATIC_OBJECT);
    b->setLinearVelocity(btVector3(0, 0, 0));
    b->setAngularVelocity(btVector3(0, 0, 0));
    b->clearForces();
    b->forceActivationState(DISABLE_DEACTIVATION);
  } else {
    b->setCollisionFlags(flags & ~btCollisionObject::CF_KINEMATIC_OBJECT);
    // A body released while asleep stays put until something wakes it.
    b->forceActivationState(asleep_ ? ISLAND_SLEEPING : ACTIVE_TAG);
    if (!asleep_) b->activate(true);
  }
  btVector3 inertia(0, 0, 0);
  if (collider_ && collider_->shape_) collider_->shape_->calculateLocalInertia(mass, inertia);
  // Bullet reads a mass of 0 as immovable; turning dynamic again restores the mass and the inertia
  // computed from the shape.
  b->setMassProps(kinematic_ ? 0.0f : mass, kinematic_ ? btVector3(0, 0, 0) : inertia);
  b->setGravity(useGravity && PhysicsWorld::instance ? ToBt(PhysicsWorld::instance->gravity)
                                                     : btVector3(0, 0, 0));
  b->updateInertiaTensor();
}

PhysicsWorld* PhysicsWorld::instance = nullptr;

PhysicsWorld::PhysicsWorld()
    : configuration_(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher_(std::make_unique<btCollisionDispatcher>(configuration_.get())),
      broadphase_(std::make_unique<btDbvtBroadphase>()),
      solver_(std::make_unique<btSequentialImpulseConstraintSolver>()),
      world_(std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                       configuration_.get())) {}

PhysicsWorld::~PhysicsWorld() { Shutdown(); }

void PhysicsWorld::Awake() {
  if (instance && instance != this) {
    engine::Log::Warning("A second physics world in the scenes; the first one keeps stepping");
    return;
  }
  instance = this;
  world_->setGravity(ToBt(gravity));
  if (engine::Engine::instance) {
    // The hook captures this, so Shutdown has to clear it before the object goes.
    engine::Engine::instance->SetPhysicsStep([this](float dt) { Step(dt); });
    hookInstalled_ = true;
  }
}

void PhysicsWorld::OnDestroy() { Shutdown(); }

void PhysicsWorld::Shutdown() {
  // A second world never became the instance, so it must not clear the first one's hook.
  if (instance != this) return;
  // Walks a copy, because Remove erases from members_.
  for (Collider* c : std::vector<Collider*>(members_)) Remove(*c);
  touching_.clear();
  if (hookInstalled_ && engine::Engine::instance) engine::Engine::instance->SetPhysicsStep(nullptr);
  hookInstalled_ = false;
  instance = nullptr;
}

int PhysicsWorld::bodyCount() const { return static_cast<int>(members_.size()); }

void PhysicsWorld::Adopt(Collider& c) {
  engine::GameObject* go = c.gameObject();
  if (!go) return;
  // Bullet takes half extents for a box: a size of 2, 1, 1 becomes 1, 0.5, 0.5.
  if (c.shape == ColliderShape::SPHERE)
    c.shape_ = std::make_unique<btSphereShape>(std::max(0.001f, c.radius));
  else
    c.shape_ = std::make_unique<btBoxShape>(ToBt(c.size * 0.5f));
  Vector3 position = go->worldPosition();
  Quaternion rotation = go->worldRotation();
  btTransform pose(ToBt(rotation), ToBt(position));

  RigidBody* rb = go->GetComponent<RigidBody>();
  // A trigger becomes a plain collision object even if a RigidBody sits beside it.
  if (rb && !c.isTrigger) {
    rb->collider_ = &c;
    c.body_ = rb;
    btVector3 inertia(0, 0, 0);
    c.shape_->calculateLocalInertia(rb->mass, inertia);
    btRigidBody::btRigidBodyConstructionInfo info(rb->mass, nullptr, c.shape_.get(), inertia);
    info.m_startWorldTransform = pose;
    info.m_restitution = c.bounciness;
    info.m_friction = c.friction;
    auto body = std::make_unique<btRigidBody>(info);
    btRigidBody* raw = body.get();
    // Has to be in place before rb->Adopt, which finds the body through collider_ and object_.
    c.object_ = std::move(body);
    world_->addRigidBody(raw);
    rb->Adopt(raw);
  } else {
    c.object_ = std::make_unique<btCollisionObject>();
    c.object_->setCollisionShape(c.shape_.get());
    c.object_->setWorldTransform(pose);
    c.object_->setRestitution(c.bounciness);
    c.object_->setFriction(c.friction);
    int flags = c.object_->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT;
    // Contacts are still found, but they push nothing.
    if (c.isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    c.object_->setCollisionFlags(flags);
    // Fixed objects are not paired with each other, only with bodies outside the static group.
    world_->addCollisionObject(c.object_.get(), btBroadphaseProxy::StaticFilter,
                               btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  }
  c.object_->setUserPointer(&c);
  c.syncedPosition_ = position;
  c.syncedRotation_ = rotation;
  c.inWorld_ = true;
  members_.push_back(&c);
}

void PhysicsWorld::Remove(Collider& c) {
  if (!c.inWorld_) return;
  if (c.object_) {
    if (auto* body = btRigidBody::upcast(c.object_.get()))
      world_->removeRigidBody(body);
    else
      world_->removeCollisionObject(c.object_.get());
  }
  c.inWorld_ = false;
  members_.erase(std::remove(members_.begin(), members_.end(), &c), members_.end());
  // Forgets the pairs of this collider, so it can begin a contact anew when it comes back, and no
  // later collider at the same address inherits them.
  for (auto it = touching_.begin(); it != touching_.end();)
    it = (it->first == &c || it->second == &c) ? touching_.erase(it) : std::next(it);
}

void PhysicsWorld::FollowTransforms() {
  for (Collider* c : members_) {
    engine::GameObject* go = c->gameObject();
    Vector3 position = go->worldPosition();
    Quaternion rotation = go->worldRotation();
    if (SamePose(position, rotation, c->syncedPosition_, c->syncedRotation_)) continue;
    btTransform pose(ToBt(rotation), ToBt(position));
    c->object_->setWorldTransform(pose);
    // Moves the interpolation pose too, or Bullet would read the jump as a velocity of a kinematic
    // body.
    if (auto* body = btRigidBody::upcast(c->object_.get())) body->setInterpolationWorldTransform(pose);
    world_->updateSingleAabb(c->object_.get());
    c->syncedPosition_ = position;
    c->syncedRotation_ = rotation;
  }
}

void PhysicsWorld::WriteBack() {
  for (Collider* c : members_) {
    auto* body = btRigidBody::upcast(c->object_.get());
    if (!body || !c->body_) continue;
    const btTransform& pose = body->getWorldTransform();
    engine::Transform& t = c->gameObject()->transform;
    t.position = FromBt(pose.getOrigin());
    t.rotation = FromBt(pose.getRotation());
    // Recorded after the write, so the next FollowTransforms reacts only to moves made elsewhere.
    c->syncedPosition_ = c->gameObject()->worldPosition();
    c->syncedRotation_ = c->gameObject()->worldRotation();
  }
}

void PhysicsWorld::Step(float dt) {
  if (dt <= 0.0f) return;
  world_->setGravity(ToBt(gravity));
  for (Collider* c : std::vector<Collider*>(Collider::All()))
    if (!c->inWorld_ && c->isActiveAndEnabled()) Adopt(*c);
  FollowTransforms();
  // With 0 substeps Bullet advances exactly once by dt, without saving up leftover time.
  world_->stepSimulation(dt, 0, dt);
  ++steps_;
  WriteBack();
  // Comes last, so listeners see the transforms this step produced.
  DeliverContacts();
}

void PhysicsWorld::DeliverContacts() {
  struct Begun {
    Collider* a;
    Collider* b;
    Vector3 point;
  };
  std::set<std::pair<Collider*, Collider*>> now;
  std::vector<Begun> begun;
  int manifolds = dispatcher_->getNumManifolds();
  for (int i = 0; i < manifolds; ++i) {
    btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    // Bullet keeps manifolds for shapes that are merely close, so a pair counts only with a point
    // at most 0.001 apart.
    int touchingPoint = -1;
    for (int p = 0; p < m->getNumContacts(); ++p)
      if (m->getContactPoint(p).getDistance() <= 0.001f) {
        touchingPoint = p;
        break;
      }
    if (touchingPoint < 0) continue;
    auto* a = static_cast<Collider*>(m->getBody0()->getUserPointer());
    auto* b = static_cast<Collider*>(m->getBody1()->getUserPointer());
    if (!a || !b) continue;
    // Ordered by address, so a pair has one key whichever side Bullet names first.
    auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    if (!now.insert(key).second) continue;
    // A pair touching for ten steps in a row is reported on the first one only.
    if (!touching_.count(key))
      begun.push_back({a, b, FromBt(m->getContactPoint(touchingPoint).getPositionWorldOnA())});
  }
  // Replaced before anyone is told, so a Remove caused by a listener cleans the new set.
  touching_ = std::move(now);

  // Behaviours may disable or destroy colliders while hearing about a contact, so each side is
  // checked again before it is told.
  auto alive = [this](Collider* c) {
    // Compares addresses only, so a destroyed collider is never read.
    return std::find(members_.begin(), members_.end(), c) != members_.end();
  };
  auto tell = [&](Collider* self, Collider* other, Vector3 point) {
    if (!alive(self) || !alive(other)) return;
    engine::GameObject* go = self->gameObject();
    auto* otherBody = btRigidBody::upcast(other->object_.get());
    auto* selfBody = btRigidBody::upcast(self->object_.get());
    // Read after the step, so the solver's response is already in it. It is seen from self: moving
    // at 3 along x against a still object gives -3.
    Vector3 relative = (otherBody ? FromBt(otherBody->getLinearVelocity()) : Vector3::zero()) -
                       (selfBody ? FromBt(selfBody->getLinearVelocity()) : Vector3::zero());
    for (const auto& component : std::vector<engine::Component*>([&] {
           std::vector<engine::Component*> list;
           for (const auto& comp : go->components()) list.push_back(comp.get());
           return list;
         }())) {
      auto* listener = dynamic_cast<PhysicsListener*>(component);
      auto* behaviour = dynamic_cast<engine::Behaviour*>(component);
      if (!listener || !behaviour || !behaviour->isActiveAndEnabled()) continue;
      if (!alive(self) || !alive(other)) return;
      // One trigger is enough for both sides to get OnTriggerEnter.
      if (self->isTrigger || other->isTrigger)
        listener->OnTriggerEnter(*other);
      else
        listener->OnCollisionEnter(Collision{other->gameObject(), other, point, relative});
    }
  };
  for (const Begun& contact : begun) {
    tell(contact.a, contact.b, contact.point);
    // Does nothing if a listener on the first side removed either collider.
    tell(contact.b, contact.a, contact.point);
  }
}
