// Cases with the x87's results, kept in a file so that machines without an
// x87 check their software engine against it too: make_x87_vectors writes
// the file on x86-64, x87_vectors_test replays it on every machine.
//
// The file is gzip-compressed text, one case a line:
//   <operation> <a> <b> <bits> <n> <value> <faults>
// a, b and value as SSSS:MMMMMMMMMMMMMMMM (sign and exponent, significand),
// bits and faults in hexadecimal, n in decimal. The operations are those of
// engine_cases.h, whose faults are the x87's invalid, zero-divide and
// overflow flags; and Sine, Cosine, Power (of a, and of a to the power b) and
// CountedLoop, whose faults are the run-time error raised (0 for none).
// CountedLoop counts from the Single a to the Single b by the Single bits;
// Singles stand as their bits in the significand, and so does the final
// counter in value.
#pragma once

#if MIRQUAND_X87_VECTORS_PLAIN
// The web build has no zlib: its build unpacks the file, read here as text.
#include <cstdio>
#define gzFile std::FILE*
#define gzopen std::fopen
#define gzgets(file, line, size) std::fgets(line, size, file)
#define gzclose std::fclose
#define Z_OK 0
inline const char* gzerror(std::FILE* file, int* error) { return (*error = std::ferror(file)) ? "read error" : ""; }
#else
#include <zlib.h>
#endif

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "numeric/elementary/elementary.h"
#include "numeric/soft/engine_soft.h"
#include "tests/numeric/engine_cases.h"

namespace mirquand::test {

enum class Function { None, Sine, Cosine, Power, CountedLoop };

struct VectorCase {
  Operation operation = Operation::Add;  // when function is None
  Function function = Function::None;
  Operands in;
  Outcome expected{};
};

inline const char* VectorName(const VectorCase& c) {
  switch (c.function) {
    case Function::None: return Name(c.operation);
    case Function::Sine: return "Sine";
    case Function::Cosine: return "Cosine";
    case Function::Power: return "Power";
    case Function::CountedLoop: return "CountedLoop";
  }
  return "?";
}

// Every name a line may begin with.
inline std::vector<std::string> VectorNames() {
  std::vector<std::string> names;
  for (Operation op : kEveryOperation) names.push_back(Name(op));
  for (const char* name : {"Sine", "Cosine", "Power", "CountedLoop"}) names.push_back(name);
  return names;
}

inline std::string FormatCase(const VectorCase& c) {
  char line[160];
  std::snprintf(line, sizeof line,
                "%s %04X:%016" PRIX64 " %04X:%016" PRIX64 " %" PRIX64 " %" PRId32 " %04X:%016" PRIX64 " %X\n",
                VectorName(c), c.in.a.signExponent, c.in.a.significand, c.in.b.signExponent, c.in.b.significand,
                c.in.bits, c.in.n, c.expected.value.signExponent, c.expected.value.significand, c.expected.faults);
  return line;
}

inline bool ParseCase(const char* line, VectorCase& c) {
  char name[32];
  unsigned ae, be, ve;
  int used = 0;
  if (std::sscanf(line, "%31s %4X:%16" SCNx64 " %4X:%16" SCNx64 " %" SCNx64 " %" SCNd32 " %4X:%16" SCNx64 " %X%n", name,
                  &ae, &c.in.a.significand, &be, &c.in.b.significand, &c.in.bits, &c.in.n, &ve,
                  &c.expected.value.significand, &c.expected.faults, &used) != 10)
    return false;
  if (line[used] != '\0' && line[used] != '\n') return false;
  c.in.a.signExponent = static_cast<uint16_t>(ae);
  c.in.b.signExponent = static_cast<uint16_t>(be);
  c.expected.value.signExponent = static_cast<uint16_t>(ve);
  const struct {
    const char* name;
    Function function;
  } functions[] = {{"Sine", Function::Sine},
                   {"Cosine", Function::Cosine},
                   {"Power", Function::Power},
                   {"CountedLoop", Function::CountedLoop}};
  for (const auto& f : functions)
    if (std::strcmp(name, f.name) == 0) return c.function = f.function, true;
  for (Operation op : kEveryOperation)
    if (std::strcmp(name, Name(op)) == 0) return c.function = Function::None, c.operation = op, true;
  return false;
}

// The cases of a file; false with a reason when it cannot be read whole.
inline bool ReadVectors(const std::string& path, std::vector<VectorCase>& cases, std::string& reason) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) return reason = "cannot open " + path, false;
  char line[256];
  size_t number = 0;
  bool ok = true;
  while (gzgets(file, line, sizeof line) != nullptr) {
    ++number;
    VectorCase c;
    if (!ParseCase(line, c)) {
      reason = path + ":" + std::to_string(number) + ": not a case: " + line;
      ok = false;
      break;
    }
    cases.push_back(c);
  }
  int error = Z_OK;
  const char* message = gzerror(file, &error);
  if (ok && error != Z_OK) reason = path + ": " + message, ok = false;
  gzclose(file);
  return ok;
}

// The outcome of a case on engine E.
template <ArithmeticEngine E>
Outcome Replay(const VectorCase& c) {
  auto function = [](const ElementaryResult& r) { return Outcome{r.value, r.error}; };
  switch (c.function) {
    case Function::None: return RunCase<E>(c.operation, c.in);
    case Function::Sine: E::Reset(); return function(SineOn<E>(c.in.a));
    case Function::Cosine: E::Reset(); return function(CosineOn<E>(c.in.a));
    case Function::Power: E::Reset(); return function(PowerOn<E>(c.in.a, c.in.b));
    case Function::CountedLoop: {
      SelectNumericEngine(!std::is_same_v<E, SoftEngine>);
      InitNumerics();
      Outcome outcome{};
      try {
        outcome.value.significand =
            CountedLoop(Single{static_cast<uint32_t>(c.in.a.significand)},
                        Single{static_cast<uint32_t>(c.in.b.significand)}, Single{static_cast<uint32_t>(c.in.bits)})
                .bits;
      } catch (const RunTimeError& error) {
        outcome.faults = error.code();
      }
      return outcome;
    }
  }
  return {};
}

}  // namespace mirquand::test
