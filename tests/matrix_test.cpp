/*
 * Checks the matrix functions against numbers worked out by hand. They act on whichever 16-float
 * matrix is selected; that selection, the named matrices and the single push/pop stack are global
 * and outlive a test. The fixture therefore selects the model matrix and resets it before each
 * test body, which then builds a matrix and checks it element by element or by sending a point
 * through it. Elements are column-major: 0 to 2 are the image of +X, 12 to 14 the translation.
 * Stack errors are observed through the log, redirected to a temporary file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "harness.h"
#include "log.h"
#include "matrix.h"

namespace {

struct Vec4 {
    float x, y, z, w;
};

// Sends a point through the current matrix; matrix_vector overwrites its array. x, y and z come
// back divided by the resulting w, while w itself comes back undivided.
Vec4 transform(float x, float y, float z, float w = 1.0F) {
    float v[4] = {x, y, z, w};
    matrix_vector(v);
    return {v[0], v[1], v[2], v[3]};
}

void expect_near(const Vec4& got, const Vec4& want) {
    EXPECT_NEAR(got.x, want.x, 1e-5F);
    EXPECT_NEAR(got.y, want.y, 1e-5F);
    EXPECT_NEAR(got.z, want.z, 1e-5F);
    EXPECT_NEAR(got.w, want.w, 1e-5F);
}

// The array reference rejects lists longer than 16 at compile time, but a shorter list is silently
// filled up with zeros.
void expect_matrix(const float* got, const float (&want)[16]) {
    for(int k = 0; k < 16; k++)
        EXPECT_NEAR(got[k], want[k], 1e-5F) << "element " << k;
}

struct MatrixTest : ::testing::Test {
    void SetUp() override {
        // Select first: matrix_identity resets whatever matrix is current. The stack is not reset
        // here, so a test has to pop what it pushed.
        matrix_select(matrix_model);
        matrix_identity();
    }
};

// Reads back what the logger wrote while the test ran.
struct LogCapture {
    TempDir dir;
    FILE* fp;
    LogCapture() {
        fp = fopen(dir.file("log.txt").c_str(), "w+");
        log_set_fp(fp);
        log_set_quiet(1);
    }
    ~LogCapture() {
        // Detach the logger before closing, so that no later message is written to a closed FILE.
        log_set_fp(nullptr);
        log_set_quiet(0);
        fclose(fp);
    }
    std::string text() {
        // The file is read back by name, so lines still in the stdio buffer would be missed
        // without the flush.
        fflush(fp);
        return read_file(dir.file("log.txt"));
    }
};

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    // Advancing by one character counts overlapping matches too: "aa" occurs twice in "aaa".
    for(size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

} // namespace

// Relies on start-up state, so it must run before anything selects another matrix or writes to the
// view.
TEST(MatrixStart, CurrentIsViewAndPopOnEmptyStackLogsAndKeepsMatrix) {
    EXPECT_EQ(matrix_current, matrix_view);
    for(float v : matrix_view)
        EXPECT_EQ(v, 0.0F);
    LogCapture log;
    matrix_pop();
    EXPECT_EQ(count_of(log.text(), "Matrix stack underflow!"), 1);
    for(float v : matrix_view)
        EXPECT_EQ(v, 0.0F);
}

TEST_F(MatrixTest, StackKeepsEightEntriesAndRejectsTheNinth) {
    LogCapture log;
    for(int k = 0; k < 9; k++) {
        // Without this reset the translations would add up, and x would no longer name the entry.
        matrix_identity();
        matrix_translate((float)k, 0.0F, 0.0F);
        matrix_push();
    }
    std::string after_push = log.text();
    EXPECT_EQ(count_of(after_push, "Matrix stack overflow!"), 1);
    EXPECT_NE(after_push.find("FATAL"), std::string::npos);
    // Reverse order; the ninth (x = 8) was never saved.
    for(int k = 7; k >= 0; k--) {
        matrix_pop();
        EXPECT_FLOAT_EQ(matrix_model[12], (float)k);
    }
    // The stack is empty again, so this pop only logs and x stays 0 from the last good one.
    matrix_pop();
    EXPECT_FLOAT_EQ(matrix_model[12], 0.0F);
    EXPECT_EQ(count_of(log.text(), "Matrix stack underflow!"), 1);
}

TEST_F(MatrixTest, OneStackServesWhicheverMatrixIsCurrent) {
    matrix_translate(5.0F, 0.0F, 0.0F);
    matrix_push();
    matrix_select(matrix_projection);
    matrix_pop(); // the model's saved copy lands in the projection
    EXPECT_FLOAT_EQ(matrix_projection[12], 5.0F);
    matrix_select(matrix_model);
}

TEST_F(MatrixTest, TranslateRotateScaleApplyInPostMultiplyOrder) {
    // Translate, then rotate: points are rotated first, then moved.
    matrix_translate(1.0F, 2.0F, 3.0F);
    matrix_rotate(90.0F, 0.0F, 0.0F, 1.0F);
    expect_near(transform(1.0F, 0.0F, 0.0F), {1.0F, 3.0F, 3.0F, 1.0F});
    // The scale now acts first: (1, 1, 1) becomes (2, 3, 4), the turn makes it (-3, 2, 4) and the
    // move (-2, 4, 7).
    matrix_scale3(2.0F, 3.0F, 4.0F);
    expect_near(transform(1.0F, 1.0F, 1.0F), {1.0F - 3.0F, 2.0F + 2.0F, 3.0F + 4.0F, 1.0F});
}

TEST_F(MatrixTest, RotateMatchesGlRotateElements) {
    matrix_rotate(90.0F, 0.0F, 0.0F, 1.0F);
    expect_matrix(matrix_model, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    matrix_identity();
    matrix_rotate(90.0F, 1.0F, 0.0F, 0.0F);
    expect_matrix(matrix_model, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1});
    // 120 degrees about the diagonal cycles the axes x -> y -> z.
    matrix_identity();
    matrix_rotate(120.0F, 1.0F, 1.0F, 1.0F);
    expect_near(transform(1.0F, 0.0F, 0.0F), {0.0F, 1.0F, 0.0F, 1.0F});
}

TEST_F(MatrixTest, RotateAxisIsNormalisedAndZeroAxisIsIgnored) {
    matrix_translate(1.0F, 2.0F, 3.0F);
    float before[16];
    std::copy(matrix_model, matrix_model + 16, before);
    // A zero axis has no length to divide by; the exact comparison below demands that no element
    // changes at all.
    matrix_rotate(45.0F, 0.0F, 0.0F, 0.0F);
    for(int k = 0; k < 16; k++)
        EXPECT_EQ(matrix_model[k], before[k]);

    matrix_rotate(30.0F, 0.0F, 2.0F, 0.0F);
    float scaled_axis[16];
    std::copy(matrix_model, matrix_model + 16, scaled_axis);
    // Both turns must start from the same matrix for their results to be comparable.
    matrix_load(before);
    matrix_rotate(30.0F, 0.0F, 1.0F, 0.0F);
    for(int k = 0; k < 16; k++)
        EXPECT_FLOAT_EQ(matrix_model[k], scaled_axis[k]);
}

TEST_F(MatrixTest, ScaleTouchesOnlyTheFirstThreeColumns) {
    matrix_translate(1.0F, 2.0F, 3.0F);
    matrix_scale(2.0F);
    expect_matrix(matrix_model, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
}

TEST_F(MatrixTest, MultiplyPutsTheArgumentOnTheLeft) {
    matrix_translate(1.0F, 0.0F, 0.0F);
    const float doubling[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    matrix_multiply(doubling); // doubling x translate: move, then double
    // x goes 1, 2, 4; with the argument on the right it would go 1, 2, 3.
    expect_near(transform(1.0F, 0.0F, 0.0F), {4.0F, 0.0F, 0.0F, 1.0F});
}

TEST_F(MatrixTest, PointAtTurnsPlusXOntoTheDirection) {
    struct Case {
        float dx, dy, dz;
        Vec4 want;
    } cases[] = {
        {1, 0, 0, {1, 0, 0, 1}},
        {0, 0, 1, {0, 0, 1, 1}},
        {0, 0, -3, {0, 0, -1, 1}},
        {-2, 0, 0, {-1, 0, 0, 1}},
        {0, 5, 0, {0, 1, 0, 1}},
        {1, 1, 0, {0.70710677F, 0.70710677F, 0, 1}},
        {0, -1, 1, {0, -0.70710677F, 0.70710677F, 1}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << "," << c.dz);
        matrix_identity();
        matrix_pointAt(c.dx, c.dy, c.dz);
        expect_near(transform(1.0F, 0.0F, 0.0F), c.want);
    }
    // The cases above follow only +X and would miss a wrong roll about it; whole matrices pin the
    // other two axes as well.
    matrix_identity();
    matrix_pointAt(1.0F, 0.0F, 0.0F);
    expect_matrix(matrix_model, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    // A -90 degree turn about +Y.
    matrix_identity();
    matrix_pointAt(0.0F, 0.0F, 1.0F);
    expect_matrix(matrix_model, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1});
}

TEST_F(MatrixTest, OrthoMapsTheBoxOntoTheUnitCube) {
    matrix_ortho(0.0F, 800.0F, 0.0F, 600.0F, -1.0F, 1.0F);
    // The scales are 2/800, 2/600 and -2/2; the negative one sends z = -1 to depth +1.
    expect_matrix(matrix_model, {0.0025F, 0, 0, 0, 0, 1.0F / 300.0F, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1});
    expect_near(transform(400.0F, 300.0F, 0.0F), {0, 0, 0, 1});
    expect_near(transform(800.0F, 600.0F, -1.0F), {1, 1, 1, 1});
}

TEST_F(MatrixTest, PerspectiveMatchesTheGluMatrix) {
    matrix_perspective(90.0F, 2.0F, 1.0F, 3.0F);
    // cot(45°) is 1, halved in x by the aspect of 2; depth uses (3 + 1) / (1 - 3) = -2 and 2 * 3 *
    // 1 / (1 - 3) = -3.
    expect_matrix(matrix_model, {0.5F, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0});
    // Near plane to depth -1, far plane to +1, with the divide by w.
    expect_near(transform(0.0F, 0.0F, -1.0F), {0, 0, -1, 1});
    // A corner of the far plane: (3, 3, 3) with w = 3 before the divide.
    expect_near(transform(6.0F, 3.0F, -3.0F), {1, 1, 1, 3});
}

TEST_F(MatrixTest, LookAtPutsTheTargetStraightAhead) {
    matrix_lookAt(1, 2, 3, 1, 2, 2, 0, 1, 0);
    expect_matrix(matrix_model, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1});

    matrix_identity();
    // Neither the view distance of 10 nor the up vector's length of 3 may scale the result.
    matrix_lookAt(0, 0, 0, 10, 0, 0, 0, 3, 0);
    expect_near(transform(5.0F, 0.0F, 0.0F), {0, 0, -5, 1});
    expect_near(transform(0.0F, 0.0F, 1.0F), {1, 0, 0, 1});
    expect_near(transform(0.0F, 1.0F, 0.0F), {0, 1, 0, 1});

    // Far from the origin the double-precision path keeps the camera exact.
    matrix_identity();
    // Looks almost straight down, nearly parallel to up. Only the 1e-9 in z gives the view a
    // sideways axis, and a float near 512 would round it away.
    matrix_lookAt(300.5, 40.25, 511.75, 300.5, 0.0, 511.75 + 1e-9, 0, 1, 0);
    expect_near(transform(300.5F, 30.25F, 511.75F), {0, 0, -10, 1});
}

TEST_F(MatrixTest, VectorWithIdentityReturnsThePoint) {
    expect_near(transform(3.0F, -4.0F, 5.0F), {3.0F, -4.0F, 5.0F, 1.0F});
    // With w = 2 the identity still divides: (2, 4, 6) comes back as (1, 2, 3).
    expect_near(transform(2.0F, 4.0F, 6.0F, 2.0F), {1.0F, 2.0F, 3.0F, 2.0F});
}
