// What deleting model handles frees: the base's reference count against its handle and its
// instances, every owned block at base, instance, frame and mesh level, and an instance's Bullet
// objects in their order. Records come from the fixture maker's description.
#include "media/model/model_release.h"

#include <gtest/gtest.h>

#include <LinearMath/btAlignedAllocator.h>
#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <btBulletDynamicsCommon.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "media/base/memory.h"
#include "media/model/model_draw.h"
#include "media/model/model_system.h"
#include "tests/support/model_fixture.h"
#include "tests/support/model_library.h"
#include "tests/support/model_recording_backend.h"

namespace {

using namespace DiVod;
using TestSupport::ModelBaseRecord;
using TestSupport::ModelRecord;

// Zeroed memory from the counted allocator. The helpers below lay chain and pooled records over it
// and rely on the zeros for null pointers, so those records must fit in 64 bytes.
void* Block() { return Mem_AllocZero(64, "model_release_test", 0); }

// Builds from the tail by putting each new block in front, so the first one made ends the chain
// with a null next. Chain(0) gives nullptr.
ModelChainBlock* Chain(int blocks) {
  ModelChainBlock* head = nullptr;
  for (int index = 0; index < blocks; ++index) {
    auto* block = static_cast<ModelChainBlock*>(Block());
    block->next = head;
    head = block;
  }
  return head;
}

// Costs one block more than asked for, the structure itself: Pooled(3) is four blocks, and
// Pooled(0) is one with an empty chain.
ModelPooledStructure* Pooled(int blocks) {
  auto* pooled = static_cast<ModelPooledStructure*>(Block());
  pooled->chain = Chain(blocks);
  return pooled;
}

// The cases share one start on Direct3D 11; each gives back its models.
class ModelRelease : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { TestSupport::EndSharedModelLibrary(); }
  void SetUp() override {
    ASSERT_TRUE(TestSupport::UseSharedModelLibrary("model_release_test", GraphicsApi_D3D11));
    fixture = TestSupport::LoadModelFixture();
    ASSERT_FALSE(fixture.frames.empty()) << "fixture missing: run tools/model/make_model_fixture.py";
    // Counted before the base is built, so the comparison at the end of a case covers the base's
    // own blocks as well as those the case attaches.
    blocksAtStart = Mem_GetBlockCount();
    base = TestSupport::BuildModelBase(fixture);
    ASSERT_GE(base, 0);
  }
  void TearDown() override {
    TestSupport::GiveBackModels();
    TestSupport::LeaveSharedLibrary();
  }

  HandleId Instance() { return TestSupport::BuildModelInstance(fixture, base); }

  TestSupport::ModelFixture fixture;
  int blocksAtStart = 0;
  HandleId base = -1;
};

TEST_F(ModelRelease, BaseGoesWithTheLastOfItsInstances) {
  const HandleId first = Instance(), second = Instance();
  ASSERT_GE(second, 0);
  // Three references: one for the base's own handle and one for each of the two instances.
  EXPECT_EQ(ModelBaseRecord(base)->referenceCount, 3);
  // Created after the models, so that the calls compared at the end come from the deletions alone.
  TestSupport::ModelRecordingBackEnd recorder;
  EXPECT_EQ(Handle_Delete(base), 0);
  ASSERT_NE(ModelBaseRecord(base), nullptr) << "the base handle stays while instances use it";
  EXPECT_EQ(ModelBaseRecord(base)->referenceCount, 2);
  EXPECT_EQ(Handle_Delete(first), 0);
  ASSERT_NE(ModelBaseRecord(base), nullptr);
  EXPECT_EQ(ModelBaseRecord(base)->instanceCount, 1);
  // With the head of the list gone, the second instance must be first and last at once and have no
  // predecessor; a link left behind would point to a freed record.
  EXPECT_EQ(ModelBaseRecord(base)->firstInstance, ModelRecord(second));
  EXPECT_EQ(ModelBaseRecord(base)->lastInstance, ModelRecord(second));
  EXPECT_EQ(ModelRecord(second)->previousInstance, nullptr);
  EXPECT_EQ(Handle_Delete(second), 0);
  EXPECT_EQ(ModelBaseRecord(base), nullptr);
  // Each instance releases its buffers once. The base's own calls come only after the second
  // instance, followed by one FreeBaseElementData per mesh.
  std::vector<std::string> expected = {"ReleaseModelBuffers", "ReleaseModelBuffers", "ReleaseBaseBuffers",
                                       "ReleaseBaseExtras"};
  expected.insert(expected.end(), fixture.meshes.size(), "FreeBaseElementData");
  EXPECT_EQ(recorder.Calls(), expected);
  EXPECT_EQ(Mem_GetBlockCount(), blocksAtStart);
}

