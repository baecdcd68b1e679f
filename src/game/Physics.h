#pragma once
// Rigid-body physics of the playfield on Bullet: colliders (boxes and spheres) on objects, rigid
// bodies on some of them, triggers, and the world that steps them in the engine's fixed step and
// tells behaviours about new contacts. Main thread only. Objects that carry a collider are root
// objects or children of static parents: a rigid body writes its pose into its own transform.
// The game is a side view: bodies move in x and y and turn about z unless told otherwise.

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "engine/Behaviour.h"
#include "engine/GameObject.h"
#include "engine/Math.h"

class btCollisionShape;
class btCollisionObject;
class btRigidBody;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;

class Collider;
class RigidBody;

enum class ColliderShape { BOX = 0, SPHERE = 1 };
enum class ForceMode { FORCE = 0, IMPULSE = 1, VELOCITY_CHANGE = 2 };

// A contact that began in the last physics step, as the other side's behaviours see it.
struct Collision {
  engine::GameObject* gameObject = nullptr;  // the other object
  Collider* collider = nullptr;              // the other collider
  engine::Vector3 point;                     // a contact point in the world
  engine::Vector3 relativeVelocity;
};

// Behaviours that want contacts derive from this as well as from engine::Behaviour.
class PhysicsListener {
 public:
  virtual ~PhysicsListener() = default;
  virtual void OnCollisionEnter(const Collision&) {}
  virtual void OnTriggerEnter(Collider&) {}
};

class Collider : public engine::Behaviour {
 public:
  ColliderShape shape = ColliderShape::BOX;
  // Box: full size along each axis. Sphere: radius. Neither follows the object's scale.
  engine::Vector3 size = engine::Vector3::one();
  float radius = 0.5f;
  bool isTrigger = false;
  float bounciness = 0.0f;
  float friction = 0.5f;

  Collider();
  ~Collider() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  // Every enabled collider in enabling order (what the world adopts).
  static const std::vector<Collider*>& All();

 private:
  friend class PhysicsWorld;
  friend class RigidBody;
  void Release();

  std::unique_ptr<btCollisionShape> shape_;
  std::unique_ptr<btCollisionObject> object_;  // a btRigidBody when the object has a RigidBody
  RigidBody* body_ = nullptr;
  bool inWorld_ = false;
  engine::Vector3 syncedPosition_;
  engine::Quaternion syncedRotation_;
};

class RigidBody : public engine::Behaviour {
 public:
  float mass = 1.0f;
  float drag = 0.0f;
  float angularDrag = 0.05f;
  bool useGravity = true;
  // Which axes the body may move along and turn about (1 free, 0 locked).
  engine::Vector3 linearFactor{1, 1, 0};
  engine::Vector3 angularFactor{0, 0, 1};
  // Continuous collision for fast small bodies (the ball), so they do not pass through rims.
  bool continuous = false;

  engine::Vector3 velocity() const;
  void velocity(engine::Vector3 value);
  engine::Vector3 angularVelocity() const;
  void angularVelocity(engine::Vector3 value);
  // Held bodies are moved only by their transform; forces and impulses leave them alone.
  bool isKinematic() const { return kinematic_; }
  void isKinematic(bool value);
  // Mass-normalised kinetic energy under which the body may fall asleep.
  float sleepThreshold() const { return sleepThreshold_; }
  void sleepThreshold(float value);
  void Sleep();
  void WakeUp();
  bool IsSleeping() const;
  void AddForce(engine::Vector3 force, ForceMode mode = ForceMode::FORCE);

  // Engine state that tests compare bit for bit.
  engine::Vector3 position() const;

 private:
  friend class PhysicsWorld;
  friend class Collider;
  btRigidBody* Body() const;
  void Adopt(btRigidBody* body);
  void ApplyState();

  bool kinematic_ = false;
  bool asleep_ = false;
  float sleepThreshold_ = 0.005f;
  engine::Vector3 velocity_;
  engine::Vector3 angularVelocity_;
  engine::Vector3 pendingImpulse_;
  engine::Vector3 pendingForce_;
  Collider* collider_ = nullptr;
};

// The physics of the scene it sits in; steps in the engine's fixed step while it exists.
class PhysicsWorld : public engine::Behaviour {
 public:
  static PhysicsWorld* instance;

  engine::Vector3 gravity{0, -9.81f, 0};

  PhysicsWorld();
  ~PhysicsWorld() override;
  void Awake() override;
  void OnDestroy() override;

  // One step of `dt` seconds: adopts new colliders, follows moved transforms, integrates, writes
  // poses back and delivers contacts that began in this step.
  void Step(float dt);
  int bodyCount() const;
  std::uint64_t stepCount() const { return steps_; }

 private:
  friend class Collider;
  void Adopt(Collider& collider);
  void Remove(Collider& collider);
  void FollowTransforms();
  void WriteBack();
  void DeliverContacts();
  void Shutdown();

  std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btBroadphaseInterface> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<btDiscreteDynamicsWorld> world_;
  std::vector<Collider*> members_;
  std::set<std::pair<Collider*, Collider*>> touching_;
  std::uint64_t steps_ = 0;
  bool hookInstalled_ = false;
};
