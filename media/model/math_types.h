#pragma once

// The vector and matrix values shared by the transform state, the hardware back ends and the
// model code. Matrices are stored row by row and multiply row vectors from the left
// (p' = p x M): rows 0 to 2 are the images of the axes, row 3 the translation.
namespace DiVod {

struct Mat4F {
  float m[4][4];
};

struct Mat4D {
  double m[4][4];
};

struct Vec3F {
  float x, y, z;
};

struct Vec3D {
  double x, y, z;
};

// a x + b y + c z + d = 0 on the plane; (a, b, c) is the unit normal.
struct PlaneD {
  double a, b, c, d;
};

// Compact model matrix: row r holds column r of the 4 x 4 form, so the translation is each row's
// fourth element; the 4 x 4 form's column 3 is (0, 0, 0, 1) by definition.
struct Mat3x4F {
  float m[3][4];
};

struct Mat3x4D {
  double m[3][4];
};

static_assert(sizeof(Mat4F) == 64 && sizeof(Mat4D) == 128, "4 x 4 matrices are packed rows");
static_assert(sizeof(Mat3x4F) == 48 && sizeof(Mat3x4D) == 96, "compact matrices are packed rows");
static_assert(sizeof(Vec3F) == 12 && sizeof(Vec3D) == 24 && sizeof(PlaneD) == 32, "vectors are packed");

}  // namespace DiVod