// The opposite order to the case above: with the instances gone first, the reference left is the
// handle's, so the base survives with an empty instance list until its handle is deleted.
TEST_F(ModelRelease, LastInstanceLeavesALiveBaseWithItsHandle) {
  const HandleId instance = Instance();
  EXPECT_EQ(Handle_Delete(instance), 0);
  ModelBaseHandleData* record = ModelBaseRecord(base);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->referenceCount, 1);
  EXPECT_EQ(record->instanceCount, 0);
  EXPECT_EQ(record->firstInstance, nullptr);
  EXPECT_EQ(record->lastInstance, nullptr);
  EXPECT_EQ(Handle_Delete(base), 0);
  EXPECT_EQ(ModelBaseRecord(base), nullptr);
  EXPECT_EQ(Mem_GetBlockCount(), blocksAtStart);
}

// Deleting the base handle again while an instance lives used to drop the instance's reference and
// free the base under it.
TEST_F(ModelRelease, BaseHandleDropsItsOwnReferenceOnlyOnce) {
  const HandleId first = Instance(), second = Instance();
  // The first attempt takes the count from 3 to 2 and the other two must leave it there. Their
  // results are not checked, just the count.
  for (int attempt = 0; attempt < 3; ++attempt) Handle_Delete(base);
  ASSERT_NE(ModelBaseRecord(base), nullptr);
  EXPECT_EQ(ModelBaseRecord(base)->referenceCount, 2);
  EXPECT_EQ(Handle_Delete(first), 0);
  // The count is now 1, so if this deletion took a reference, it would reach 0 and the base would
  // go while the second instance still points to it.
  Handle_Delete(base);
  ASSERT_NE(ModelBaseRecord(base), nullptr);
  EXPECT_EQ(ModelRecord(second)->base, ModelBaseRecord(base));
  // The call reports success although a base stays behind, so a result of 0 does not mean that no
  // base is left.
  EXPECT_EQ(MV1_DeleteAllModelBases(), 0);
  ASSERT_NE(ModelBaseRecord(base), nullptr) << "deleting all bases leaves one its instance holds";
  EXPECT_EQ(Handle_Delete(second), 0);
  EXPECT_EQ(ModelBaseRecord(base), nullptr);
  EXPECT_EQ(Mem_GetBlockCount(), blocksAtStart);
}

TEST_F(ModelRelease, InstanceWithoutABaseFreesOnlyItsDataBlock) {
  TestSupport::ModelRecordingBackEnd recorder;
  const HandleId bare = Handle_Create(HandleType_Model, 0, -1);
  ASSERT_GE(bare, 0);
  ModelRecord(bare)->dataBlock = Block();
  // The handle number names a live base, but the record was never linked to it or counted.
  // Deletion must not go by the number, or the base would lose its own handle's reference and be
  // freed here.
  ModelRecord(bare)->baseHandle = base;
  EXPECT_EQ(Handle_Delete(bare), 0);
  EXPECT_TRUE(recorder.Calls().empty());
  EXPECT_EQ(ModelBaseRecord(base)->referenceCount, 1);
  Handle_Delete(base);
  EXPECT_EQ(Mem_GetBlockCount(), blocksAtStart);
}

