// The vector operations that every instruction set spells the same way at its own width,
// generated from the intrinsic names: _mm_add_epi16, _mm256_add_epi16 and _mm512_add_epi16
// differ only in the prefix, the whole-register ones (and, or, zero) also in the suffix.
//
// Included inside each instruction set's struct Isa after `using V = ...;`, with
// TESK_SIMD_PREFIX (_mm, _mm256, _mm512) and TESK_SIMD_WHOLE (si128, si256, si512) defined;
// it undefines both. No include guard for that reason. The struct adds what differs.

#define TESK_SIMD_PASTE2(a, b) a##b
#define TESK_SIMD_PASTE(a, b) TESK_SIMD_PASTE2(a, b)
#define TESK_SIMD_OP(name) TESK_SIMD_PASTE(TESK_SIMD_PREFIX, name)
#define TESK_SIMD_WHOLE_OP(name) TESK_SIMD_PASTE(TESK_SIMD_OP(name), TESK_SIMD_WHOLE)
#define TESK_SIMD_UNARY(ours, name) \
  static V ours(V a) { return TESK_SIMD_OP(name)(a); }
#define TESK_SIMD_BINARY(ours, name) \
  static V ours(V a, V b) { return TESK_SIMD_OP(name)(a, b); }

static V Load(const uint8_t* p) { return TESK_SIMD_WHOLE_OP(_loadu_)(reinterpret_cast<const V*>(p)); }
static void Store1(uint8_t* p, V x) { TESK_SIMD_WHOLE_OP(_storeu_)(reinterpret_cast<V*>(p), x); }
static V Zero() { return TESK_SIMD_WHOLE_OP(_setzero_)(); }
static V Set1_8(int v) { return TESK_SIMD_OP(_set1_epi8)(static_cast<char>(v)); }
static V Set1_16(int v) { return TESK_SIMD_OP(_set1_epi16)(static_cast<short>(v)); }
static V Set1_32(int v) { return TESK_SIMD_OP(_set1_epi32)(v); }
static V And(V a, V b) { return TESK_SIMD_WHOLE_OP(_and_)(a, b); }
static V Or(V a, V b) { return TESK_SIMD_WHOLE_OP(_or_)(a, b); }
static V Srli16(V a, int n) { return TESK_SIMD_OP(_srli_epi16)(a, n); }
static V Slli16(V a, int n) { return TESK_SIMD_OP(_slli_epi16)(a, n); }
static V UnpackLo8(V a) { return TESK_SIMD_OP(_unpacklo_epi8)(a, Zero()); }
static V UnpackHi8(V a) { return TESK_SIMD_OP(_unpackhi_epi8)(a, Zero()); }
static V SumBytes(V a) { return TESK_SIMD_OP(_sad_epu8)(a, Zero()); }
TESK_SIMD_UNARY(Abs16, _abs_epi16)
TESK_SIMD_BINARY(Add16, _add_epi16)
TESK_SIMD_BINARY(Sub16, _sub_epi16)
TESK_SIMD_BINARY(Add32, _add_epi32)
TESK_SIMD_BINARY(Add64, _add_epi64)
TESK_SIMD_BINARY(MulhiU16, _mulhi_epu16)
TESK_SIMD_BINARY(Mullo16, _mullo_epi16)
TESK_SIMD_BINARY(Madd16, _madd_epi16)
TESK_SIMD_BINARY(Min16, _min_epi16)
TESK_SIMD_BINARY(Max16, _max_epi16)
TESK_SIMD_BINARY(PackUs16, _packus_epi16)
TESK_SIMD_BINARY(Shuffle8, _shuffle_epi8)

static uint64_t HorizontalSum64(V a) {
  alignas(64) uint64_t lanes[sizeof(V) / 8];
  Store1(reinterpret_cast<uint8_t*>(lanes), a);
  uint64_t total = 0;
  for (uint64_t v : lanes) total += v;
  return total;
}

#undef TESK_SIMD_BINARY
#undef TESK_SIMD_UNARY
#undef TESK_SIMD_WHOLE_OP
#undef TESK_SIMD_OP
#undef TESK_SIMD_PASTE
#undef TESK_SIMD_PASTE2
#undef TESK_SIMD_WHOLE
#undef TESK_SIMD_PREFIX
