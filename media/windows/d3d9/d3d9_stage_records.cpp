// The constant stage records of the stage set-up: the one-texture records built from their
// rules, the blend-graph records read once from their table text, and the no-texture stages.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "media/windows/d3d9/d3d9_stage_blend.h"

namespace DiVod {

// Gives each blend mode its blend factors and stage set, and supplies the fixed-function texture
// stages for a stage set. The textured records are built once, on the first D3D9_StageRecord call:
// one-texture cells from rules, blend-texture cells by parsing text rows, and set 1's blend cells
// derived from set 0's. After that a lookup is plain index arithmetic. Draws without a texture get
// a freshly built set instead, and custom blend indices go through their own small map. Records
// carry null texture pointers. In this table the rows with blendOn 0 hold -1 as their factors.
const D3D9BlendModeRow g_D3D9BlendModeTable[D3D9BlendModeCount] = {
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 0, 1}, {5, 6, 1, 5, 6, 1, 0, 1, 0, 0, 1}, {5, 2, 1, 5, 2, 1, 0, 1, 0, 0, 1},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 0, 1},    {1, 3, 1, 1, 5, 1, 0, 1, 0, 0, 0},   {5, 2, 1, 5, 2, 1, 0, 1, 0, 0, 1},
    {-1, -1, 1, -1, -1, 1, 0, 0, 0, 0, 1}, {-1, -1, 1, -1, -1, 1, 0, 0, 0, 0, 1}, {1, 2, 1, 1, 2, 1, 0, 1, 0, 0, 0},
    {10, 1, 1, 8, 1, 1, 0, 1, 0, 0, 0},    {5, 6, 1, 5, 6, 1, 2, 1, 0, 0, 1},   {1, 3, 1, 1, 5, 1, 1, 1, 0, 0, 1},
    {5, 6, 1, 5, 6, 1, 3, 1, 0, 0, 1},     {5, 2, 1, 5, 2, 1, 3, 1, 0, 0, 1},   {2, 1, 1, 2, 1, 1, 0, 1, 0, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0, 0},     {5, 2, 3, 5, 2, 3, 0, 1, 0, 0, 1},   {2, 6, 1, 2, 6, 1, 4, 1, 0, 0, 1},
    {2, 2, 1, 2, 2, 1, 4, 1, 0, 0, 1},     {2, 2, 3, 2, 2, 3, 4, 1, 0, 0, 1},   {2, 6, 1, 2, 6, 1, 5, 1, 0, 0, 1},
    {2, 6, 1, 2, 6, 1, 6, 1, 0, 0, 1},     {2, 2, 1, 2, 2, 1, 6, 1, 0, 0, 1},   {1, 1, 1, 1, 1, 1, 0, 1, 0, 0, 0},
    {2, 6, 1, 2, 6, 1, 0, 1, 0, 0, 0},     {2, 2, 1, 1, 2, 1, 0, 1, 0, 0, 0},   {9, 6, 1, 1, 2, 1, 0, 1, 1, 0, 0},
    {1, 4, 1, 1, 6, 1, 0, 1, 1, 0, 0},     {5, 6, 1, 2, 6, 1, 0, 1, 1, 0, 0},   {5, 2, 1, 2, 2, 1, 0, 1, 1, 0, 0},
    {9, 6, 1, 6, 6, 1, 0, 1, 1, 0, 0},     {2, 4, 1, 4, 4, 1, 0, 1, 1, 0, 0},   {5, 6, 1, 5, 6, 1, 0, 1, 0, 0, 0},
};