// Hangs blocks on many of the places where a base or instance can own memory, then deletes both. A
// missed block leaves the count too high.
TEST_F(ModelRelease, EveryOwnedBlockIsFreedAndOnlyThose) {
  ModelBaseHandleData* record = ModelBaseRecord(base);
  record->vertexData = Block();
  record->vertexDataFields[8] = 5;
  ModelBaseTexture& texture = record->textures[0];
  texture.ownedPair1 = {1, Block(), Block()};
  // A flagged pair may be half filled: the one block is freed and the null passed over.
  texture.ownedPair3 = {1, Block(), nullptr};
  void* kept[2] = {Block(), Block()};
  texture.ownedPair2 = {0, kept[0], kept[1]};  // unflagged: not the record's to free
  texture.singleBlock2 = Block();
  record->frames[0].normals = static_cast<float*>(Block());
  // Normals, vertices, shape data and vertex map each have an ownership flag beside the pointer,
  // and it has to be set here for the block to be freed with the base.
  record->frames[0].normalsOwned = 1;
  record->meshes[0].vertices = Block();
  record->meshes[0].verticesOwned = 1;
  record->shapeData[0].data = Block();
  record->shapeData[0].owned = 1;
  record->triangleLists[1].vertexMap = static_cast<int*>(Block());
  record->triangleLists[1].vertexMapOwned = 1;
  // The array is on the stack, so the release may free the blocks named in its entries but not the
  // array itself. The second entry is empty and unflagged.
  ModelFlaggedPairEntry pairs[2] = {{1, Block(), Block()}, {0, nullptr, nullptr}};
  record->flaggedPairs = pairs;
  record->flaggedPairCount = 2;
  record->blockChain = Chain(3);

  const HandleId instance = Instance();
  ModelHandleData* copy = ModelRecord(instance);
  for (int number = 0; number < 4; ++number) copy->cached[number] = Block();
  copy->frames[2].cached[3] = Block();
  copy->meshes[4].cached[1] = Block();
  // Three levels with chains of different lengths come to 3 + 1 + 4 = 8 blocks; the empty chain
  // checks that the structure is freed even with nothing hanging from it.
  copy->pooled = Pooled(2);
  copy->frames[1].pooled = Pooled(0);
  copy->meshes[0].pooled = Pooled(3);
  copy->animationSlotCount = 1;
  // Comes from the heap because the instance frees its slot array when deleted. The zeroed slot is
  // not in use, so there is no attachment to detach.
  copy->animationSlots = static_cast<ModelAnimSlot*>(Mem_AllocZero(sizeof(ModelAnimSlot), "model_release_test", 0));
  ModelTexture& slot = copy->textures[1];
  slot.useReplacement = 1;
  // Entries 0 and 5 are filled and those between stay null, so the release has to pass over gaps
  // instead of stopping at the first empty one.
  slot.ownedBlocks[0] = Block();
  slot.ownedBlocks[5] = Block();
  // A replacement is marked as in use, yet there is no graph handle to delete with it.
  slot.replacementGraph = -1;

  EXPECT_EQ(Handle_Delete(instance), 0);
  EXPECT_EQ(Handle_Delete(base), 0);
  EXPECT_EQ(Mem_GetBlockCount(), blocksAtStart + 2) << "only the unflagged pair stays";
  // The pair was never the record's, so the test gives it back itself and the count returns to its
  // start.
  for (void* block : kept) Mem_Free(block);
  EXPECT_EQ(Mem_GetBlockCount(), blocksAtStart);
}

