/*
 * Interprets schema programs: token sequences, stored per entity type, that describe extra fields
 * entities carry so that readers can step over them. Schemas::Read reads each program and walks it
 * once without input to check that it is well formed before storing it; Run later executes a
 * type's program against a BitReader, reading and discarding the values. A Machine holds the
 * program counter, loop index and variables of one program, and a FatherType token starts a nested
 * Machine for another type. A step count shared by all Machines of one Schemas bounds total work,
 * and a depth limit bounds nesting.
 */
#include "schema.h"

#include <string>

#include "prc_types.h"

namespace prc {

namespace {

// Tokens of a schema program.
enum Token : uint32_t {
  kBoolean = 0, kDouble = 1, kCharacter = 2, kUnsignedInteger = 3, kInteger = 4, kString = 5,
  kFatherType = 6, kVector2D = 7, kVector3D = 8, kExtent1D = 9, kExtent2D = 10, kExtent3D = 11,
  kPtrType = 12, kPtrSurface = 13, kPtrCurve = 14, kFor = 15, kSimpleFor = 16, kIf = 17,
  kElse = 18, kBlockStart = 19, kBlockVersion = 20, kBlockEnd = 21, kValueDeclare = 22,
  kValueSet = 23, kValueDeclareAndSet = 24, kValue = 25, kValueConstant = 26, kValueFor = 27,
  kValueCurveIs3D = 28, kMult = 29, kDiv = 30, kAdd = 31, kSub = 32, kLT = 33, kLE = 34,
  kGT = 35, kGE = 36, kEQ = 37, kNEQ = 38, kObsolete1 = 39, kObsolete2 = 40,
};

// Counted per executed statement over everything one Schemas runs.
constexpr uint64_t kMaxSteps = 10000000;
constexpr int kMaxDepth = 32;
constexpr uint32_t kMaxProgramLength = 1u << 16;

}  // namespace

// Interprets (or, with `in` null, only walks over) one program.
class Schemas::Machine {
 public:
  Machine(Schemas& schemas, const Program& program, BitReader* in, int depth)
      : schemas_(schemas), p_(program), in_(in), depth_(depth) {}

  // With in_ null every statement is walked with run false: nothing is read and only the structure
  // is checked.
  void RunAll() {
    while (pc_ < p_.size()) Statement(in_ != nullptr);
  }

 private:
  uint32_t Next() {
    if (pc_ >= p_.size()) throw ParseError("schema program ends inside an instruction");
    return p_[pc_++];
  }
  void Step() {
    if (++schemas_.steps_ > kMaxSteps) throw ParseError("schema programs run too long");
  }

  // Executes (run) or skips one statement.
  void Statement(bool run) {
    // Only executed statements count; skipping a dead branch or a loop body costs no steps.
    if (run) Step();
    const uint32_t t = Next();
    switch (t) {
      case kBoolean: case kDouble: case kCharacter: case kUnsignedInteger: case kInteger:
      case kString:
        if (run) Read(t);
        return;
      case kVector2D: case kVector3D: case kExtent1D: case kExtent2D: case kExtent3D: {
        // Doubles per token, indexed by t - kVector2D: 2, 3, 2, 4 and 6 for the tokens 7 to 11.
        static const int doubles[] = {2, 3, 2, 4, 6};
        if (run) {
          for (int i = 0; i < doubles[t - kVector2D]; ++i) in_->ReadDouble();
        }
        return;
      }
      case kFatherType: {
        const uint32_t type = Next();
        // The type operand is consumed even when skipping, so pc_ stays aligned.
        if (run) schemas_.RunNested(type, *in_, depth_ + 1);
        return;
      }
      case kFor:
      case kSimpleFor: {
        double count = 0;
        // For takes its count from an expression, SimpleFor from an integer in the input.
        if (t == kFor) count = Expression(run);
        else if (run) count = in_->ReadInteger();
        const size_t body = pc_;
        // The body is still walked once without running, so pc_ lands after it when the loop runs
        // zero times or is only being checked.
        if (!run || count < 1) {
          Statement(false);
          return;
        }
        const double saved = loop_;
        // A fractional count rounds up: 2.5 runs i = 0, 1, 2. Each pass rewinds to the body, and
        // loop_ is restored so an outer loop sees its own index again.
        for (double i = 0; i < count; ++i) {
          loop_ = i;
          pc_ = body;
          Statement(true);
        }
        loop_ = saved;
        return;
      }
      case kIf: {
        const bool cond = Expression(run) != 0;
        Statement(run && cond);
        // Else is optional and is looked for right after the then-branch.
        if (pc_ < p_.size() && p_[pc_] == kElse) {
          ++pc_;
          Statement(run && !cond);
        }
        return;
      }
      case kBlockStart:
        while (Peek() != kBlockEnd) Statement(run);
        ++pc_;
        return;
      case kBlockVersion: {
        // A block of fields added in a version: read only when later than this grammar.
        const bool later = Next() > kVersionGrammar;
        while (Peek() != kBlockEnd) Statement(run && later);
        ++pc_;
        return;
      }
      case kValueDeclare: {
        const uint32_t id = Next();
        if (run) vars_[id] = 0;
        return;
      }
      case kValueSet:
      case kValueDeclareAndSet: {
        const uint32_t id = Next();
        const double v = Expression(run);
        if (run) vars_[id] = v;
        return;
      }
      // Each obsolete token carries one operand, which is dropped.
      case kObsolete1:
      case kObsolete2:
        Next();
        return;
      default:
        throw ParseError("unsupported schema instruction " + std::to_string(t));
    }
  }