namespace {

// D3DTA_DIFFUSE is 0, a real argument, so an unused argument has to be written as -1 and not 0.
constexpr int16_t kDif = D3DTA_DIFFUSE, kCur = D3DTA_CURRENT, kTex = D3DTA_TEXTURE, kTf = D3DTA_TFACTOR;
// These two are modifier bits that are or-ed onto an argument: kDif | kAlpha reads the vertex
// alpha in all colour channels, and kTex | kNot reads one minus the texture.
constexpr int16_t kSpec = D3DTA_SPECULAR, kNot = D3DTA_COMPLEMENT, kAlpha = D3DTA_ALPHAREPLICATE;

// Marks a stage as off: both operations are D3DTOP_DISABLE, and the coordinate index, result flag
// and arguments are -1. The initialiser is positional, in the same field order as in Stage, so a
// change to the order of the D3D9StageRecord fields must be carried into both.
D3D9StageRecord Disabled() {
  return {nullptr, -1, -1, -1, -1, D3DTOP_DISABLE, -1, -1, D3DTOP_DISABLE};
}

// Fills all 16 stages with the disabled record, since zeroed fields would read as diffuse
// arguments and coordinate set 0. The builders then overwrite only the leading stages, and
// stageCount stays 0 until they set it.
D3D9StageRecordSet Empty() {
  D3D9StageRecordSet set = {};
  for (D3D9StageRecord& stage : set.stages) stage = Disabled();
  return set;
}

// Takes the colour half before the alpha half, each as operation then arguments, while the record
// stores alpha first and the operation after its arguments. The initialiser does that reordering.
// The index is a texture coordinate set, not the stage's position, which is decided by where the
// caller stores the result.
D3D9StageRecord Stage(int index, int16_t colourOp, int16_t colour1, int16_t colour2, int16_t alphaOp, int16_t alpha1,
                      int16_t alpha2) {
  return {nullptr, index, 0, alpha1, alpha2, alphaOp, colour1, colour2, colourOp};
}

// Blend-graph records: stage set | kind | the combinations they apply to | stages.
const char* const kBlendGraphRows[] = {
    "0|0|M0V0|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX)",
    "0|0|M0V1 M1V0 M1V1|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF)",
    "0|1|M0V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(CUR,DIF)",
    "0|1|M0V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(TEX,-) / MOD(TEX,CUR)",
    "0|1|M0V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(TEX,CUR)",
    "0|1|M0V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(SPEC,CUR); 2 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "0|1|M0V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(TEX,-) / MOD(TEX,CUR); 3 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "0|1|M0V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(TEX,CUR); 2 t1: SEL1(CUR,-) / MOD(DIF,CUR)",
    "0|1|M1V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(CUR,DIF)",
    "0|1|M1V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(TEX,DIF) / MOD(TEX,CUR)",
    "0|1|M1V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(TEX,CUR)",
    "0|1|M1V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(SPEC,CUR); 2 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "0|1|M1V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(TEX,DIF) / MOD(TEX,CUR); 3 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "0|1|M1V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(TEX,CUR); 2 t1: SEL1(CUR,-) / MOD(DIF,CUR)",
    "0|2|M0V0|0 t1: SEL1(TEX,-) / SEL1(TEX,-); 1 t0: SEL1(CUR,-) / MOD(CUR,TEX)",
    "0|2|M0V1 M1V0 M1V1|0 t1: SEL1(TEX,-) / SEL1(TEX,-); 1 t0: SEL1(CUR,-) / MOD(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF)",
    "2|0|all|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(~CUR,DIF) / MOD(CUR,DIF)",
    "2|1|M0V0A0 M0V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(~TEX,-) / MOD(SPEC,CUR); 2 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "2|1|M0V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(~TEX,-) / MOD(TEX,CUR)",
    "2|1|M0V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(~TEX,-) / MOD(TEX,CUR)",
    "2|1|M0V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(~TEX,-) / MOD(TEX,CUR); 3 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "2|1|M0V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(~TEX,-) / MOD(TEX,CUR); 2 t1: SEL1(CUR,-) / MOD(DIF,CUR)",
    "2|1|M1V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(CUR,DIF)",
    "2|1|M1V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(~TEX,DIF) / MOD(TEX,CUR)",
    "2|1|M1V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(TEX,CUR)",
    "2|1|M1V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(SPEC,CUR); 2 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "2|1|M1V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(~TEX,DIF) / MOD(TEX,CUR); 3 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "2|1|M1V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(TEX,CUR); 2 t1: SEL1(CUR,-) / MOD(DIF,CUR)",
    "2|2|all|0 t1: SEL1(TEX,-) / SEL1(TEX,-); 1 t0: SEL1(CUR,-) / MOD(CUR,TEX); 2 t0: MOD(~CUR,DIF) / MOD(CUR,DIF)",
    "3|0|all|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD4X(CUR,DIF) / MOD(CUR,DIF)",
    "3|1|M0V0A0 M1V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(CUR,DIF)",
    "3|1|M0V0A1 M1V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR)",
    "3|1|M0V0A2 M1V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR)",
    "3|1|M0V1A0 M1V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(SPEC,CUR); 2 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "3|1|M0V1A1 M1V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR); 3 t0: SEL1(CUR,-) / MOD(DIF,CUR)",
    "3|1|M0V1A2 M1V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR); 2 t1: SEL1(CUR,-) / MOD(DIF,CUR)",
    "3|2|M0V0|0 t1: SEL1(TEX,-) / SEL1(TEX,-); 1 t0: MOD4X(CUR,DIF) / MOD(CUR,TEX)",
    "3|2|M0V1 M1V0 M1V1|0 t1: SEL1(TEX,-) / SEL1(TEX,-); 1 t0: SEL1(CUR,-) / MOD(CUR,TEX); 2 t0: MOD4X(CUR,DIF) / MOD(CUR,DIF)",
    "4|0|M0V0|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX)",
    "4|0|M0V1|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(CUR,DIF.a) / MOD(CUR,DIF)",
    "4|0|M1V0|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF)",
    "4|0|M1V1|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "4|1|M0V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "4|1|M0V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(TEX,-) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR)",
    "4|1|M0V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "4|1|M0V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "4|1|M0V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(TEX,-) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR); 4 t0: MOD(CUR,DIF.a) / MOD(DIF,CUR)",
    "4|1|M0V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(TEX,-) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "4|1|M1V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "4|1|M1V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR)",
    "4|1|M1V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "4|1|M1V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "4|1|M1V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR); 4 t0: MOD(CUR,DIF.a) / MOD(DIF,CUR)",
    "4|1|M1V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "4|2|M0V0|0 t1: SEL1(TEX,-) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX)",
    "4|2|M0V1 M1V1|0 t1: MOD(TEX,DIF.a) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF)",
    "4|2|M1V0|0 t1: SEL1(TEX,-) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF)",
    "5|0|M0V0 M1V0|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(~CUR,DIF) / MOD(CUR,DIF)",
    "5|0|M0V1|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(~CUR,DIF.a) / MOD(CUR,DIF)",
    "5|0|M1V1|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD(~CUR,DIF) / MOD(CUR,DIF); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "5|1|M0V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(~TEX,-) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "5|1|M0V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(~TEX,-) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR)",
    "5|1|M0V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(~TEX,-) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "5|1|M0V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(~TEX,-) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "5|1|M0V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: SEL1(~TEX,-) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR); 4 t0: MOD(CUR,DIF.a) / MOD(DIF,CUR)",
    "5|1|M0V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(~TEX,-) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "5|1|M1V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "5|1|M1V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(~TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR)",
    "5|1|M1V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "5|1|M1V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "5|1|M1V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD(~TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR); 4 t0: MOD(CUR,DIF.a) / MOD(DIF,CUR)",
    "5|1|M1V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD(~TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "5|2|M0V0 M1V0|0 t1: SEL1(~TEX,-) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF)",
    "5|2|M0V1 M1V1|0 t1: SEL1(~TEX,-) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX); 2 t0: MOD(CUR,DIF) / MOD(CUR,DIF); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "6|0|M0V0 M1V0|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD4X(CUR,DIF) / MOD(CUR,DIF)",
    "6|0|M0V1 M1V1|0 t0: SEL1(TEX,-) / SEL1(TEX,-); 1 t1: BFA(CUR,TEX) / BFA(CUR,TEX); 2 t0: MOD4X(CUR,DIF) / MOD(CUR,DIF); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "6|1|M0V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "6|1|M0V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD4X(TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR)",
    "6|1|M0V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "6|1|M0V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "6|1|M0V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD4X(TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR); 4 t0: MOD(CUR,DIF.a) / MOD(DIF,CUR)",
    "6|1|M0V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "6|1|M1V0A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "6|1|M1V0A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD4X(TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR)",
    "6|1|M1V0A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / SEL1(CUR,-)",
    "6|1|M1V1A0|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(SPEC,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "6|1|M1V1A1|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: SEL1(CUR,-) / MOD(SPEC,CUR); 2 t1: MOD4X(TEX,DIF) / SEL1(CUR,-); 3 t1: MOD(CUR,CUR.a) / MOD(TEX,CUR); 4 t0: MOD(CUR,DIF.a) / MOD(DIF,CUR)",
    "6|1|M1V1A2|0 t0: SEL2(-,DIF) / ADD(TEX,TF); 1 t1: MOD4X(TEX,DIF) / MOD(TEX,CUR); 2 t0: MOD(CUR,CUR.a) / MOD(DIF,CUR); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "6|2|M0V0|0 t1: MOD4X(TEX,DIF) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX)",
    "6|2|M0V1 M1V1|0 t1: MOD4X(TEX,DIF) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX); 2 t0: SEL1(CUR,-) / MOD(CUR,DIF); 3 t0: MOD(CUR,DIF.a) / SEL1(CUR,-)",
    "6|2|M1V0|0 t1: MOD4X(TEX,DIF) / SEL1(TEX,-); 1 t0: MOD(CUR,TEX.a) / MOD(CUR,TEX); 2 t0: SEL1(CUR,-) / MOD(CUR,DIF)",
};