TEST_F(ModelRelease, CachedCopiesAndPooledStructuresByLevel) {
  const HandleId instance = Instance();
  ModelHandleData* record = ModelRecord(instance);
  const int frame = 1;  // holds meshes 2 and 3
  // The mesh number counts within the frame: frame 1 starts at mesh 2, so its mesh 1 is mesh 3 of
  // the model.
  record->meshes[3].cached[0] = Block();
  record->meshes[3].cachedValid[0] = 1;
  const int blocks = Mem_GetBlockCount();
  // A mesh has one block per flag A: B = 0 and B = 1 name the same block, freed once.
  EXPECT_EQ(MV1_FreeCachedCopy(instance, frame, 0, 0, 1), 0);
  EXPECT_EQ(record->meshes[3].cached[0], nullptr);
  EXPECT_EQ(record->meshes[3].cachedValid[0], 0);
  // The block is already gone, so this call finds an empty place. It still succeeds, and the count
  // has dropped by one, not two.
  EXPECT_EQ(MV1_FreeCachedCopy(instance, frame, 0, 1, 1), 0);
  EXPECT_EQ(Mem_GetBlockCount(), blocks - 1);

  // Both functions choose their target in the same way, so one table of handle, frame and mesh
  // serves them both. An index of -1 for frame and mesh means the instance itself.
  struct Case {
    const char* name;
    HandleId handle;
    int frame, mesh, result;
  };
  // The mesh limit depends on the frame. Within frame 1 index 2 already fails, as it has two
  // meshes, while a frame out of range makes the index count among the model's whole mesh list.
  const int frames = static_cast<int>(fixture.frames.size()), meshes = static_cast<int>(fixture.meshes.size());
  const Case cases[] = {
      {"instance level", instance, -1, -1, 0},
      {"last frame", instance, frames - 1, -1, 0},
      {"frame past the end", instance, frames, -1, -1},
      {"mesh past its frame's meshes", instance, frame, 2, -1},
      {"mesh among all when the frame is out of range", instance, frames + 5, meshes - 1, 0},
      {"mesh past all meshes", instance, -1, meshes, -1},
      {"invalid handle", -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MV1_FreeCachedCopy(c.handle, c.frame, 1, 1, c.mesh), c.result);
    EXPECT_EQ(MV1_FreePooledStructure(c.handle, c.frame, c.mesh), c.result);
  }
  // Five blocks, the structure and its chain of four. Together with the empty places freed in the
  // table above, they must leave the count where it was.
  record->frames[0].pooled = Pooled(4);
  EXPECT_EQ(MV1_FreePooledStructure(instance, 0, -1), 0);
  EXPECT_EQ(record->frames[0].pooled, nullptr);
  EXPECT_EQ(Mem_GetBlockCount(), blocks - 1);
}

