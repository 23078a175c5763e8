// Writes the x87 vectors (x87_vectors.h): every operation over a table of
// value classes, then operands from the conformance tables and weighted
// random ones, each with the result and faults of the x87 engine.
// Run on x86-64, in the build's tests/numeric folder:
//   ./make_x87_vectors ../../../tests/numeric/x87_vectors.txt.gz
// The cases come from fixed seeds, so the file is the same on every run.
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "numeric/x87/engine_x87.h"
#include "tests/numeric/x87_vectors.h"

namespace mirquand::test {
namespace {

constexpr int kCasesPerOperation = 1500;
constexpr int kCircularCases = 800;
constexpr int kPowerCases = 1600;
constexpr int kLoopRuns = 400;
constexpr int kNonCanonicalCases = 150;

Extended Scaled(uint64_t significand, int exponent, bool negative) {
  return Extended{significand | kLead, static_cast<uint16_t>((negative ? 0x8000 : 0) | (kBias + exponent))};
}

// An integer as an Extended, exactly.
Extended Integral(int32_t n) {
  if (n == 0) return Extended{};
  uint64_t magnitude = static_cast<uint64_t>(n < 0 ? -static_cast<int64_t>(n) : n);
  int shift = std::countl_zero(magnitude);
  return Scaled(magnitude << shift, 63 - shift, n < 0);
}

Extended LogUniform(Random& random, int lo, int hi) {
  return Scaled(random.Next(), lo + static_cast<int>(random.Below(static_cast<uint32_t>(hi - lo))), random.Chance(50));
}

Extended Widened(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if ((bits & 0x7FFFFFFF) == 0) return Extended{0, static_cast<uint16_t>(bits >> 16 & 0x8000)};
  // Normal Singles only: the grid has no other.
  uint64_t significand = (uint64_t{bits & 0x7FFFFF} | 0x800000) << 40;
  int exponent = static_cast<int>(bits >> 23 & 0xFF) - 127;
  return Scaled(significand, exponent, bits >> 31 != 0);
}

// The plot's arguments: s(0) = -3.16, s(k+1) = s(k) + 0.01851 in Singles.
std::vector<Extended> Grid() {
  std::vector<Extended> grid;
  volatile float s = -3.16f;
  for (int k = 0; k <= 342; ++k) {
    grid.push_back(Widened(s));
    s = s + 0.01851f;
  }
  return grid;
}

// The operands an operation reads; the others are cleared, which keeps the file small.
Operands Used(Operation op, Operands in) {
  switch (op) {
    case Operation::Add:
    case Operation::Subtract:
    case Operation::Multiply:
    case Operation::Divide:
    case Operation::Compare: return {in.a, in.b, 0, 0};
    case Operation::Scale: return {in.a, {}, 0, in.n};
    case Operation::FromSingle:
    case Operation::FromDouble:
    case Operation::FromInteger: return {{}, {}, in.bits, 0};
    default: return {in.a, {}, 0, 0};
  }
}

void EngineOperations(std::vector<VectorCase>& cases) {
  for (Operation op : kEveryOperation) {
    const OperandSource source(Focus(op));
    Random random(0x7EC70000 + static_cast<uint64_t>(op));
    for (int i = 0; i < kCasesPerOperation; ++i) {
      // Table cases drawn from all over the cross product, between weighted random ones.
      Extended a = i % 2 == 0 ? source.Tabled(random) : source.Weighted(random);
      uint64_t index = (random.Next() >> 40 << 1) | static_cast<uint64_t>(i & 1);
      VectorCase c;
      c.operation = op;
      c.in = Used(op, MakeOperands(op, source, a, index, random));
      cases.push_back(c);
    }
  }
}

void Functions(std::vector<VectorCase>& cases) {
  const OperandSource source;
  const std::vector<Extended> grid = Grid();
  Random random(0x7EC7F000);
  for (Function f : {Function::Sine, Function::Cosine}) {
    for (int i = 0; i < kCircularCases; ++i) {
      VectorCase c;
      c.function = f;
      if (i < static_cast<int>(grid.size()))
        c.in.a = grid[i];
      else if (i % 3 == 0)
        c.in.a = source.Tabled(random);
      else  // up to 2^33: the reduction's whole range and the error beyond it
        c.in.a = LogUniform(random, -70, i % 3 == 1 ? 4 : 34);
      cases.push_back(c);
    }
  }
  const Extended e = Widened(2.7182817f);
  for (int i = 0; i < kPowerCases; ++i) {
    VectorCase c;
    c.function = Function::Power;
    int gridCases = 2 * static_cast<int>(grid.size());
    if (i < gridCases) {
      c.in.a = e;
      c.in.b = grid[i / 2];
      if (i % 2 == 1) c.in.b.signExponent ^= 0x8000;
    } else if (i % 4 == 0) {
      c.in.a = source.Tabled(random);
      c.in.b = source.Tabled(random);
    } else if (i % 4 == 1) {  // negative bases with integral exponents, odd and even
      c.in.a = LogUniform(random, -40, 40);
      c.in.a.signExponent |= 0x8000;
      c.in.b = Integral(static_cast<int32_t>(random.Below(2001)) - 1000);
    } else {  // |t| from tiny to past the overflow edge
      c.in.a = LogUniform(random, -16000, 16000);
      c.in.a.signExponent &= 0x7FFF;
      c.in.b = LogUniform(random, -70, 16);
    }
    cases.push_back(c);
  }
}

// Every operation over the operand classes of the differential test (each
// pair of members for an operation of two operands), the non-canonical
// encodings among them; Sine and Cosine of every member, Power of the first
// member of each class to the power of every member.
void ClassTable(std::vector<VectorCase>& cases) {
  auto add = [&cases](Operation op, Function f, Operands in) {
    VectorCase c;
    c.operation = op;
    c.function = f;
    c.in = in;
    cases.push_back(c);
  };
  for (Operation op : kEveryOperation)
    for (const ClassCase& c : ClassCases(op)) add(op, Function::None, Used(op, c.in));
  std::vector<Extended> members, firsts;
  for (const OperandClass& c : OperandClasses()) {
    std::vector<Extended> signedMembers = SignedMembers(c);
    members.insert(members.end(), signedMembers.begin(), signedMembers.end());
    firsts.insert(firsts.end(), signedMembers.begin(), signedMembers.begin() + 2);
  }
  for (Extended a : members) {
    add(Operation::Add, Function::Sine, {a, {}, 0, 0});
    add(Operation::Add, Function::Cosine, {a, {}, 0, 0});
  }
  for (Extended a : firsts)
    for (Extended b : members) add(Operation::Add, Function::Power, {a, b, 0, 0});
}

// A non-canonical operand (either one of a binary operation) beside an
// operand of the source, as the differential test draws them.
void NonCanonicalOperands(std::vector<VectorCase>& cases) {
  for (Operation op : kEveryOperation) {
    if (op == Operation::FromSingle || op == Operation::FromDouble || op == Operation::FromInteger) continue;
    const OperandSource source(Focus(op));
    Random random(0x7EC7D000 + static_cast<uint64_t>(op));
    for (int i = 0; i < kNonCanonicalCases; ++i) {
      Operands in;
      in.a = NonCanonical(random);
      in.b = source.Second(in.a, random);
      if (random.Chance(50)) std::swap(in.a, in.b);
      if (op == Operation::Scale) in.n = ScaleFactor(in.a, random);
      VectorCase c;
      c.operation = op;
      c.in = Used(op, in);
      cases.push_back(c);
    }
  }
}

// Whether a counted loop ends within 20,000 passes (host Single additions).
bool Ends(uint32_t first, uint32_t limit, uint32_t step) {
  volatile float counter = std::bit_cast<float>(first);
  const float end = std::bit_cast<float>(limit), increment = std::bit_cast<float>(step);
  for (int pass = 0; pass < 20000; ++pass) {
    if (!(counter <= end)) return true;
    float next = counter + increment;
    if (std::isinf(next)) return true;  // an overflow ends it with an error
    if (next == counter) return false;
    counter = next;
  }
  return false;
}

// Positive counters and steps whose exponents lie 0 to 24 apart, limits a few
// thousand steps on; a fifth of the runs start near the top and overflow.
void Loops(std::vector<VectorCase>& cases) {
  Random random(0x7EC7C000);
  while (static_cast<int>(cases.size()) < kLoopRuns) {
    uint32_t distance = random.Below(25);
    uint32_t first, limit, step;
    if (random.Chance(20)) {
      first = 0x7F7FFFFF - random.Below(4000);
      step = ((254 - distance) << 23) | (distance > 12 ? 0x7FFFFF : static_cast<uint32_t>(random.Next() & 0x7FFFFF));
      limit = random.Chance(50) ? 0x7F7FFFFF : 0x7F800000;
    } else {
      uint32_t exponent = 25 + random.Below(200);
      first = (exponent << 23) | static_cast<uint32_t>(random.Next() & 0x7FFFFF);
      uint32_t fraction = static_cast<uint32_t>(random.Next() & 0x7FFFFF);
      if (random.Chance(33)) fraction &= 0x7F0000;  // exact ties, sums on a binade's edge
      step = ((exponent - distance) << 23) | fraction;
      double end =
          std::bit_cast<float>(first) + (1 + random.Below(3000)) * static_cast<double>(std::bit_cast<float>(step));
      limit = std::bit_cast<uint32_t>(static_cast<float>(end));
    }
    if (!Ends(first, limit, step)) continue;
    VectorCase c;
    c.function = Function::CountedLoop;
    c.in.a.significand = first;
    c.in.b.significand = limit;
    c.in.bits = step;
    cases.push_back(c);
  }
}

}  // namespace
}  // namespace mirquand::test