// Turns an operation word from the rows into its D3DTOP value. BFA mixes its arguments by the
// alpha of the texture factor, arg1 * f + arg2 * (1 - f), so BFA(CUR,TEX) with f = 0.25 keeps a
// quarter of the current value and takes three quarters of the texture.
int16_t ParseOp(const std::string& name) {
  static const struct {
    const char* name;
    int16_t op;
  } kOps[] = {{"SEL1", D3DTOP_SELECTARG1}, {"SEL2", D3DTOP_SELECTARG2}, {"MOD4X", D3DTOP_MODULATE4X},
              {"MOD2X", D3DTOP_MODULATE2X}, {"MOD", D3DTOP_MODULATE},       {"ADD", D3DTOP_ADD},
              {"SUB", D3DTOP_SUBTRACT},     {"BFA", D3DTOP_BLENDFACTORALPHA}, {"BCA", D3DTOP_BLENDCURRENTALPHA},
              {"BDA", D3DTOP_BLENDDIFFUSEALPHA}};
  for (const auto& entry : kOps) {
    // The whole word must match, so MOD and MOD4X cannot be confused whatever their order in the
    // list.
    if (name == entry.name) return entry.op;
  }
  // The rows are constants in this program, so an unknown word can only be a mistake in a row;
  // stopping here shows it when the table is first built.
  std::abort();
}

