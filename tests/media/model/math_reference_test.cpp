// Every vector and matrix function against numpy: the rows of tests/fixtures/model/math.txt,
// made by tools/model/make_math_fixture.py.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "media/model/matrix_math.h"
#include "media/model/vector_math.h"
#include "tests/support/reference_rows.h"

namespace {

using namespace DiVod;
using Values = std::vector<double>;

using TestSupport::ReferenceRow;

std::vector<ReferenceRow> ReadReference() { return TestSupport::ReadReferenceRows("tests\\fixtures\\model\\math.txt"); }

// Each input type takes its elements from the next doubles of a row.
template <typename T>
T ReadNext(const double*& cursor) {
  // The shape of T picks the branch: a type with a member m is read as a matrix, others need x, y
  // and z. The cursor is taken by reference, so the next call goes on where this one stopped.
  T value;
  if constexpr (requires { value.m; }) {
    auto* first = &value.m[0][0];
    // The count comes from the size of m, so a 4 x 4 matrix takes 16 doubles and a compact one 12.
    // The unary plus turns the element reference into a plain float or double type for the cast.
    for (size_t i = 0; i < sizeof(value.m) / sizeof(*first); ++i)
      first[i] = static_cast<decltype(+*first)>(*cursor++);
  } else {
    using Element = decltype(value.x);
    value.x = static_cast<Element>(cursor[0]);
    value.y = static_cast<Element>(cursor[1]);
    value.z = static_cast<Element>(cursor[2]);
    cursor += 3;
  }
  return value;
}

template <typename Matrix>
Values Elements(const Matrix& m) {
  // Flattens the matrix in storage order, row after row, which is the order ReadNext fills it in.
  // Floats widen to double without loss, so the comparison sees the exact result.
  const auto* first = &m.m[0][0];
  return Values(first, first + sizeof(m.m) / sizeof(*first));
}
Values Elements(const Vec3F& v) { return {v.x, v.y, v.z}; }
Values Elements(const Vec3D& v) { return {v.x, v.y, v.z}; }
Values Elements(const PlaneD& p) { return {p.a, p.b, p.c, p.d}; }

// A status first, then the result only on success; a failed call must leave the output as it was.
template <typename Matrix>
Values WithStatus(int status, const Matrix& out, const Matrix& before) {
  // A failure yields one value, so a row expecting it holds just the status. A successful 4 x 4
  // result yields 17 values, and the size check in the test tells the two apart before elements
  // are compared.
  if (status != 0) {
    EXPECT_EQ(std::memcmp(&out, &before, sizeof(out)), 0) << "output written on failure";
    return {double(status)};
  }
  Values result{0.0};
  const Values elements = Elements(out);
  result.insert(result.end(), elements.begin(), elements.end());
  return result;
}

// Gives the output a known byte pattern, so that WithStatus can detect a write made by a failing
// call.
template <typename Matrix>
Matrix Poisoned() {
  Matrix m;
  std::memset(&m, 0x5A, sizeof(m));
  return m;
}

// One table entry: run turns the inputs of a row into the flat list of values that is compared
// with the row's expected list.
struct Operation {
  double tolerance;  // relative to the largest expected magnitude (at least 1); 0 is exact
  std::function<Values(const Values&)> run;
};

// An operation writing one output from pointer inputs: its status must be 0, or the output
// pointer for those that return it.
template <typename Out, typename... In, typename Result>
Operation Plain(double tolerance, Result (*function)(Out*, const In*...)) {
  // The input types are deduced from the function's own signature, so a table entry needs no list
  // of them, but the order of values in a row must follow the parameter order.
  return {tolerance, [function](const Values& values) {
            const double* cursor = values.data();
            // Braces matter here: they guarantee evaluation from left to right, so each input
            // takes its own stretch of the row. Parentheses would leave the order of the reads
            // open.
            const std::tuple<In...> inputs{ReadNext<In>(cursor)...};
            Out out;
            std::apply(
                [&](const In&... arguments) {
                  // A void function has no status to check, so just its output is compared.
                  if constexpr (std::is_void_v<Result>) {
                    function(&out, &arguments...);
                  } else if constexpr (std::is_pointer_v<Result>) {
                    EXPECT_EQ(function(&out, &arguments...), &out);
                  } else {
                    EXPECT_EQ(function(&out, &arguments...), 0);
                  }
                },
                inputs);
            return Elements(out);
          }};
}

template <typename Matrix>
Operation Inverse(double tolerance, int (*function)(Matrix*, const Matrix*)) {
  return {tolerance, [function](const Values& values) {
            const double* cursor = values.data();
            const Matrix source = ReadNext<Matrix>(cursor);
            // The copy is taken after the fill and before the call, as the reference for the
            // output being untouched.
            Matrix out = Poisoned<Matrix>(), before = out;
            return WithStatus(function(&out, &source), out, before);
          }};
}

// Projections take (angle or size, near, far, aspect) by value.
Operation Projection(double tolerance, int (*function)(Mat4D*, double, double, double, double)) {
  return {tolerance, [function](const Values& in) {
            Mat4D out = Poisoned<Mat4D>(), before = out;
            return WithStatus(function(&out, in[0], in[1], in[2], in[3]), out, before);
          }};
}

// Built once, on the first call. The keys must be spelled as in the reference rows, and a new
// entry needs rows of its own or the final count in the test fails.
const std::map<std::string, Operation>& Operations() {
  static const std::map<std::string, Operation> table = {
      {"Mat4F_Invert", Inverse(1e-5, Mat4F_Invert)},
      {"Mat4D_Invert", Inverse(1e-12, Mat4D_Invert)},
      {"Mat4F_Multiply", Plain(1e-6, Mat4F_Multiply)},
      {"Mat4D_Multiply", Plain(1e-14, Mat4D_Multiply)},
      {"Mat4F_Transpose", Plain(0, Mat4F_Transpose)},
      {"Mat4D_LookAt", Plain(1e-13, Mat4D_LookAt)},
      {"Mat4D_Ortho", Projection(1e-14, Mat4D_Ortho)},
      {"Mat4D_PerspectiveFov", Projection(1e-13, Mat4D_PerspectiveFov)},
      {"Mat4D_Viewport",
       {0,
        [](const Values& in) {
          // Takes its four numbers by value, which Plain cannot pass, hence the separate lambda.
          // Tolerance 0 asks for exactly the reference values.
          Mat4D out;
          EXPECT_EQ(Mat4D_Viewport(&out, in[0], in[1], in[2], in[3]), 0);
          return Elements(out);
        }}},
      {"Plane_NormalizeD", Plain(1e-14, Plane_NormalizeD)},
      {"Vec3F_Normalize",
       {1e-6,
        [](const Values& in) {
          const double* cursor = in.data();
          return Elements(Vec3F_Normalize(ReadNext<Vec3F>(cursor)));
        }}},
      {"Vec3F_Length",
       {1e-6,
        [](const Values& in) {
          const double* cursor = in.data();
          return Values{Vec3F_Length(ReadNext<Vec3F>(cursor))};
        }}},
      {"Vec3F_Dot",
       {1e-7,
        [](const Values& in) {
          const double* cursor = in.data();
          // The declarators are evaluated in order, so a gets values 0 to 2 and b gets values 3 to
          // 5.
          const Vec3F a = ReadNext<Vec3F>(cursor), b = ReadNext<Vec3F>(cursor);
          return Values{Vec3F_Dot(a, b)};
        }}},
      {"Vec3D_Normalize", Plain(1e-15, Vec3D_Normalize)},
      {"Vec3D_Cross", Plain(0, Vec3D_Cross)},
      {"Vec3D_Sub", Plain(0, Vec3D_Sub)},
      {"Vec4D_Transform",
       {1e-15,
        [](const Values& in) {
          // The row holds x, y, z, w and then the 16 matrix elements. ReadNext stops after z, so w
          // is stepped over and passed as in[3]; without the step the matrix would start one value
          // early.
          const double* cursor = in.data();
          const Vec3D v = ReadNext<Vec3D>(cursor);
          ++cursor;  // w
          const Mat4D m = ReadNext<Mat4D>(cursor);
          Vec3D out;
          double w;
          EXPECT_EQ(Vec4D_Transform(&out, &w, &v, in[3], &m), 0);
          // The transformed w comes back through its own pointer and is compared as the fourth
          // value.
          return Values{out.x, out.y, out.z, w};
        }}},
      {"Vec3F_Transform", Plain(1e-6, Vec3F_Transform)},
      {"Vec3F_TransformRotScale", Plain(1e-6, Vec3F_TransformRotScale)},
      {"Mat4D_ToMat3x4D", Plain(0, Mat4D_ToMat3x4D)},
      {"Mat3x4D_ToF", Plain(0, Mat3x4D_ToF)},
      {"Mat4D_ToF", Plain(0, Mat4D_ToF)},
      {"Mat3x4F_ToMat4F", Plain(0, Mat3x4F_ToMat4F)},
      {"Mat4F_ToD", Plain(0, Mat4F_ToD)},
  };
  return table;
}

// Runs each row through the table entry of its name and compares element by element. An unknown
// name or a wrong number of values ends the test at once, since indexing further would make no
// sense.
TEST(MathReference, EveryOperationMatchesNumpy) {
  const std::vector<ReferenceRow> rows = ReadReference();
  ASSERT_GT(rows.size(), 100u) << "reference missing: run tools/model/make_math_fixture.py";
  std::map<std::string, int> checked;
  for (size_t i = 0; i < rows.size(); ++i) {
    const ReferenceRow& row = rows[i];
    SCOPED_TRACE("row " + std::to_string(i + 1) + " " + row.operation);
    const auto operation = Operations().find(row.operation);
    ASSERT_NE(operation, Operations().end());
    const Values actual = operation->second.run(row.inputs);
    ASSERT_EQ(actual.size(), row.expected.size());
    double scale = 1.0;
    // The allowed error grows with the largest expected value but never drops below the plain
    // tolerance: with 1e-6 and a largest value of 200 it is 2e-4, with a largest value of 0.01 it
    // stays 1e-6.
    for (double value : row.expected) scale = std::max(scale, std::fabs(value));
    for (size_t k = 0; k < actual.size(); ++k) {
      EXPECT_NEAR(actual[k], row.expected[k], operation->second.tolerance * scale) << "element " << k;
    }
    ++checked[row.operation];
  }
  // Each counted name was found in the table above, so equal sizes mean that the two sets of names
  // are the same.
  EXPECT_EQ(checked.size(), Operations().size()) << "an operation has no reference rows";
}

}  // namespace