int main(int argc, char** argv) {
  using namespace mirquand::test;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_x87_vectors FILE.gz\n");
    return 2;
  }
  std::vector<VectorCase> cases, loops;
  ClassTable(cases);
  EngineOperations(cases);
  NonCanonicalOperands(cases);
  Functions(cases);
  Loops(loops);
  cases.insert(cases.end(), loops.begin(), loops.end());

  mirquand::X87Engine::Reset();
  for (VectorCase& c : cases) c.expected = Replay<mirquand::X87Engine>(c);
  mirquand::X87Engine::Reset();

  gzFile file = gzopen(argv[1], "wb9");
  if (file == nullptr) {
    std::fprintf(stderr, "make_x87_vectors: cannot write %s\n", argv[1]);
    return 1;
  }
  for (const VectorCase& c : cases) {
    std::string line = FormatCase(c);
    if (gzwrite(file, line.data(), static_cast<unsigned>(line.size())) != static_cast<int>(line.size())) {
      std::fprintf(stderr, "make_x87_vectors: cannot write %s\n", argv[1]);
      gzclose(file);
      return 1;
    }
  }
  if (gzclose(file) != Z_OK) {
    std::fprintf(stderr, "make_x87_vectors: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%zu cases written to %s\n", cases.size(), argv[1]);
  return 0;
}