// Peels the modifiers off the text and or-s their bits onto the base argument. "~TEX" becomes
// D3DTA_TEXTURE | D3DTA_COMPLEMENT, 2 | 0x10 = 0x12, and "DIF.a" becomes 0 | 0x20 = 0x20. The text
// is taken by value because it is cut down on the way.
int16_t ParseArgument(std::string text) {
  // A dash is an argument the operation ignores, as in SEL1(TEX,-). It must be caught first, as it
  // is not in the list of names and would end in the abort.
  if (text == "-") return -1;
  int16_t flags = 0;
  if (!text.empty() && text[0] == '~') {
    flags |= kNot;
    text.erase(0, 1);
  }
  // The suffix is tested after the tilde is gone, so both modifiers may stand on one argument. The
  // size test demands at least one character of name before ".a".
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".a") == 0) {
    flags |= kAlpha;
    text.resize(text.size() - 2);
  }
  static const struct {
    const char* name;
    int16_t value;
  } kArguments[] = {{"DIF", kDif}, {"CUR", kCur}, {"TEX", kTex}, {"TF", kTf}, {"SPEC", kSpec}};
  for (const auto& entry : kArguments) {
    if (text == entry.name) return static_cast<int16_t>(entry.value | flags);
  }
  std::abort();
}

// "MOD(CUR,DIF.a)" into an operation and two arguments.
void ParseOperation(const std::string& text, int16_t* op, int16_t* first, int16_t* second) {
  // Each search starts at the previous mark, so the three positions come out in order. For
  // "MOD(CUR,DIF.a)" they are 3, 7 and 13, which gives "MOD", "CUR" and "DIF.a". Nothing is
  // trimmed within the brackets, so a row must not put spaces there.
  const size_t open = text.find('('), comma = text.find(',', open), close = text.find(')', comma);
  *op = ParseOp(text.substr(0, open));
  *first = ParseArgument(text.substr(open + 1, comma - open - 1));
  *second = ParseArgument(text.substr(comma + 1, close - comma - 1));
}