  uint32_t Peek() const {
    if (pc_ >= p_.size()) throw ParseError("schema block without end");
    return p_[pc_];
  }

  double Read(uint32_t t) {
    switch (t) {
      case kBoolean: return in_->ReadBoolean() ? 1 : 0;
      case kDouble: return in_->ReadDouble();
      case kCharacter: return in_->ReadCharacter();
      case kUnsignedInteger: return in_->ReadUnsignedInteger();
      case kInteger: return in_->ReadInteger();
      // Strings yield 0 as a value.
      default: in_->ReadString(); return 0;
    }
  }

  // Evaluates (run) or skips one expression in prefix form.
  double Expression(bool run) {
    const uint32_t t = Next();
    switch (t) {
      case kBoolean: case kDouble: case kCharacter: case kUnsignedInteger: case kInteger:
      case kString:
        return run ? Read(t) : 0;
      case kValue: {
        const uint32_t id = Next();
        const auto it = vars_.find(id);
        // Skipped code may name a variable not yet set; running code may not.
        if (run && it == vars_.end()) throw ParseError("schema value used before it is set");
        return run ? it->second : 0;
      }
      case kValueConstant:
        // The constant is the next token itself.
        return Next();
      case kValueFor:
        return loop_;
      case kMult: case kDiv: case kAdd: case kSub: case kLT: case kLE: case kGT: case kGE:
      case kEQ: case kNEQ: {
        const double a = Expression(run);
        const double b = Expression(run);
        switch (t) {
          case kMult: return a * b;
          // Division by zero yields 0 rather than failing.
          case kDiv: return b != 0 ? a / b : 0;
          case kAdd: return a + b;
          case kSub: return a - b;
          case kLT: return a < b;
          case kLE: return a <= b;
          case kGT: return a > b;
          case kGE: return a >= b;
          case kEQ: return a == b;
          default: return a != b;
        }
      }
      default:
        throw ParseError("unsupported schema expression " + std::to_string(t));
    }
  }

  Schemas& schemas_;
  const Program& p_;
  BitReader* in_;
  int depth_;
  size_t pc_ = 0;
  double loop_ = 0;
  std::map<uint32_t, double> vars_;
};

void Schemas::Read(BitReader& in) {
  const uint32_t count = in.ReadCount(2);
  for (uint32_t s = 0; s < count; ++s) {
    const uint32_t type = in.ReadUnsignedInteger();
    const uint32_t length = in.ReadCount(1);
    // Checked before allocating the program.
    if (length > kMaxProgramLength) in.Fail("schema program too long");
    Program program(length);
    for (uint32_t& t : program) t = in.ReadUnsignedInteger();
    Machine(*this, program, nullptr, 0).RunAll();  // well-formedness
    // A later program for the same type replaces the earlier one.
    programs_[type] = std::move(program);
  }
}

void Schemas::Run(uint32_t type, BitReader& in) { RunNested(type, in, 0); }

void Schemas::RunNested(uint32_t type, BitReader& in, int depth) {
  if (depth > kMaxDepth) throw ParseError("schema programs nested too deeply");
  const auto it = programs_.find(type);
  // A type without a program reads nothing.
  if (it == programs_.end()) return;
  Machine(*this, it->second, &in, depth).RunAll();
}

}  // namespace prc