TEST_F(ModelRelease, DetachingAnAnimationMarksItsFrames) {
  const HandleId instance = Instance();
  ModelHandleData* record = ModelRecord(instance);
  const int frames = static_cast<int>(fixture.frames.size());
  const int slots = 2;
  // Hand-made slots and table stand in for an attached animation. The table is laid out by frame
  // and then slot, so slot 1 of frame 3 is entry 3 * 2 + 1 = 7.
  ModelAnimSlot animationSlots[slots] = {};
  std::vector<ModelFrameSlotEntry> table(frames * slots);
  record->animationSlots = animationSlots;
  record->animationSlotCount = slots;
  record->frameSlots = table.data();
  record->attachedAnimationCount = 1;
  record->animationState1 = record->animationState2 = 1;
  // Keeps an attachment, its data and its entries in one allocation. The head must stay the first
  // member: its address is then that of the block, and one free gives back all three.
  struct Attachment {
    ModelAnimAttachment head;
    ModelAnimData data;
    ModelAnimFrameEntry entries[2];
  };
  auto* attachment = static_cast<Attachment*>(Mem_AllocZero(sizeof(Attachment), "model_release_test", 0));
  attachment->head.animation = &attachment->data;
  attachment->head.frameEntries = attachment->entries;
  attachment->data.entryCount = 2;
  // The second entry keeps a null frame although entryCount is 2, so detaching must pass over
  // entries without a frame.
  attachment->entries[0].frame = &record->frames[3];
  animationSlots[1] = {1, 0, 0, &attachment->head};
  for (int frame = 0; frame < frames; ++frame) table[frame * slots + 1] = {1, 0.5f, &attachment->head};
  // Starts from an empty change mask, so a bit found set below was set by the detach.
  for (int word = 0; word < record->changeWordsSize / 4; ++word) record->changeWords[word] = 0;

  // The slots are 0 and 1, so 2 and -1 are the nearest indexes out of range. Both must be refused
  // without touching slot 1, which is detached next.
  EXPECT_EQ(MV1_DetachAnimation(instance, 2), -1);
  EXPECT_EQ(MV1_DetachAnimation(instance, -1), -1);
  EXPECT_EQ(MV1_DetachAnimation(instance, 1), 0);
  EXPECT_EQ(animationSlots[1].inUse, 0);
  EXPECT_EQ(animationSlots[1].attachment, nullptr);
  for (int frame = 0; frame < frames; ++frame) {
    EXPECT_EQ(table[frame * slots + 1].inUse, 0);
    EXPECT_EQ(table[frame * slots + 1].attachment, nullptr);
  }
  EXPECT_TRUE(MV1_ChangeMask_IsSet(&record->frames[3].matrixChange));
  EXPECT_FALSE(MV1_ChangeMask_IsSet(&record->frames[2].matrixChange));
  EXPECT_EQ(record->shapeRefresh, 1);
  // The animation names frame 3 alone, yet the frame that carries a shape is marked too, because
  // its vertices have to be refreshed once the animation no longer acts on them.
  EXPECT_EQ(record->frames[0].shapeChanged, 1) << "frame 0 carries the fixture's shape";
  EXPECT_EQ(record->frames[2].shapeChanged, 0);
  EXPECT_EQ(record->attachedAnimationCount, 0);
  EXPECT_EQ(record->animationState1 + record->animationState2, 0);
  // A slot not in use still clears the animation state.
  record->animationState2 = 1;
  EXPECT_EQ(MV1_DetachAnimation(instance, 0), 0);
  // Slot 0 held nothing, so the count stays at 0 and does not drop to -1.
  EXPECT_EQ(record->attachedAnimationCount, 0);
  EXPECT_EQ(record->animationState2, 0);
  // The slot array ends with this function, while the instance lives until TearDown and would free
  // the array as its own, so the pointer and the count are taken out first.
  record->animationSlots = nullptr;
  record->animationSlotCount = 0;
}

// Bullet's allocations and the destructors of the objects the test attaches are counted.
std::vector<std::string> released;
// Goes up with each allocation and down with each block given back, so 0 means they balance.
int64_t bulletBlocks = 0;

void* CountingAlloc(size_t size) {
  ++bulletBlocks;
  return std::malloc(size);
}
void CountingFree(void* block) {
  // Freeing null is legal but returns no block; counting it would push the total below zero and
  // could hide a leak.
  if (block != nullptr) --bulletBlocks;
  std::free(block);
}

// The counted types add their name to released when destroyed. Bullet's destructors are virtual,
// so this also happens when an object is deleted through a base class pointer.
struct CountedMotion : btDefaultMotionState {
  explicit CountedMotion(std::string name) : name(std::move(name)) {}
  ~CountedMotion() override { released.push_back("motion " + name); }
  std::string name;
};
struct CountedBody : btRigidBody {
  CountedBody(std::string name, btMotionState* motion, btCollisionShape* shape)
      : btRigidBody(1.0, motion, shape, btVector3(1, 1, 1)), name(std::move(name)) {}
  ~CountedBody() override { released.push_back("body " + name); }
  std::string name;
};
struct CountedCollisionObject : btCollisionObject {
  ~CountedCollisionObject() override { released.push_back("object"); }
};
struct CountedConstraint : btPoint2PointConstraint {
  CountedConstraint(btRigidBody& a, btRigidBody& b) : btPoint2PointConstraint(a, b, btVector3(0, 1, 0), btVector3(0, -1, 0)) {}
  ~CountedConstraint() override { released.push_back("constraint"); }
};
struct CountedWorld : btDiscreteDynamicsWorld {
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
  ~CountedWorld() override { released.push_back("world"); }
};