// Removes spaces only, not tabs or line ends.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  // Text that is empty or all spaces finds no first character; returning early keeps npos out of
  // substr, which would throw.
  return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Builds a record set from the last field of a row, a list of stages parted by semicolons. Each
// item names its own stage, so "1 t0: SEL1(CUR,-) / MOD(CUR,TEX)" fills stage 1, reads coordinate
// set 0, passes the colour on and multiplies the alpha by the texture's. Stages that no item names
// stay disabled.
D3D9StageRecordSet ParseStages(const std::string& text) {
  D3D9StageRecordSet set = Empty();
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = Trim(text.substr(at, end - at));
    // Set before the empty-item check, so that the continue still moves forward. After the last
    // item it is one past the length, which ends the loop.
    at = end + 1;
    if (item.empty()) continue;
    // "N tI: COLOUR / ALPHA"
    const int stage = std::atoi(item.c_str());
    // The first 't' is the one before the coordinate index, because operation and argument names
    // are in capitals; a lower-case name would not be safe ahead of it.
    const size_t t = item.find('t'), colon = item.find(':'), slash = item.find('/');
    D3D9StageRecord& record = set.stages[stage];
    record.texCoordIndex = std::atoi(item.c_str() + t + 1);
    // The disabled record left -1 here; a stage in use gets 0, as Stage gives it.
    record.resultToTemp = 0;
    // Colour stands before the slash and alpha after it; the trims drop the spaces around the
    // slash and after the colon.
    ParseOperation(Trim(item.substr(colon + 1, slash - colon - 1)), &record.colorOp, &record.colorArg1,
                   &record.colorArg2);
    ParseOperation(Trim(item.substr(slash + 1)), &record.alphaOp, &record.alphaArg1, &record.alphaArg2);
    // The count is the highest stage named plus one, not the number of items, so the order of
    // items does not matter but a skipped number would leave a disabled stage inside the count.
    if (stage + 1 > set.stageCount) set.stageCount = stage + 1;
  }
  return set;
}

