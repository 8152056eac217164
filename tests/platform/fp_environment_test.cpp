// The floating-point state at the boundary with the host, natively: the plug-in computes
// under its own state whatever the host's is, and the host sees one continuous state of its
// own, with the flags it raised and without the plug-in's.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "import_harness.h"
#include "platform/fp_environment.h"
#include "platform/fp_registers.h"

namespace zarn::testing {
namespace {

#if defined(__x86_64__) || defined(__i386__)

struct FpState {
  std::uint16_t x87Control = 0;
  std::uint16_t x87Status = 0;
  std::uint32_t mxcsr = 0;
};

namespace fp = platform::fp_registers;

FpState readState() {
  return {fp::readX87Control(), fp::readX87Status(), fp::readMxcsr()};
}

void loadControl(std::uint16_t x87Control, std::uint32_t mxcsr) {
  fp::clearX87Flags();
  fp::loadX87Control(x87Control);
  fp::loadMxcsr(mxcsr);
}

constexpr std::uint32_t kMxcsrDivideByZero = 0x04;
// A host that rounds toward zero with every exception masked: it can raise flags safely.
constexpr std::uint16_t kTowardZeroX87 = 0x0F7F;
constexpr std::uint32_t kTowardZeroMxcsr = 0x7F80;
// A host that unmasks invalid, divide-by-zero and overflow and rounds toward zero.
constexpr std::uint16_t kHostileX87 = 0x0F72;
constexpr std::uint32_t kHostileMxcsr = 0x7900;

// Each stores its result, so the operation that raises the flag is really carried out.
void divideByZero() {
  volatile float zero = 0.0f;
  volatile float quotient = 1.0f / zero;
  static_cast<void>(quotient);
}

void overflow() {
  volatile float huge = std::numeric_limits<float>::max();
  volatile float product = huge * 2.0f;
  static_cast<void>(product);
}

class FpBoundary : public ::testing::Test {
 protected:
  void TearDown() override { loadControl(0x037F, 0x1F80); }
};

TEST_F(FpBoundary, TheExportScopeComputesUnderItsOwnStateAndHandsTheHostsBack) {
  loadControl(kHostileX87, kHostileMxcsr);
  FpState inside;
  {
    const platform::PluginFpScope scope;
    inside = readState();
  }
  const FpState after = readState();
  loadControl(0x037F, 0x1F80);
  EXPECT_EQ(inside.x87Control, platform::kPluginX87Control);
  EXPECT_EQ(inside.mxcsr, platform::kPluginMxcsr);
  EXPECT_EQ(after.x87Control, kHostileX87);
  EXPECT_EQ(after.mxcsr, kHostileMxcsr);
}

// The host's controls: foreign ones, which the plug-in replaces, and the plug-in's own,
// which it keeps while it computes and only takes its flags back from.
struct HostControls {
  const char* name;
  std::uint16_t x87;
  std::uint32_t mxcsr;
};
constexpr HostControls kHostControls[] = {
    {"host rounds toward zero", kTowardZeroX87, kTowardZeroMxcsr},
    {"host under the plug-in's own controls", platform::kPluginX87Control, platform::kPluginMxcsr},
};

// Two services in a row, the plug-in raising a flag before each: each service sees the
// host's flags only, those it raised before the export and in the service before included.
TEST_F(FpBoundary, HostCodeRunsUnderTheHostsStateAndKeepsWhatItRaises) {
  constexpr std::uint32_t kMxcsrInexact = 0x20;
  for (const HostControls& controls : kHostControls) {
    for (const bool raisedBeforeTheExport : {false, true}) {
      SCOPED_TRACE(controls.name);
      SCOPED_TRACE(raisedBeforeTheExport ? "inexact raised before the export" : "no flag before");
      const std::uint32_t hostFlags = raisedBeforeTheExport ? kMxcsrInexact : 0;
      loadControl(controls.x87, controls.mxcsr | hostFlags);
      FpState inFirst;
      FpState inSecond;
      FpState backInPlugin;
      {
        const platform::PluginFpScope scope;
        overflow();  // the plug-in's own flag: never the host's
        {
          const platform::HostFpScope host;
          inFirst = readState();
          divideByZero();
        }
        backInPlugin = readState();
        overflow();
        {
          const platform::HostFpScope host;
          inSecond = readState();
        }
      }
      const FpState after = readState();
      loadControl(0x037F, 0x1F80);
      EXPECT_EQ(inFirst.x87Control, controls.x87);
      EXPECT_EQ(inFirst.mxcsr, controls.mxcsr | hostFlags) << "no plug-in flag shows in host code";
      EXPECT_EQ(inSecond.mxcsr, controls.mxcsr | hostFlags | kMxcsrDivideByZero);
      EXPECT_EQ(backInPlugin.mxcsr & ~fp::kMxcsrFlags, platform::kPluginMxcsr);
      EXPECT_EQ(backInPlugin.x87Control, platform::kPluginX87Control);
      EXPECT_EQ(after.x87Control, controls.x87);
      EXPECT_EQ(after.mxcsr, controls.mxcsr | hostFlags | kMxcsrDivideByZero)
          << "the host's flags stay, the plug-in's overflow does not reach it";
    }
  }
}

constexpr std::uint16_t kX87Flags = 0x3F;
constexpr std::uint16_t kX87DivideByZero = 0x04;

// 1 / 0 on the x87 unit, with the exception masked: raises its divide-by-zero flag.
void x87DivideByZero() {
  const float zero = 0.0f;
  __asm__ volatile("fld1\n\tfdivs %0\n\tfstp %%st(0)" : : "m"(zero) : "memory");
}

// 0 / 0 on the x87 unit, masked: raises its invalid flag.
void x87Invalid() {
  const float zero = 0.0f;
  __asm__ volatile("fldz\n\tfdivs %0\n\tfstp %%st(0)" : : "m"(zero) : "memory");
}

// x87 flags go the same way as MXCSR's: the host's stay with it, whether raised before the
// export or inside a service, and the plug-in's never reach it.
TEST_F(FpBoundary, X87FlagsOfTheHostStayAndThoseOfThePluginDoNotReachIt) {
  for (const HostControls& controls : kHostControls) {
    for (const bool raisedBeforeTheExport : {false, true}) {
      loadControl(controls.x87, controls.mxcsr);
      if (raisedBeforeTheExport) {
        x87DivideByZero();
      }
      FpState inPlugin;
      FpState inHost;
      FpState backInPlugin;
      {
        const platform::PluginFpScope scope;
        inPlugin = readState();
        x87Invalid();  // the plug-in's own flag
        {
          const platform::HostFpScope host;
          inHost = readState();
          x87DivideByZero();
        }
        backInPlugin = readState();
        x87Invalid();
      }
      const FpState after = readState();
      loadControl(0x037F, 0x1F80);
      SCOPED_TRACE(controls.name);
      SCOPED_TRACE(raisedBeforeTheExport ? "host flag raised before the export"
                                         : "host flag raised in a service");
      EXPECT_EQ(inPlugin.x87Control, platform::kPluginX87Control);
      EXPECT_EQ(inPlugin.mxcsr & ~fp::kMxcsrFlags, platform::kPluginMxcsr);
      EXPECT_EQ(inHost.x87Status & kX87Flags, raisedBeforeTheExport ? kX87DivideByZero : 0);
      EXPECT_EQ(inHost.x87Control, controls.x87);
      EXPECT_EQ(backInPlugin.x87Control, platform::kPluginX87Control);
      EXPECT_EQ(after.x87Status & kX87Flags, kX87DivideByZero);
      EXPECT_EQ(after.x87Control, controls.x87);
    }
  }
}

TEST_F(FpBoundary, OutsideAnExportTheHostScopeChangesNothing) {
  loadControl(kTowardZeroX87, kTowardZeroMxcsr);
  {
    const platform::HostFpScope host;
    divideByZero();
  }
  const FpState after = readState();
  EXPECT_EQ(after.x87Control, kTowardZeroX87);
  EXPECT_EQ(after.mxcsr, kTowardZeroMxcsr | kMxcsrDivideByZero);
}

// A whole import under a host that rounds toward zero, over scales that overflow float32:
// the floats are those of round-to-nearest; every service and the callback run under the
// host's state, with the flag the host raised in its first WriteBlock from then on and no
// flag of the plug-in's; and only the host's own flag is left when KOB_Import returns.
TEST_F(FpBoundary, AnImportUnderAForeignHostStateDeliversTheRoundToNearestFloats) {
  fixture::TempDir dir;
  fixture::SdFields fields;
  fields.scale = {1.0e-3f, 3.0e38f, -2.7f, 1.0e-40f, 123.456f};
  const auto records = writeRecording(dir / "a.sd", 2001, fields);
  loadWithRecordingHost();
  struct Seen {
    Call call;
    FpState state;
  };
  std::vector<Seen> seen;
  bool raised = false;
  recordingHost().onEveryCall = [&](Call call) {
    seen.push_back({call, readState()});
    if (call == Call::writeBlock && !raised) {
      raised = true;
      divideByZero();
    }
  };
  Batch batch = batchIn(dir.path(), {"a.sd"});
  batch.wantResult = true;
  loadControl(kTowardZeroX87, kTowardZeroMxcsr);
  const std::int32_t result = batch.run();
  const FpState after = readState();
  loadControl(0x037F, 0x1F80);

  EXPECT_EQ(result, 0);
  ASSERT_EQ(recordingHost().datasets.size(), 1u);
  const std::vector<float>& got = recordingHost().datasets[0].samples;
  EXPECT_TRUE(sameBits(got, expectedFloats(records, fields.scale)));
  const std::vector<Call> everyKind{Call::beginBatch,    Call::beginDataset, Call::writeBlock,
                                    Call::writeBlock,    Call::progress,     Call::endBatch,
                                    Call::getBatchResult};
  ASSERT_EQ(recordingHost().calls, everyKind);
  bool afterTheFlag = false;
  for (const Seen& s : seen) {
    SCOPED_TRACE(static_cast<int>(s.call));
    EXPECT_EQ(s.state.x87Control, kTowardZeroX87);
    EXPECT_EQ(s.state.mxcsr, kTowardZeroMxcsr | (afterTheFlag ? kMxcsrDivideByZero : 0));
    afterTheFlag = afterTheFlag || s.call == Call::writeBlock;
  }
  EXPECT_EQ(after.mxcsr, kTowardZeroMxcsr | kMxcsrDivideByZero);
  EXPECT_EQ(after.x87Control, kTowardZeroX87);
}

#else

TEST(FpBoundary, OnlyX86HasAStateToGuard) {
  GTEST_SKIP();
}

#endif

}  // namespace
}  // namespace zarn::testing
