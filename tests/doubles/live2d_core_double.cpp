// A stand-in of the Cubism core library for the binding tests: it exports the core's entry names
// with no behaviour (the player never calls them). Built under the library's own name in folders
// of its own, never beside the program. LIVE2D_DOUBLE_LACKS_PARTIDS leaves out csmGetPartIds;
// LIVE2D_DOUBLE_LACKS_INDICES also leaves out csmGetDrawableIndices.
#define DOUBLE_ENTRY(name) \
  extern "C" __declspec(dllexport) int name() { return 0; }

DOUBLE_ENTRY(csmGetVersion)
DOUBLE_ENTRY(csmGetLatestMocVersion)
DOUBLE_ENTRY(csmGetMocVersion)
DOUBLE_ENTRY(csmGetLogFunction)
DOUBLE_ENTRY(csmSetLogFunction)
DOUBLE_ENTRY(csmReviveMocInPlace)
DOUBLE_ENTRY(csmGetSizeofModel)
DOUBLE_ENTRY(csmInitializeModelInPlace)
DOUBLE_ENTRY(csmUpdateModel)
DOUBLE_ENTRY(csmReadCanvasInfo)
DOUBLE_ENTRY(csmGetParameterCount)
DOUBLE_ENTRY(csmGetParameterIds)
DOUBLE_ENTRY(csmGetParameterMinimumValues)
DOUBLE_ENTRY(csmGetParameterMaximumValues)
DOUBLE_ENTRY(csmGetParameterDefaultValues)
DOUBLE_ENTRY(csmGetParameterValues)
DOUBLE_ENTRY(csmGetPartCount)
#ifndef LIVE2D_DOUBLE_LACKS_PARTIDS
DOUBLE_ENTRY(csmGetPartIds)
#endif
DOUBLE_ENTRY(csmGetPartOpacities)
DOUBLE_ENTRY(csmGetPartParentPartIndices)
DOUBLE_ENTRY(csmGetDrawableCount)
DOUBLE_ENTRY(csmGetDrawableIds)
DOUBLE_ENTRY(csmGetDrawableConstantFlags)
DOUBLE_ENTRY(csmGetDrawableDynamicFlags)
DOUBLE_ENTRY(csmGetDrawableTextureIndices)
DOUBLE_ENTRY(csmGetDrawableDrawOrders)
DOUBLE_ENTRY(csmGetDrawableRenderOrders)
DOUBLE_ENTRY(csmGetDrawableOpacities)
DOUBLE_ENTRY(csmGetDrawableMaskCounts)
DOUBLE_ENTRY(csmGetDrawableMasks)
DOUBLE_ENTRY(csmGetDrawableVertexCounts)
DOUBLE_ENTRY(csmGetDrawableVertexPositions)
DOUBLE_ENTRY(csmGetDrawableVertexUvs)
DOUBLE_ENTRY(csmGetDrawableIndexCounts)
#ifndef LIVE2D_DOUBLE_LACKS_INDICES
DOUBLE_ENTRY(csmGetDrawableIndices)
#endif
DOUBLE_ENTRY(csmResetDrawableDynamicFlags)
