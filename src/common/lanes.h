// Calvor: the lane type the wide kernels are written over, one width per translation unit.
//
// A kernel source is compiled once per width: its translation unit defines CALVOR_LANES (1, 2, 4
// or 8 doubles) and is built with that width's instruction set (none, SSE2 or NEON, AVX2 + FMA,
// AVX-512F with VL). Lanes<W> holds W doubles; arithmetic is the compilers' vector operators, each
// lane rounding exactly as the plain expression would for its element, and the few other operations
// are intrinsics (or builtins for one lane). Everything here, and everything a kernel source
// defines, lives in an unnamed namespace: a width's unit shares no inline function with another,
// so the linker can never hand a narrower path code built for a wider instruction set. Kernel
// sources call only these and compiler builtins (no standard-library templates) for that reason.
#pragma once

#ifndef CALVOR_LANES
#error "common/lanes.h belongs to a kernel source compiled once per width: define CALVOR_LANES"
#endif

#include <cstdint>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define CALVOR_LANES_HAVE_2 1
#elif defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#define CALVOR_LANES_HAVE_2 1
#else
#define CALVOR_LANES_HAVE_2 0
#endif
#if (defined(__x86_64__) || defined(__i386__)) && defined(__AVX2__) && defined(__FMA__)
#define CALVOR_LANES_HAVE_4 1
#else
#define CALVOR_LANES_HAVE_4 0
#endif
#if CALVOR_LANES_HAVE_4 && defined(__AVX512F__) && defined(__AVX512VL__)
#define CALVOR_LANES_HAVE_8 1
#else
#define CALVOR_LANES_HAVE_8 0
#endif

// Whether this unit's instruction set carries its width; a unit whose width is missing compiles
// its kernels out and reports no table.
#if CALVOR_LANES == 1
#define CALVOR_LANES_AVAILABLE 1
#elif CALVOR_LANES == 2
#define CALVOR_LANES_AVAILABLE CALVOR_LANES_HAVE_2
#elif CALVOR_LANES == 4
#define CALVOR_LANES_AVAILABLE CALVOR_LANES_HAVE_4
#elif CALVOR_LANES == 8
#define CALVOR_LANES_AVAILABLE CALVOR_LANES_HAVE_8
#else
#error "CALVOR_LANES is 1, 2, 4 or 8"
#endif

