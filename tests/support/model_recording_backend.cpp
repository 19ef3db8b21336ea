/*
 * Swaps both APIs' model back-end tables for one whose hooks log a text entry per call and draw
 * nothing, then restores the saved tables on destruction. The hooks are static and get no recorder
 * argument, so they reach the living one through a single static pointer. As that pointer and the
 * tables are global, two recorders must not overlap.
 */
#include "tests/support/model_recording_backend.h"

#include "media/graphics/draw_state.h"
#include "media/model/model_records.h"

namespace TestSupport {

using namespace DiVod;

ModelRecordingBackEnd* ModelRecordingBackEnd::active_ = nullptr;

struct RecordingHooks {
  static void Add(std::string call) {
    if (ModelRecordingBackEnd::active_ != nullptr) ModelRecordingBackEnd::active_->calls_.push_back(std::move(call));
  }
  static int Begin(ModelHandleData*) {
    Add("Begin");
    return 0;
  }
  // A list of -1 leaves the suffix off; list 2 of the instance's fourth mesh gives "Render mesh 3
  // list 2".
  static void Render(ModelMesh* mesh, int list) {
    ModelRecordingBackEnd* self = ModelRecordingBackEnd::active_;
    if (self == nullptr) return;
    const ModelHandleData* instance = mesh->frame->instance;
    Add("Render mesh " + std::to_string(mesh - instance->meshes) + (list == -1 ? "" : " list " + std::to_string(list)));
    // Read before the overwrite below, so the entry holds what the caller had set. A caller that
    // does not restore the colour between meshes shows materialColourAdd in the next entry.
    int red, green, blue;
    DrawState_GetColorAdd(&red, &green, &blue);
    self->colourAdd_.push_back({red, green, blue});
    DrawState_SetColorAdd(self->materialColourAdd[0], self->materialColourAdd[1], self->materialColourAdd[2]);
  }
  static int End() {
    Add("End");
    return 0;
  }
  static int Refresh(HandleId) {
    Add("RefreshVertices");
    return 0;
  }
  static int CreateBase(HandleId, int option, int loaderThread) {
    Add("CreateBase " + std::to_string(option) + " " + std::to_string(loaderThread));
    return 0;
  }
  static int CreateModel(HandleId, int) {
    Add("CreateModel");
    return 0;
  }
  static int BaseExtras(ModelBaseHandleData*) {
    Add("ReleaseBaseExtras");
    return 0;
  }
  static int FreeElement(ModelTriangleList*) {
    Add("FreeBaseElementData");
    return 0;
  }
  static int ReleaseBase(HandleId) {
    Add("ReleaseBaseBuffers");
    return 0;
  }
  static int ReleaseModel(HandleId) {
    Add("ReleaseModelBuffers");
    return 0;
  }
  static int Shutdown() {
    Add("ShutdownRenderer");
    return 0;
  }
};

namespace {
// Filled by position, so the order must match ModelBackEnd's members; ReleaseBase and ReleaseModel
// share a signature and would swap without a compile error.
const ModelBackEnd kRecording = {
    RecordingHooks::Begin,        RecordingHooks::Render,      RecordingHooks::End,
    RecordingHooks::Refresh,      RecordingHooks::CreateBase,  RecordingHooks::CreateModel,
    RecordingHooks::BaseExtras,   RecordingHooks::FreeElement, RecordingHooks::ReleaseBase,
    RecordingHooks::ReleaseModel, RecordingHooks::Shutdown};
}  // namespace

ModelRecordingBackEnd::ModelRecordingBackEnd()
    : savedD3D11_(g_ModelBackEndD3D11), savedD3D9_(g_ModelBackEndD3D9) {
  active_ = this;
  g_ModelBackEndD3D11 = kRecording;
  g_ModelBackEndD3D9 = kRecording;
}

ModelRecordingBackEnd::~ModelRecordingBackEnd() {
  g_ModelBackEndD3D11 = savedD3D11_;
  g_ModelBackEndD3D9 = savedD3D9_;
  active_ = nullptr;
}

}  // namespace TestSupport