// Works out the stages for a draw with one texture. Alpha is settled first and is the same for
// each stage set; the switch then replaces only the colour half of stage 0 and, where one stage
// cannot hold all the factors, adds stage 1.
D3D9StageRecordSet OneTexture(int stageSet, int modulation, int vertexAlpha, int alphaSource) {
  D3D9StageRecordSet set = Empty();
  set.stageCount = 1;
  D3D9StageRecord& first = set.stages[0];
  // With alpha source 0 this alpha half stands: SELECTARG2 picks the diffuse alpha and the
  // texture's alpha has no effect, whatever vertexAlpha says.
  first = Stage(0, D3DTOP_SELECTARG1, kTex, -1, D3DTOP_SELECTARG2, kTex, kDif);
  // Alpha sources 1 and 2 give the same one-texture record; only the blend-texture rows tell them
  // apart. With vertex alpha on, a texture alpha of 0.5 and a vertex alpha of 0.5 give 0.25.
  if (alphaSource != 0) {
    first.alphaOp = vertexAlpha ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
    first.alphaArg1 = kTex;
    first.alphaArg2 = vertexAlpha ? kDif : static_cast<int16_t>(-1);
  }
  // Sets 2 and 5 read the texture inverted, so a texel of 0.8 enters the colour operation as 0.2.
  // Using one variable lets them share the cases of sets 0 and 4.
  const int16_t texture = stageSet == 2 || stageSet == 5 ? static_cast<int16_t>(kTex | kNot) : kTex;
  // Writes only the colour fields, through a reference to stage 0, so the alpha half chosen above
  // survives.
  const auto colour = [&](int16_t op, int16_t argument1, int16_t argument2) {
    first.colorOp = op;
    first.colorArg1 = argument1;
    first.colorArg2 = argument2;
  };
  // Multiplies the colour so far by the vertex alpha and passes alpha through untouched: stage 0
  // has already brought the vertex alpha into it where it is wanted, and a second multiply would
  // square it.
  const D3D9StageRecord diffuseAlpha = Stage(0, D3DTOP_MODULATE, kCur, kDif | kAlpha, D3DTOP_SELECTARG1, kCur, -1);
  switch (stageSet) {
    case 0:
    case 1:
    case 2:
      if (modulation) {
        colour(D3DTOP_MODULATE, texture, kDif);
      } else {
        colour(D3DTOP_SELECTARG1, texture, -1);
      }
      if (stageSet == 1) {
        // BLENDCURRENTALPHA gives arg1 * a + arg2 * (1 - a), with a the alpha that stage 0
        // produced. A colour of 0.8 at alpha 0.25 with a texture factor of 1.0 becomes 0.2 + 0.75
        // = 0.95. It needs its own stage because the current alpha exists only after stage 0.
        set.stages[1] = Stage(1, D3DTOP_BLENDCURRENTALPHA, kCur, kTf, D3DTOP_SELECTARG1, kCur, -1);
        set.stageCount = 2;
      }
      break;
    case 3:
      // The vertex colour is always used here, whatever the modulation flag says. The product is
      // multiplied by four, so a vertex colour of 0.25 leaves the texture as it is and larger
      // values brighten it.
      colour(D3DTOP_MODULATE4X, kTex, kDif);
      break;
    case 4:
    case 5:
      // A stage multiplies two arguments. With only one of vertex colour and vertex alpha in play,
      // a single stage is enough, and the vertex alpha then takes the place of the vertex colour
      // as second factor.
      if (modulation) {
        colour(D3DTOP_MODULATE, texture, kDif);
      } else if (vertexAlpha) {
        colour(D3DTOP_MODULATE, texture, kDif | kAlpha);
      } else {
        colour(D3DTOP_SELECTARG1, texture, -1);
      }
      // Texture, vertex colour and vertex alpha are three factors and so need two stages: 0.8 *
      // 0.5 = 0.4 in stage 0, then 0.4 * 0.5 = 0.2 in stage 1.
      if (modulation && vertexAlpha) {
        set.stages[1] = diffuseAlpha;
        set.stageCount = 2;
      }
      break;
    case 6:
      colour(D3DTOP_MODULATE4X, kTex, kDif);
      // The fourfold modulate already uses both arguments of stage 0, so the vertex alpha goes
      // into a second stage even when the modulation flag is off.
      if (vertexAlpha) {
        set.stages[1] = diffuseAlpha;
        set.stageCount = 2;
      }
      break;
    default:
      break;
  }
  return set;
}

// Stage set 1 draws what set 0 draws and then moves the colour toward white as its alpha falls,
// so that the target keeps itself where the picture is transparent, as its one-texture record does.
D3D9StageRecordSet TowardWhite(D3D9StageRecordSet set) {
  // Goes directly behind the stages in use, so it must be written before the count is raised. The
  // longest set 0 row has four stages, which puts this one at index 4 of 16. The set is a copy, so
  // the set 0 record it came from is unchanged.
  set.stages[set.stageCount] = Stage(0, D3DTOP_BLENDCURRENTALPHA, kCur, kTf, D3DTOP_SELECTARG1, kCur, -1);
  ++set.stageCount;
  return set;
}

// Whether a row's cases name colour modulation m, vertex alpha v and alpha source a: "all", or
// words "MmVv" (every alpha source) and "MmVvAa" (that one) parted by spaces.
bool RowApplies(std::string_view applies, int m, int v, int a) {
  // The word "all" covers the 12 combinations of modulation, vertex alpha and alpha source.
  if (applies == "all") return true;
  for (size_t start = 0; start <= applies.size();) {
    // The last word has no space after it, so find returns npos and min cuts it to the length. The
    // next start is then past the end and the loop stops.
    const size_t end = std::min(applies.find(' ', start), applies.size());
    const std::string_view word = applies.substr(start, end - start);
    // The length is tested before any character is read, which keeps short words from being
    // indexed past their end. For "M0V0A0 M1V0A0" and m 1, v 0, a 0 the first word fails on its M
    // digit and the second matches.
    const bool pair =
        word.size() >= 4 && word[0] == 'M' && word[1] == '0' + m && word[2] == 'V' && word[3] == '0' + v;
    if (pair && (word.size() == 4 || (word.size() == 6 && word[4] == 'A' && word[5] == '0' + a))) return true;
    start = end + 1;
  }
  return false;
}

