#pragma once

// The records of a model: the base (shared data of one loaded model, HandleType 13), the instance
// (one drawable copy, HandleType 14), and their frames, meshes, materials, textures and triangle
// lists. A loader fills them; the model core and the back ends read and write the fields below.
// Every field that holds an address is pointer-sized; only the GPU vertex layouts of the back ends
// keep fixed byte sizes.

#include <cstddef>
#include <cstdint>

#include "media/base/handle.h"
#include "media/model/math_types.h"

class btCollisionConfiguration;
class btDispatcher;
class btBroadphaseInterface;
class btConstraintSolver;
class btDynamicsWorld;
class btOverlappingPairCallback;
class btMotionState;

namespace DiVod {

struct ModelBaseHandleData;
struct ModelHandleData;
struct ModelBaseFrame;
struct ModelFrame;
struct ModelBaseMesh;
struct ModelMesh;
struct ModelBaseMaterial;
struct ModelMaterial;
struct ModelBaseTexture;
struct ModelTexture;
struct ModelTriangleList;
struct ModelTriangleListInstance;
struct ModelInstanceVertexSlot;

// Diffuse, ambient, specular, emissive; each red, green, blue, alpha.
constexpr int kModelColourScaleCount = 16;
constexpr int kModelColourScaleDiffuseAlpha = 3;
// Buffer-group categories: (skin kind x 2 + normal-map flag) x 9 + texture-coordinate count.
constexpr int kModelBufferCategoryCount = 54;
constexpr int kModelListBoneCapacity = 54;
constexpr int kModelCachedBlockCount = 4;
constexpr int kModelMeshCachedBlockCount = 2;
// Deepest frame hierarchy the draw-state walk takes; a builder refuses deeper ones.
constexpr int kModelFrameDepthLimit = 1024;

// The change bits one owner (frame or mesh) keeps in its instance's change words. maskWords
// covers the owner and its descendants, starting at the owner's change word; null when the owner
// has only its own bit.
struct ModelChangeMask {
  void* unread;
  int* maskWords;
  int maskWordCount;
  int ownBit;
};

struct ModelChangePair {
  ModelChangeMask* mask;
  int* word;  // the instance change word that holds the owner's own bit
};

// An owned pair of blocks, freed at release when the flag is set.
struct ModelOwnedPair {
  int flag;
  void* first;
  void* second;
};

// A block of an owned chain; the next block's address sits in its third word.
struct ModelChainBlock {
  void* unread[2];
  ModelChainBlock* next;
};

// A block-pooled auxiliary structure: its chain of blocks is freed before it.
struct ModelPooledStructure {
  ModelChainBlock* chain;
};

struct ModelShapeDataEntry {
  int unread[2];
  void* data;
  int owned;
};

struct ModelShapeDelta {
  int vertex;  // into the base mesh's vertices
  float position[3];
  float normal[3];
};

struct ModelShapeTarget {
  ModelBaseMesh* mesh;
  int deltaCount;
  ModelShapeDelta* deltas;
  void* unread;
};

struct ModelShapeRecord {
  void* unread[3];
  int targetCount;
  ModelShapeTarget* targets;
};

// Rate modes of a frame's shape entry.
enum ModelShapeRateMode : int {
  ModelShapeRate_WithAnimations = 0,  // own rate plus the attached animations' rates
  ModelShapeRate_OwnOnly = 1,         // any other value skips the shape
};

struct ModelFrameShapeEntry {
  void* unread;
  ModelShapeRecord* shape;
  int rateMode;
  float rate;
};

struct ModelBaseFrame {
  float box[6];  // x0, y0, z0, x1, y1, z1 in frame space
  int noCulling;
  int meshCount;  // 0: the frame is skipped by drawing
  ModelBaseMesh* firstMesh;
  int boneMatrixCount;
  int positionStride;
  void* positions;  // each record starts with the position (three floats)
  float* normals;   // nine floats a record: normal, tangent, binormal
  int normalsOwned;
  int shapeCount;
};

// Vertex record of a base mesh (followed by vertexStride - sizeof bytes: two floats per
// texture-coordinate set).
struct ModelMeshVertex {
  int positionIndex;
  int normalIndex;
  uint32_t diffuse;
  uint32_t specular;
  int unread;
  float uv[2];  // first set; further sets follow
};

struct ModelBaseMesh {
  ModelBaseFrame* frame;
  ModelBaseMaterial* material;
  int useVertexDiffuse;
  int useVertexSpecular;
  int vertexAlpha;
  int triangleListCount;
  ModelTriangleList* firstTriangleList;
  uint8_t cullMode;
  uint8_t shapeFlag;
  uint8_t lateOrder;
  int textureCoordinateSetCount;
  int vertexCount;
  int vertexStride;
  void* vertices;
  int verticesOwned;
};

struct ModelBaseMaterial {
  int type;  // 0 normal, 1 and 2 toon, 3 to 8 further output kinds
  int normalMap;
  int normalMapTexture;
  int sphereMapTexture;
  float outlineWidth;
};

struct ModelMaterial {
  ModelBaseMaterial* baseMaterial;
  float diffuse[4];
  float ambient[4];
  float specular[4];
  float emissive[4];
  float power;
  float sceneAmbient[4];
  int diffuseTextureCount;
  int diffuseTexture[2];
  int secondLayerBlend;
  int specularMapCount;
  int specularMapTexture;
  int toonDiffuseTexture;
  int toonSpecularTexture;
  int sphereMapTexture;
  int toonDiffuseBlend;
  int toonSpecularBlend;
  int sphereMapBlend;
  float outlineWidth;
  float outlineMinimumDotWidth;
  float outlineColour[4];
  int alphaTestEnable;
  int alphaTestFunction;
  int alphaTestReference;
  int blendMode;  // front-end blend mode number (1 = alpha blending)
  int blendParameter;
  int addedColour[3];
};

struct ModelBaseTexture {
  ModelOwnedPair ownedPair1;
  ModelOwnedPair ownedPair2;
  void* singleBlock1;
  ModelOwnedPair ownedPair3;
  void* singleBlock2;
  int alpha;
  HandleId graph;
  int noImage;
  int useAlternative;
  HandleId alternativeGraph;
  int alternativeAlpha;
};

struct ModelTexture {
  ModelBaseTexture* baseTexture;
  void* ownedBlocks[6];
  int replacementAlpha;
  int useReplacement;
  HandleId replacementGraph;
  int sphereMapIgnoresReplacement;
  int useOverride;
  HandleId overrideGraph;
  int overrideAlpha;
  int addressU;
  int addressV;
  float scaleU;
  float scaleV;
  int filterMode;  // 0 point, 1 linear, 2 anisotropic
};

enum ModelTriangleListType : uint16_t {
  ModelTriangleList_Rigid = 0,
  ModelTriangleList_Skin4 = 1,
  ModelTriangleList_Skin8 = 2,
  ModelTriangleList_SkinFree = 3,  // any number of bones, skinned on the processor
};

// Skin records of the fixed-bone list types; they start at the first 16-byte boundary at or
// after the list's raw pointer. Their byte layout is the loaded data's.
struct ModelRigidSkinRecord {
  float position[3];
  float unread[5];
};
// Four weights at byte 0, the position at 16, four bone-index bytes at 44.
struct ModelSkin4Record {
  float weights[4];
  float position[3];
  float unread;
  uint8_t unreadBytes[12];
  uint8_t bones[4];
};
// Eight weights at byte 0 (two groups of four), the first four bone-index bytes at 44, the
// position at 48 and the last four bone-index bytes at 60.
struct ModelSkin8Record {
  float weights[8];
  float unread[3];
  uint8_t bones[4];
  float position[3];
  uint8_t moreBones[4];
};
// Bone-index byte i (0 to 7) of an eight-bone record.
inline uint8_t ModelSkin8Bone(const ModelSkin8Record& record, int i) {
  return i < 4 ? record.bones[i] : record.moreBones[i - 4];
}
// Head of a free-bone skin record; (bone, weight) pairs follow, ended by bone -1.
struct ModelFreeSkinRecord {
  float position[4];
  float normal[4];
};
struct ModelFreeSkinWeight {
  int bone;
  float weight;
};
static_assert(sizeof(ModelRigidSkinRecord) == 32 && sizeof(ModelSkin4Record) == 48 &&
                  sizeof(ModelSkin8Record) == 64,
              "skin records keep their byte sizes");
static_assert(offsetof(ModelSkin4Record, weights) == 0 && offsetof(ModelSkin4Record, position) == 16 &&
                  offsetof(ModelSkin4Record, bones) == 44,
              "the four-bone record keeps its byte layout");
static_assert(offsetof(ModelSkin8Record, weights) == 0 && offsetof(ModelSkin8Record, bones) == 44 &&
                  offsetof(ModelSkin8Record, position) == 48 && offsetof(ModelSkin8Record, moreBones) == 60,
              "the eight-bone record keeps its byte layout");

struct ModelTriangleList {
  ModelBaseMesh* mesh;
  uint16_t type;
  uint16_t skinRecordStride;
  uint16_t fixedFunctionStride;
  int vertexCount;
  int weightsPerVertex;
  int bonesUsed;
  int bones[kModelListBoneCapacity];
  int* vertexMap;  // list vertex -> mesh vertex
  int vertexMapOwned;
  uintptr_t backEndField;  // Direct3D 9: fixed-function vertex array; Direct3D 11: a byte flag
  void* backEndBlock;
  void* skinRecords;
  int skinRecordsOwned;
  uint16_t indexCount;
  uint16_t* indices;
  uint16_t outlineIndexCount;
  uint16_t* outlineIndices;
  int instanceBatchCount;
  void* bufferGroup;
  int baseVertex;
  int firstIndex;
  int firstOutlineIndex;
};

struct ModelInstanceVertexSlot {
  void* first;
  void* second;
};

struct ModelTriangleListInstance {
  ModelMesh* mesh;
  void* unread;
  float* shapePositions;  // 16-byte aligned
  ModelInstanceVertexSlot* vertexSlot;
};

struct ModelFrame {
  ModelHandleData* instance;
  ModelBaseFrame* baseFrame;
  ModelFrame* parent;
  ModelFrame* firstChild;
  ModelFrame* nextSibling;
  ModelChangePair matrixChange;
  union {
    Mat3x4F single;
    Mat3x4D dual;  // in the front end's double-precision matrix mode
  } localToWorld;
  uint8_t matrix4Valid;
  Mat4F matrix4;
  int textureTransformInUse;
  Mat4F textureTransform;
  void** boneMatrices;
  uint8_t cachedValid[kModelCachedBlockCount];
  void* cached[kModelCachedBlockCount];
  ModelPooledStructure* pooled;
  ModelMesh* firstMesh;
  ModelFrameShapeEntry* shapes;
  uint8_t shapeChanged;
  ModelChangePair drawStateChange;
  uint8_t visible;
  uint8_t colourScaleFlag;
  float colourScales[kModelColourScaleCount];
  float opacity;
  uint8_t effectiveVisible;
  uint8_t effectiveColourScaleFlag;
  float effectiveColourScales[kModelColourScaleCount];
  float effectiveOpacity;
  uint8_t derivedState;
};

struct ModelMesh {
  ModelFrame* frame;
  ModelBaseMesh* baseMesh;
  ModelMaterial* material;
  ModelChangePair drawStateChange;
  uint8_t visible;
  uint8_t colourScaleFlag;
  float colourScales[kModelColourScaleCount];
  float opacity;
  uint8_t effectiveVisible;
  uint8_t effectiveColourScaleFlag;
  float effectiveColourScales[kModelColourScaleCount];
  float effectiveOpacity;
  uint8_t semiTransparencyDetermined;
  uint8_t semiTransparent;
  float* deformedVertices;  // position and normal, six floats a vertex
  ModelTriangleListInstance* firstListInstance;
  int blendModeOverride;       // -1: the material's
  int blendParameterOverride;  // -1: the material's
  uint8_t cachedValid[kModelMeshCachedBlockCount];
  void* cached[kModelMeshCachedBlockCount];
  ModelPooledStructure* pooled;
};

struct ModelFlaggedPairEntry {
  int flag;
  void* first;
  void* second;
};

struct ModelBaseHandleData {
  HandleHeader header;
  void* dataBlock;
  int instanceCount;
  ModelHandleData* firstInstance;
  ModelHandleData* lastInstance;
  int instancedDrawing;
  int matricesPerInstance;
  int materialSort;
  int referenceCount;
  int frameCount;
  ModelBaseFrame* frames;
  ModelBaseMaterial* materials;
  int textureCount;
  ModelBaseTexture* textures;
  int texturesAllocatedApart;
  int meshCount;
  ModelBaseMesh* meshes;
  int firstFrameMatrix;
  int shapeCount;
  ModelShapeDataEntry* shapeData;
  int rigidBodyCount;
  int jointCount;
  int triangleListCount;
  ModelTriangleList* triangleLists;
  void* vertexData;
  int vertexDataFields[9];
  int flaggedPairCount;
  ModelFlaggedPairEntry* flaggedPairs;
  int bufferGroupCount;
  int buffersSetUp;
  int groupsPerCategory[kModelBufferCategoryCount];
  void* firstGroup[kModelBufferCategoryCount];
  void* lastGroup[kModelBufferCategoryCount];
  int setupOption;
  ModelChainBlock* blockChain;
  // The base handle's own reference is gone: a later deletion of the handle drops nothing more.
  int handleReferenceDropped;
};

// One entry of the instance's frame-by-slot table.
struct ModelFrameSlotEntry {
  uint8_t inUse;
  float blendRate;
  void* attachment;
};

struct ModelAnimFrameEntry {
  ModelFrame* frame;  // null when the entry drives no frame
};

struct ModelAnimData {
  int entryCount;
};

// An attached animation: freed when its slot is detached.
struct ModelAnimAttachment {
  ModelAnimData* animation;
  ModelAnimFrameEntry* frameEntries;
  float* shapeRates;
};

struct ModelAnimSlot {
  uint8_t inUse;
  uint8_t shapeExcluded;
  int unread;
  ModelAnimAttachment* attachment;
};

struct ModelRigidBodyState {
  int kind;  // 0: the state owns its motion object
  btMotionState* motion;
  void* references[2];
};

struct ModelJointState {
  int kind;
  void* reference;  // cleared at release when kind is 0
};

// Six owned physics objects; the fifth is the dynamics world.
struct ModelPhysicsWorld {
  btCollisionConfiguration* collisionConfiguration;
  btDispatcher* dispatcher;
  btBroadphaseInterface* broadphase;
  btConstraintSolver* solver;
  btDynamicsWorld* world;
  btOverlappingPairCallback* pairCallback;
};

struct ModelHandleData {
  HandleHeader header;
  void* dataBlock;
  ModelHandleData* nextInstance;
  ModelHandleData* previousInstance;
  HandleId baseHandle;
  ModelBaseHandleData* base;
  int* changeWords;  // bit 0 of the first word: everything changed
  int changeWordsSize;
  uint8_t animationState1;
  ModelFrame* frames;
  void* matrices;
  int instancedDrawCount;
  Mat3x4F* instanceMatrices;
  uint8_t shapeRefresh;
  uint8_t shapeOff;
  ModelRigidBodyState* rigidBodies;
  ModelJointState* joints;
  ModelTriangleListInstance* listInstances;
  ModelMesh* meshes;
  ModelTexture* textures;
  int texturesAllocatedApart;
  uint8_t cachedValid[kModelCachedBlockCount];
  void* cached[kModelCachedBlockCount];
  ModelPooledStructure* pooled;
  int attachedAnimationCount;
  int animationSlotCount;
  ModelAnimSlot* animationSlots;
  ModelFrameSlotEntry* frameSlots;
  uint8_t animationState2;
  uint8_t visible;
  uint8_t colourScaleFlag;
  float colourScales[kModelColourScaleCount];
  float opacity;
  uint8_t premultipliedAlpha;
  int skipNormalPass;
  int outlineOffLibrary;
  int outlineOffUser;
  int depthTest;
  int depthWrite;
  int depthFunction;
  int depthBias;
  uint8_t wireframe;
  int maxAnisotropy;
  ModelPhysicsWorld physics;
};

static_assert(sizeof(ModelTriangleList::backEndField) == sizeof(void*), "the back-end field holds an address");

}  // namespace DiVod