TEST_F(ModelRelease, PhysicsObjectsAreReleasedInOrder) {
  // Goes in before any Bullet object is made, so that a block is handed out and taken back by the
  // same pair of functions.
  btAlignedAllocSetCustom(CountingAlloc, CountingFree);
  {
    // Declared ahead of the objects that point to it and kept on the stack: the shape is not the
    // instance's to delete and has to outlive the release.
    btBoxShape shape(btVector3(1, 1, 1));
    const HandleId instance = Instance();
    ModelHandleData* record = ModelRecord(instance);
    ModelPhysicsWorld& physics = record->physics;
    // Built in order of need: the dispatcher takes the configuration, and the world takes
    // dispatcher, broadphase, solver and configuration. The world does not own them, so they have
    // to be released separately.
    physics.collisionConfiguration = new btDefaultCollisionConfiguration();
    physics.dispatcher = new btCollisionDispatcher(static_cast<btDefaultCollisionConfiguration*>(physics.collisionConfiguration));
    physics.broadphase = new btDbvtBroadphase();
    physics.solver = new btSequentialImpulseConstraintSolver();
    physics.pairCallback = new btGhostPairCallback();
    auto* world = new CountedWorld(physics.dispatcher, physics.broadphase, physics.solver, physics.collisionConfiguration);
    physics.world = world;
    auto* object = new CountedCollisionObject();
    object->setCollisionShape(&shape);
    world->addCollisionObject(object);
    // The first body's motion object belongs to the instance's rigid-body state as well.
    auto* firstMotion = new CountedMotion("1");
    auto* first = new CountedBody("1", firstMotion, &shape);
    // This motion object is known to its body alone, as the second state below holds null. It
    // therefore has to be released through the body.
    auto* second = new CountedBody("2", new CountedMotion("2"), &shape);
    world->addRigidBody(first);
    world->addRigidBody(second);
    world->addConstraint(new CountedConstraint(*first, *second));
    // States and joints are on the stack, so the release may clear their pointers but must not
    // free the arrays. They can then still be read after the instance is gone.
    ModelRigidBodyState states[2] = {{0, firstMotion, {first, first}}, {1, nullptr, {second, second}}};
    ModelJointState joints[1] = {{0, first}};
    record->rigidBodies = states;
    record->joints = joints;
    // The lengths are kept in the base while the arrays hang on the instance, so these counts must
    // match the two states and one joint above.
    ModelBaseRecord(base)->rigidBodyCount = 2;
    ModelBaseRecord(base)->jointCount = 1;
    released.clear();

    EXPECT_EQ(Handle_Delete(instance), 0);
    // The state's motion goes first, and its body must not delete it again. The constraint goes
    // before the bodies it joins. Collision objects then go from last added to first, body 2, body
    // 1, object, with motion 2 just ahead of its body; the world is last.
    EXPECT_EQ(released, (std::vector<std::string>{"motion 1", "constraint", "motion 2", "body 2", "body 1", "object",
                                                  "world"}));
    EXPECT_EQ(states[0].motion, nullptr);
    EXPECT_EQ(states[0].references[0], nullptr);
    EXPECT_EQ(states[1].references[1], nullptr);
    EXPECT_EQ(joints[0].reference, nullptr);
    // Covers what released cannot show: the configuration, dispatcher, broadphase, solver and pair
    // callback have no counted type.
    EXPECT_EQ(bulletBlocks, 0) << "every Bullet allocation was given back";
    ModelBaseRecord(base)->rigidBodyCount = 0;
  }
  ModelPhysicsWorld empty{};
  // A structure with no world in it is refused with -1.
  EXPECT_EQ(MV1_ReleasePhysicsWorld(&empty), -1);
  // Null for both puts Bullet's default allocation functions back, which matters because the
  // setting is global and outlasts the case.
  btAlignedAllocSetCustom(nullptr, nullptr);
}

}  // namespace
