// The exit statuses a script can rely on, for every command: 0 success, 1 a file would not
// import or the command failed, 2 a usage error; every error one line starting "zarnsd: ".
#include <gtest/gtest.h>

#include "sd_fixture.h"
#include "zarnsd_run.h"

namespace zarn::sdtool::testing {
namespace {

namespace fx = fixture;

// One command line and what it must lead to. The placeholder words let the tables be written
// before the temporary folder that holds the real paths exists.
struct StatusCase {
  const char* label;
  std::vector<std::string> arguments;  // IN: a good recording, OUT: an output not yet there
  int status;
  std::string error;  // held by the one line on stderr
};

// Takes the list by value, so the words are replaced in a copy and the table row keeps its
// placeholders.
std::vector<std::string> substituted(std::vector<std::string> arguments, const std::string& in,
                                     const std::string& out) {
  for (std::string& argument : arguments) {
    // Only an argument that is exactly IN or OUT is replaced; a word that merely contains one,
    // such as "--bogus IN" written as a single string, would pass through unchanged.
    argument = argument == "IN" ? in : argument == "OUT" ? out : argument;
  }
  return arguments;
}

// Runs each bad command line as a real process and holds it to the same contract: the status, one
// prefixed line on stderr, nothing on stdout and no file at the output path.
TEST(ZarnsdCommandLine, UsageErrorsExitWith2AndFailuresWith1) {
  const std::string longName = "ABCDEFG";
  // One byte over the limit of 375, as the seven letters above are one over the limit of 6, so a
  // check that is off by one lets them through.
  const std::string longComment(376, 'c');
  // The last row writes to /dev/full, a Linux device that opens normally and fails each write with
  // "No space left on device". That reaches the error path of writing, which a path that cannot be
  // opened would not.
  const StatusCase cases[] = {
      {"no command", {}, 2, "no command given; the commands are info, check"},
      {"unknown command", {"bogus"}, 2, "unknown command \"bogus\""},
      {"unknown option", {"info", "--bogus", "IN"}, 2, "--bogus"},
      {"missing argument", {"check"}, 2, "PATH is required"},
      {"negative tolerance", {"scan", "IN", "--tolerance", "-1"}, 2, "--tolerance"},
      {"bad format", {"export", "IN", "-f", "xlsx", "-o", "OUT"}, 2, "xlsx"},
      {"too few names", {"gen", "-o", "OUT", "--names", "a", "b"}, 2, "--names"},
      {"miniSEED option on CSV",
       {"export", "IN", "-f", "csv", "-o", "OUT", "--station", "X"},
       2,
       "--station does not apply to -f csv (only to -f mseed)"},
      {"CSV option on float32",
       {"export", "IN", "-f", "f32", "-o", "OUT", "--time", "utc"},
       2,
       "--time does not apply to -f f32 (only to -f csv)"},
      {"thread count on float32",
       {"export", "IN", "-f", "f32", "-o", "OUT", "--threads", "2"},
       2,
       "--threads does not apply to -f f32 (only to -f csv and -f mseed)"},
      {"name longer than its field",
       {"gen", "-o", "OUT", "--names", longName, "b", "c", "d", "e"},
       2,
       "--names: \"ABCDEFG\" is 7 bytes; a channel name holds 6"},
      {"comment longer than the header holds",
       {"gen", "-o", "OUT", "--comment", longComment},
       2,
       "--comment is 376 bytes; the header holds 375"},
      {"a file that is not there",
       {"info", "missing.sd"},
       1,
       "missing.sd: unreadable: no such file"},
      {"a failing write", {"export", "IN", "-f", "f32", "-o", "/dev/full"}, 1, "No space left"},
  };
  fx::TempDir dir;
  const std::string in = (dir / "in.sd").string();
  fx::writeBytes(in, fx::makeFile(fx::SdFields{}, fx::makeRecords(3, 1)));
  // This path is only named, not created. All rows share it, so a row that left a file behind
  // would also make the rows after it fail.
  const std::string out = (dir / "out").string();
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult run = runZarnsd(substituted(c.arguments, in, out), dir.path());
    EXPECT_EQ(run.exitCode, c.status);
    // Searching backwards from position 0 can match only at the very start, so the result is 0 for
    // a line with the prefix and npos for one without.
    EXPECT_EQ(run.err.rfind("zarnsd: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // Exactly one newline rules out both a message spread over several lines and one that is not
    // ended.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(out));
  }
}

// A word an option does not take is answered with the words it does take.
TEST(ZarnsdCommandLine, AnOptionOfFewWordsNamesThemForABadWord) {
  // Each expected text holds the option, the rejected word in quotes and the full list of choices,
  // so adding a choice to one of these options means changing its row here.
  const StatusCase cases[] = {
      {"archive encoding",
       {"archive", "IN", "-o", "OUT", "--encoding", "steim"},
       2,
       "--encoding: \"steim\" is not one of float32, steim2"},
      {"archive sensor",
       {"archive", "IN", "-o", "OUT", "--sensor", "geophone"},
       2,
       "--sensor: \"geophone\" is not one of broadband, short-period"},
      {"export format",
       {"export", "IN", "-f", "xlsx", "-o", "OUT"},
       2,
       "--format: \"xlsx\" is not one of csv, f32, mseed"},
      {"export encoding",
       {"export", "IN", "-f", "mseed", "-o", "OUT", "--encoding", "1"},
       2,
       "--encoding: \"1\" is not one of float32, steim2"},
      {"export time",
       {"export", "IN", "-f", "csv", "-o", "OUT", "--time", "local"},
       2,
       "--time: \"local\" is not one of seconds, utc"},
      {"gen content",
       {"gen", "-o", "OUT", "--content", "chirp"},
       2,
       "--content: \"chirp\" is not one of impulse, noise, sine"},
  };
  fx::TempDir dir;
  const std::string in = (dir / "in.sd").string();
  fx::writeBytes(in, fx::makeFile(fx::SdFields{}, fx::makeRecords(3, 1)));
  const std::string out = (dir / "out").string();
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.label);
    const RunResult run = runZarnsd(substituted(c.arguments, in, out), dir.path());
    EXPECT_EQ(run.exitCode, c.status);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    // The successful export after the loop writes to this same path without --force, so it relies
    // on no rejected command having created the file.
    EXPECT_FALSE(std::filesystem::exists(out));
  }
  // Case does not matter where it never did.
  EXPECT_EQ(runZarnsd({"export", in, "-f", "CSV", "-o", out, "--time", "UTC"}, dir.path()).exitCode,
            0);
}

// Help is a success: status 0 and the text on stdout, unlike the errors above, which go to stderr.
TEST(ZarnsdCommandLine, HelpStatesTheExitStatusesAndTheOverwriteRule) {
  fx::TempDir dir;
  const RunResult top = runZarnsd({"--help"}, dir.path());
  EXPECT_EQ(top.exitCode, 0);
  // The phrases are matched as unbroken pieces of the output, so a line wrap that falls inside one
  // of them fails the test just as a change of wording does.
  for (const char* expected :
       {"0 success; 1 a file would not import", "2 a usage error", "only with --force"}) {
    EXPECT_NE(top.out.find(expected), std::string::npos) << expected << "\n" << top.out;
  }
  // These commands each create an output, so the option that permits overwriting has to appear in
  // their own help as well as in the general one.
  for (const char* command : {"export", "plot", "gen"}) {
    SCOPED_TRACE(command);
    const RunResult help = runZarnsd({command, "--help"}, dir.path());
    EXPECT_NE(help.out.find("--force"), std::string::npos) << help.out;
  }
}

}  // namespace
}  // namespace zarn::sdtool::testing