namespace calvor {
namespace {

// Lanes<W>: V (W doubles); kFused, whether fma is one instruction on this path; load, store and
// splat; load_i16 and load_i32 (W integers as doubles); distances(x, b, a), the W sums
// |x - b[l]| + |x - a[l]| of 16-bit values, exact in 32-bit integers, as doubles, and
// distances_pair(x, b, a, first, second), those of 2 W lanes into two registers;
// load_reversed (the W doubles at p, last first); fma (one rounding, through the library where
// kFused is false); sqrt; abs; min and max (of numbers, not NaNs); keep_below(a, b, x), x where a <
// b and +0 elsewhere; M, a mask of lanes, from ge (>=) and lt
// (<), both (and), select(m, a, b) (a where m, else b), all (every lane set); trunc (towards zero,
// for |a| < 2^31); for positive normal x, exponent (the biased exponent as a double) and mantissa
// (in [1, 2)); pow2(k), 2^k for integer k in -1022 .. 1023. transpose(r), on at most four lanes,
// turns W registers of W values each (r[i] lane l the i-th row's l-th value) into their columns;
// columns4(p, value), on eight, gives four registers of four values of eight rows each.
template <int W>
struct Lanes;

// a b + c with one rounding where the path fuses it in one instruction, else with two: the paths
// without fused products (SSE2, plain x86) would pay a library call per term for the same bits.
template <typename L>
inline typename L::V mul_add(typename L::V a, typename L::V b, typename L::V c) {
  if constexpr (L::kFused) return L::fma(a, b, c);
  return a * b + c;
}

// One lane: the plain loops themselves.
template <>
struct Lanes<1> {
  using V = double;
  static constexpr int kWidth = 1;
#if defined(__FMA__) || defined(__aarch64__)
  static constexpr bool kFused = true;
#else
  static constexpr bool kFused = false;
#endif
  static V load(const double* p) { return *p; }
  static void store(double* p, V v) { *p = v; }
  static V splat(double x) { return x; }
  static V load_i16(const int16_t* p) { return static_cast<double>(*p); }
  static V load_i32(const int32_t* p) { return static_cast<double>(*p); }
  static V distances(int32_t x, const int32_t* b, const int32_t* a) {
    return static_cast<double>(__builtin_abs(x - *b) + __builtin_abs(x - *a));
  }
  static void distances_pair(int32_t x, const int32_t* b, const int32_t* a, V* first, V* second) {
    *first = distances(x, b, a);
    *second = distances(x, b + 1, a + 1);
  }
  static V load_reversed(const double* p) { return *p; }
  static V fma(V a, V b, V c) { return __builtin_fma(a, b, c); }
  static V sqrt(V a) { return __builtin_sqrt(a); }
  static V abs(V a) { return __builtin_fabs(a); }
  static V min(V a, V b) { return (a < b) ? a : b; }
  static V max(V a, V b) { return (b < a) ? a : b; }
  static V keep_below(V a, V b, V x) { return (a < b) ? x : 0.0; }
  using M = bool;
  static M ge(V a, V b) { return a >= b; }
  static M lt(V a, V b) { return a < b; }
  static M both(M a, M b) { return a && b; }
  static V select(M m, V a, V b) { return m ? a : b; }
  static V trunc(V a) { return static_cast<double>(static_cast<int32_t>(a)); }
  static bool all(M m) { return m; }
  static V exponent(V x) {
    uint64_t b;
    __builtin_memcpy(&b, &x, sizeof b);
    return static_cast<double>(static_cast<int32_t>(b >> 52));
  }
  static V mantissa(V x) {
    uint64_t b;
    __builtin_memcpy(&b, &x, sizeof b);
    b = (b & 0x000fffffffffffffULL) | 0x3ff0000000000000ULL;
    double m;
    __builtin_memcpy(&m, &b, sizeof m);
    return m;
  }
  static V pow2(V k) {
    const uint64_t b = static_cast<uint64_t>(static_cast<int64_t>(k) + 1023) << 52;
    double p;
    __builtin_memcpy(&p, &b, sizeof p);
    return p;
  }
  static double first(V a) { return a; }
  static void transpose(V*) {}
};

#if CALVOR_LANES_HAVE_2 && (defined(__x86_64__) || defined(__i386__))
template <>
struct Lanes<2> {
  using V = __m128d;
  static constexpr int kWidth = 2;
  static constexpr bool kFused = false;
  static V load(const double* p) { return _mm_loadu_pd(p); }
  static void store(double* p, V v) { _mm_storeu_pd(p, v); }
  static V splat(double x) { return _mm_set1_pd(x); }
  static V load_i16(const int16_t* p) { return _mm_setr_pd(p[0], p[1]); }
  static V load_i32(const int32_t* p) {
    return _mm_cvtepi32_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
  }
  // SSE2 has no absolute value of integers: |v| = (v ^ s) - s with s the sign of v spread out.
  static __m128i abs_i32(__m128i v) {
    const __m128i sign = _mm_srai_epi32(v, 31);
    return _mm_sub_epi32(_mm_xor_si128(v, sign), sign);
  }
  static V distances(int32_t x, const int32_t* b, const int32_t* a) {
    const __m128i xv = _mm_set1_epi32(x);
    const __m128i db = _mm_sub_epi32(xv, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
    const __m128i da = _mm_sub_epi32(xv, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)));
    return _mm_cvtepi32_pd(_mm_add_epi32(abs_i32(db), abs_i32(da)));
  }
  static void distances_pair(int32_t x, const int32_t* b, const int32_t* a, V* first, V* second) {
    const __m128i xv = _mm_set1_epi32(x);
    const __m128i db = _mm_sub_epi32(xv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const __m128i da = _mm_sub_epi32(xv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    const __m128i m = _mm_add_epi32(abs_i32(db), abs_i32(da));
    *first = _mm_cvtepi32_pd(m);
    *second = _mm_cvtepi32_pd(_mm_shuffle_epi32(m, 0x0e));
  }
  // p[1], p[0]: the two doubles ending at p + 1, last first.
  static V load_reversed(const double* p) { return _mm_shuffle_pd(load(p), load(p), 1); }
  // SSE2 has no fused product: each lane through the library's exact one.
  static V fma(V a, V b, V c) {
    return _mm_setr_pd(__builtin_fma(a[0], b[0], c[0]), __builtin_fma(a[1], b[1], c[1]));
  }
  static V sqrt(V a) { return _mm_sqrt_pd(a); }
  static V abs(V a) { return _mm_andnot_pd(_mm_set1_pd(-0.0), a); }
  static V min(V a, V b) { return _mm_min_pd(a, b); }
  static V max(V a, V b) { return _mm_max_pd(a, b); }
  static V keep_below(V a, V b, V x) { return _mm_and_pd(_mm_cmplt_pd(a, b), x); }
  using M = __m128d;
  static M ge(V a, V b) { return _mm_cmpge_pd(a, b); }
  static M lt(V a, V b) { return _mm_cmplt_pd(a, b); }
  static M both(M a, M b) { return _mm_and_pd(a, b); }
  static V select(M m, V a, V b) { return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b)); }
  static V trunc(V a) { return _mm_cvtepi32_pd(_mm_cvttpd_epi32(a)); }
  static bool all(M m) { return _mm_movemask_pd(m) == 0x3; }
  static V exponent(V x) {
    const __m128i e64 = _mm_srli_epi64(_mm_castpd_si128(x), 52);
    return _mm_cvtepi32_pd(_mm_shuffle_epi32(e64, 0x08));
  }
  static V mantissa(V x) {
    return _mm_castsi128_pd(
        _mm_or_si128(_mm_and_si128(_mm_castpd_si128(x), _mm_set1_epi64x(0x000fffffffffffffLL)),
                     _mm_set1_epi64x(0x3ff0000000000000LL)));
  }
  static V pow2(V k) {
    const __m128i k32 = _mm_cvtpd_epi32(k);
    const __m128i k64 = _mm_unpacklo_epi32(k32, _mm_srai_epi32(k32, 31));
    return _mm_castsi128_pd(_mm_slli_epi64(_mm_add_epi64(k64, _mm_set1_epi64x(1023)), 52));
  }
  static double first(V a) { return a[0]; }
  static void transpose(V* r) {
    const V lo = _mm_unpacklo_pd(r[0], r[1]);
    r[1] = _mm_unpackhi_pd(r[0], r[1]);
    r[0] = lo;
  }
};
#elif CALVOR_LANES_HAVE_2
template <>
struct Lanes<2> {
  using V = float64x2_t;
  static constexpr int kWidth = 2;
  static constexpr bool kFused = true;
  static V load(const double* p) { return vld1q_f64(p); }
  static void store(double* p, V v) { vst1q_f64(p, v); }
  static V splat(double x) { return vdupq_n_f64(x); }
  static V load_i16(const int16_t* p) {
    const double two[2] = {static_cast<double>(p[0]), static_cast<double>(p[1])};
    return vld1q_f64(two);
  }
  static V load_i32(const int32_t* p) { return vcvtq_f64_s64(vmovl_s32(vld1_s32(p))); }
  static V distances(int32_t x, const int32_t* b, const int32_t* a) {
    const int32x2_t xv = vdup_n_s32(x);
    const int32x2_t m = vadd_s32(vabd_s32(xv, vld1_s32(b)), vabd_s32(xv, vld1_s32(a)));
    return vcvtq_f64_s64(vmovl_s32(m));
  }
  static void distances_pair(int32_t x, const int32_t* b, const int32_t* a, V* first, V* second) {
    const int32x4_t xv = vdupq_n_s32(x);
    const int32x4_t m = vaddq_s32(vabdq_s32(xv, vld1q_s32(b)), vabdq_s32(xv, vld1q_s32(a)));
    *first = vcvtq_f64_s64(vmovl_s32(vget_low_s32(m)));
    *second = vcvtq_f64_s64(vmovl_s32(vget_high_s32(m)));
  }
  static V load_reversed(const double* p) { return vextq_f64(load(p), load(p), 1); }
  static V fma(V a, V b, V c) { return vfmaq_f64(c, a, b); }
  static V sqrt(V a) { return vsqrtq_f64(a); }
  static V abs(V a) { return vabsq_f64(a); }
  static V min(V a, V b) { return vminq_f64(a, b); }
  static V max(V a, V b) { return vmaxq_f64(a, b); }
  static V keep_below(V a, V b, V x) {
    return vreinterpretq_f64_u64(vandq_u64(vcltq_f64(a, b), vreinterpretq_u64_f64(x)));
  }
  using M = uint64x2_t;
  static M ge(V a, V b) { return vcgeq_f64(a, b); }
  static M lt(V a, V b) { return vcltq_f64(a, b); }
  static M both(M a, M b) { return vandq_u64(a, b); }
  static V select(M m, V a, V b) { return vbslq_f64(m, a, b); }
  static V trunc(V a) { return vrndq_f64(a); }
  static bool all(M m) { return (vgetq_lane_u64(m, 0) & vgetq_lane_u64(m, 1)) != 0; }
  static V exponent(V x) { return vcvtq_f64_u64(vshrq_n_u64(vreinterpretq_u64_f64(x), 52)); }
  static V mantissa(V x) {
    return vreinterpretq_f64_u64(
        vorrq_u64(vandq_u64(vreinterpretq_u64_f64(x), vdupq_n_u64(0x000fffffffffffffULL)),
                  vdupq_n_u64(0x3ff0000000000000ULL)));
  }
  static V pow2(V k) {
    const int64x2_t k64 = vaddq_s64(vcvtq_s64_f64(k), vdupq_n_s64(1023));
    return vreinterpretq_f64_s64(vshlq_n_s64(k64, 52));
  }
  static double first(V a) { return vgetq_lane_f64(a, 0); }
  static void transpose(V* r) {
    const V lo = vzip1q_f64(r[0], r[1]);
    r[1] = vzip2q_f64(r[0], r[1]);
    r[0] = lo;
  }
};
#endif

#if CALVOR_LANES_HAVE_4
template <>
struct Lanes<4> {
  using V = __m256d;
  static constexpr int kWidth = 4;
  static constexpr bool kFused = true;
  static V load(const double* p) { return _mm256_loadu_pd(p); }
  static void store(double* p, V v) { _mm256_storeu_pd(p, v); }
  static V splat(double x) { return _mm256_set1_pd(x); }
  static V load_i16(const int16_t* p) {
    return _mm256_cvtepi32_pd(
        _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
  }
  static V load_i32(const int32_t* p) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
  }
  static V distances(int32_t x, const int32_t* b, const int32_t* a) {
    const __m128i xv = _mm_set1_epi32(x);
    const __m128i db = _mm_sub_epi32(xv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
    const __m128i da = _mm_sub_epi32(xv, _mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
    return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_abs_epi32(db), _mm_abs_epi32(da)));
  }
  static void distances_pair(int32_t x, const int32_t* b, const int32_t* a, V* first, V* second) {
    const __m256i xv = _mm256_set1_epi32(x);
    const __m256i db =
        _mm256_sub_epi32(xv, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    const __m256i da =
        _mm256_sub_epi32(xv, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)));
    const __m256i m = _mm256_add_epi32(_mm256_abs_epi32(db), _mm256_abs_epi32(da));
    *first = _mm256_cvtepi32_pd(_mm256_castsi256_si128(m));
    *second = _mm256_cvtepi32_pd(_mm256_extracti128_si256(m, 1));
  }
  static V load_reversed(const double* p) { return _mm256_permute4x64_pd(load(p), 0x1b); }
  static V fma(V a, V b, V c) { return _mm256_fmadd_pd(a, b, c); }
  static V sqrt(V a) { return _mm256_sqrt_pd(a); }
  static V abs(V a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
  static V min(V a, V b) { return _mm256_min_pd(a, b); }
  static V max(V a, V b) { return _mm256_max_pd(a, b); }
  static V keep_below(V a, V b, V x) { return _mm256_and_pd(_mm256_cmp_pd(a, b, _CMP_LT_OQ), x); }
  using M = __m256d;
  static M ge(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
  static M lt(V a, V b) { return _mm256_cmp_pd(a, b, _CMP_LT_OQ); }
  static M both(M a, M b) { return _mm256_and_pd(a, b); }
  static V select(M m, V a, V b) { return _mm256_blendv_pd(b, a, m); }
  static V trunc(V a) { return _mm256_round_pd(a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
  static bool all(M m) { return _mm256_movemask_pd(m) == 0xf; }
  static V exponent(V x) {
    const __m256i e64 = _mm256_srli_epi64(_mm256_castpd_si256(x), 52);
    const __m128i e32 = _mm256_castsi256_si128(
        _mm256_permutevar8x32_epi32(e64, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
    return _mm256_cvtepi32_pd(e32);
  }
  static V mantissa(V x) {
    return _mm256_castsi256_pd(_mm256_or_si256(
        _mm256_and_si256(_mm256_castpd_si256(x), _mm256_set1_epi64x(0x000fffffffffffffLL)),
        _mm256_set1_epi64x(0x3ff0000000000000LL)));
  }
  static V pow2(V k) {
    const __m128i k32 = _mm256_cvtpd_epi32(k);
    return _mm256_castsi256_pd(_mm256_slli_epi64(
        _mm256_add_epi64(_mm256_cvtepi32_epi64(k32), _mm256_set1_epi64x(1023)), 52));
  }
  static double first(V a) { return a[0]; }
  static void transpose(V* r) {
    const V t0 = _mm256_unpacklo_pd(r[0], r[1]);
    const V t1 = _mm256_unpackhi_pd(r[0], r[1]);
    const V t2 = _mm256_unpacklo_pd(r[2], r[3]);
    const V t3 = _mm256_unpackhi_pd(r[2], r[3]);
    r[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    r[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    r[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    r[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
  }
};
#endif

#if CALVOR_LANES_HAVE_8
// The masked forms of the conversions, shuffles and roots: GCC 12 takes the unmasked ones'
// undefined pass-through operand for an uninitialised read.
template <>
struct Lanes<8> {
  using V = __m512d;
  static constexpr int kWidth = 8;
  static constexpr bool kFused = true;
  static V load(const double* p) { return _mm512_loadu_pd(p); }
  static void store(double* p, V v) { _mm512_storeu_pd(p, v); }
  static V splat(double x) { return _mm512_set1_pd(x); }
  static V load_i16(const int16_t* p) {
    return _mm512_maskz_cvtepi32_pd(
        0xff, _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))));
  }
  static V load_i32(const int32_t* p) {
    return _mm512_maskz_cvtepi32_pd(0xff, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  }
  static V distances(int32_t x, const int32_t* b, const int32_t* a) {
    const __m256i xv = _mm256_set1_epi32(x);
    const __m256i db =
        _mm256_sub_epi32(xv, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b)));
    const __m256i da =
        _mm256_sub_epi32(xv, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a)));
    return _mm512_maskz_cvtepi32_pd(0xff,
                                    _mm256_add_epi32(_mm256_abs_epi32(db), _mm256_abs_epi32(da)));
  }
  // Sixteen integer lanes in one register, then converted in two halves.
  static void distances_pair(int32_t x, const int32_t* b, const int32_t* a, V* first, V* second) {
    const __m512i xv = _mm512_set1_epi32(x);
    const __m512i db = _mm512_sub_epi32(xv, _mm512_loadu_si512(b));
    const __m512i da = _mm512_sub_epi32(xv, _mm512_loadu_si512(a));
    const __m512i m =
        _mm512_add_epi32(_mm512_maskz_abs_epi32(0xffff, db), _mm512_maskz_abs_epi32(0xffff, da));
    *first = _mm512_maskz_cvtepi32_pd(0xff, _mm512_maskz_extracti64x4_epi64(0xff, m, 0));
    *second = _mm512_maskz_cvtepi32_pd(0xff, _mm512_maskz_extracti64x4_epi64(0xff, m, 1));
  }
  static V load_reversed(const double* p) {
    return _mm512_maskz_permutexvar_pd(0xff, _mm512_setr_epi64(7, 6, 5, 4, 3, 2, 1, 0), load(p));
  }
  static V fma(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
  static V sqrt(V a) { return _mm512_maskz_sqrt_pd(0xff, a); }
  static V abs(V a) { return _mm512_abs_pd(a); }
  static V min(V a, V b) { return _mm512_maskz_min_pd(0xff, a, b); }
  static V max(V a, V b) { return _mm512_maskz_max_pd(0xff, a, b); }
  static V keep_below(V a, V b, V x) {
    return _mm512_maskz_mov_pd(_mm512_cmp_pd_mask(a, b, _CMP_LT_OQ), x);
  }
  using M = __mmask8;
  static M ge(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
  static M lt(V a, V b) { return _mm512_cmp_pd_mask(a, b, _CMP_LT_OQ); }
  static M both(M a, M b) { return static_cast<M>(a & b); }
  static bool all(M m) { return m == 0xff; }
  static V select(M m, V a, V b) { return _mm512_mask_blend_pd(m, b, a); }
  static V trunc(V a) {
    return _mm512_maskz_roundscale_pd(0xff, a, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  }
  static V exponent(V x) {
    const __m512i e64 = _mm512_maskz_srli_epi64(0xff, _mm512_castpd_si512(x), 52);
    return _mm512_maskz_cvtepi32_pd(0xff, _mm512_maskz_cvtepi64_epi32(0xff, e64));
  }
  static V mantissa(V x) {
    return _mm512_castsi512_pd(_mm512_or_si512(
        _mm512_and_si512(_mm512_castpd_si512(x), _mm512_set1_epi64(0x000fffffffffffffLL)),
        _mm512_set1_epi64(0x3ff0000000000000LL)));
  }
  static V pow2(V k) {
    const __m256i k32 = _mm512_maskz_cvtpd_epi32(0xff, k);
    return _mm512_castsi512_pd(_mm512_maskz_slli_epi64(
        0xff, _mm512_add_epi64(_mm512_maskz_cvtepi32_epi64(0xff, k32), _mm512_set1_epi64(1023)),
        52));
  }
  static double first(V a) { return a[0]; }
  // Lanes 0 .. 3 and 4 .. 7 as four-lane registers.
  static __m256d lower(V a) { return _mm512_maskz_extractf64x4_pd(0xff, a, 0); }
  static __m256d upper(V a) { return _mm512_maskz_extractf64x4_pd(0xff, a, 1); }
  // value[i], lane l = p[l][i] (i = 0 .. 3): four consecutive values of eight rows, by two
  // transpositions of four rows each.
  static void columns4(const double* const* p, V* value) {
    __m256d lo[4], hi[4];
    for (int l = 0; l < 4; ++l) {
      lo[l] = _mm256_loadu_pd(p[l]);
      hi[l] = _mm256_loadu_pd(p[l + 4]);
    }
    Lanes<4>::transpose(lo);
    Lanes<4>::transpose(hi);
    for (int i = 0; i < 4; ++i) {
      const V low = _mm512_maskz_insertf64x4(0xff, _mm512_setzero_pd(), lo[i], 0);
      value[i] = _mm512_maskz_insertf64x4(0xff, low, hi[i], 1);
    }
  }
};
#endif

}  // namespace
}  // namespace calvor