// Flattens the five choices with alpha source running fastest. Set 4, blend index 2, modulation 1,
// vertex alpha 0, source 1 gives 18, 37, 74 and then 74 * 3 + 1 = 223; the largest legal choice
// gives 335. Nothing is checked here: an alpha source of 3 would land on the cell of another
// vertex alpha, so callers must stay in range.
int TableIndex(int stageSet, int blendIndex, int modulation, int vertexAlpha, int alphaSource) {
  return (((stageSet * 4 + blendIndex) * 2 + modulation) * 2 + vertexAlpha) * 3 + alphaSource;
}

// Holds the 336 record sets, filled in three passes: 84 one-texture cells, 216 from the text rows
// (six sets, three kinds, 12 combinations) and 36 for set 1 with a blend texture. A new stage set
// or kind needs rows for all 12 of its combinations as well as a larger count.
struct StageTable {
  D3D9StageRecordSet records[D3D9StageRecordCount];
  StageTable() {
    for (int s = 0; s < 7; ++s)
      for (int m = 0; m < 2; ++m)
        for (int v = 0; v < 2; ++v)
          for (int a = 0; a < 3; ++a) records[TableIndex(s, 0, m, v, a)] = OneTexture(s, m, v, a);
    for (const char* row : kBlendGraphRows) {
      const std::string text = row;
      // In "0|2|M0V0|0 t1: ..." the bars are at 1, 3 and 8, so the cases are the four characters
      // from 4 on and the stages start at 9.
      const size_t bar1 = text.find('|'), bar2 = text.find('|', bar1 + 1), bar3 = text.find('|', bar2 + 1);
      // atoi stops at the next bar, so the numbers need not be cut out first.
      const int stageSet = std::atoi(text.c_str()), kind = std::atoi(text.c_str() + bar1 + 1);
      const std::string applies = text.substr(bar2 + 1, bar3 - bar2 - 1);
      // Parsed once for each row and then copied into each cell the row applies to.
      const D3D9StageRecordSet stages = ParseStages(text.substr(bar3 + 1));
      for (int m = 0; m < 2; ++m)
        for (int v = 0; v < 2; ++v)
          for (int a = 0; a < 3; ++a) {
            // The kind is shifted up by one because blend index 0 belongs to the one-texture
            // records.
            if (RowApplies(applies, m, v, a)) records[TableIndex(stageSet, kind + 1, m, v, a)] = stages;
          }
    }
    // Must run after the rows are read, since it copies the finished set 0 cells. There are no
    // rows for set 1, so a change to a set 0 row carries over to it.
    for (int b = 1; b < 4; ++b)
      for (int m = 0; m < 2; ++m)
        for (int v = 0; v < 2; ++v)
          for (int a = 0; a < 3; ++a)
            records[TableIndex(1, b, m, v, a)] = TowardWhite(records[TableIndex(0, b, m, v, a)]);
  }
};

}  // namespace

// Looks up the stages for a textured draw. The two flags may be any non-zero value and are reduced
// to 0 or 1, but stageSet, blendIndex and alphaSource go into the index as they are and must be
// within 0-6, 0-3 and 0-2. The result refers to the shared constant table, so a caller that wants
// to put textures into the stages needs its own copy.
const D3D9StageRecordSet& D3D9_StageRecord(int stageSet, int blendIndex, int colourModulation, int vertexAlpha,
                                           int alphaSource) {
  // A local static is built on the first call, under the language's guarantee that concurrent
  // first callers wait for it. That call bears the cost of parsing the rows.
  static const StageTable table;
  return table.records[TableIndex(stageSet, blendIndex, colourModulation ? 1 : 0, vertexAlpha ? 1 : 0, alphaSource)];
}

