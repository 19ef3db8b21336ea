#pragma once

// A model back end that records each call, installed in place of both APIs' bodies while it
// lives. Each entry names the operation and what it was given: "Render mesh 3" (the mesh's index
// in its instance), "Begin", "CreateBase 1 0" (option, loader-thread flag) and so on.
#include <string>
#include <vector>

#include "media/model/model_backend.h"

namespace TestSupport {

class ModelRecordingBackEnd {
 public:
  ModelRecordingBackEnd();
  ~ModelRecordingBackEnd();
  ModelRecordingBackEnd(const ModelRecordingBackEnd&) = delete;
  ModelRecordingBackEnd& operator=(const ModelRecordingBackEnd&) = delete;

  const std::vector<std::string>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  // The added colour the front end held when each mesh was drawn.
  const std::vector<std::vector<int>>& ColourAddAtRender() const { return colourAdd_; }
  // Set by the test: the added colour each mesh draw applies, as a material would.
  int materialColourAdd[3] = {0, 0, 0};

 private:
  static ModelRecordingBackEnd* active_;
  // The APIs' own bodies, put back at the end.
  DiVod::ModelBackEnd savedD3D11_;
  DiVod::ModelBackEnd savedD3D9_;
  std::vector<std::string> calls_;
  std::vector<std::vector<int>> colourAdd_;
  friend struct RecordingHooks;
};

}  // namespace TestSupport