// Builds the stages for a draw without a texture and returns them by value. It starts from stage 0
// passing the vertex colour and alpha through, and the switch changes only the colour half, so
// alpha stays the vertex alpha in each set. Set 0 and unknown sets keep the plain pass-through.
D3D9StageRecordSet D3D9_NoTextureStages(int stageSet) {
  D3D9StageRecordSet set = Empty();
  set.stageCount = stageSet == 6 ? 2 : 1;
  D3D9StageRecord& first = set.stages[0];
  first = Stage(0, D3DTOP_SELECTARG2, kDif, kDif, D3DTOP_SELECTARG2, kDif, kDif);
  switch (stageSet) {
    case 1:
      // The colour moves toward the texture factor as the vertex alpha falls. One stage is enough
      // here, unlike in the textured set 1, because the vertex alpha is available from the start.
      first.colorOp = D3DTOP_BLENDDIFFUSEALPHA;
      first.colorArg2 = kTf;
      break;
    case 2:
      // The operation changes along with the argument: the inverted colour sits in argument 1,
      // while the default selects argument 2.
      first.colorOp = D3DTOP_SELECTARG1;
      first.colorArg1 = kDif | kNot;
      break;
    case 3:
    case 6:
      first.colorOp = D3DTOP_MODULATE4X;
      first.colorArg2 = kTex;
      break;
    case 4:
      // Scales the vertex colour by its own alpha: 0.8 at alpha 0.5 gives 0.4.
      first.colorOp = D3DTOP_MODULATE;
      first.colorArg2 = kDif | kAlpha;
      break;
    case 5:
      // The same scaling on the inverted colour: 0.8 at alpha 0.5 gives (1 - 0.8) * 0.5 = 0.1.
      first.colorOp = D3DTOP_MODULATE;
      first.colorArg1 = kDif | kNot;
      first.colorArg2 = kDif | kAlpha;
      break;
    default:
      break;
  }
  // Direct3D ends the stage cascade at the first stage whose colour operation is disabled, so this
  // closes it after stage 0. Unlike the record from Disabled, its arguments are diffuse and not
  // -1.
  set.stages[1] = Stage(-1, D3DTOP_DISABLE, kDif, kDif, D3DTOP_DISABLE, kDif, kDif);
  set.stages[1].texCoordIndex = -1;
  // Stage always writes 0 here, so the -1 of a stage that is off has to be put back.
  set.stages[1].resultToTemp = -1;
  // Set 6 is the one set with a second working stage, which multiplies the colour by the vertex
  // alpha. It has to come after the lines that disable stage 1, or they would overwrite it.
  if (stageSet == 6) set.stages[1] = Stage(0, D3DTOP_MODULATE, kCur, kDif | kAlpha, D3DTOP_SELECTARG1, kCur, -1);
  return set;
}

// Translates a custom blend index into a Direct3D factor, or into a blend operation when operation
// is non-zero. An index out of range falls back to D3DBLEND_ONE or D3DBLENDOP_ADD and does not
// fail.
int D3D9_CustomBlendValue(int index, int operation) {
  // The order is not that of the D3DBLEND enumeration, so index + 1 is no substitute: index 5
  // gives D3DBLEND_INVSRCALPHA, 6, but index 6 gives D3DBLEND_DESTCOLOR, 9.
  static const int kFactors[] = {D3DBLEND_ZERO,        D3DBLEND_ONE,         D3DBLEND_SRCCOLOR,   D3DBLEND_INVSRCCOLOR,
                                 D3DBLEND_SRCALPHA,    D3DBLEND_INVSRCALPHA, D3DBLEND_DESTCOLOR,  D3DBLEND_INVDESTCOLOR,
                                 D3DBLEND_DESTALPHA,   D3DBLEND_INVDESTALPHA, D3DBLEND_SRCALPHASAT};
  static const int kOps[] = {D3DBLENDOP_ADD, D3DBLENDOP_SUBTRACT, D3DBLENDOP_REVSUBTRACT, D3DBLENDOP_MIN,
                             D3DBLENDOP_MAX};
  // The limits 5 and 11 are the lengths of the two arrays and must change with them.
  if (operation) return index >= 0 && index < 5 ? kOps[index] : D3DBLENDOP_ADD;
  return index >= 0 && index < 11 ? kFactors[index] : D3DBLEND_ONE;
}

}  // namespace DiVod
