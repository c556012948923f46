// Runs the built quillbox command and checks what a user sees: exit
// status, standard output, standard error and the files written.
#include <sched.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include <gtest/gtest.h>

// jpeglib.h needs stdio.h's FILE first.
#include <jpeglib.h>

#include <cstdio>

#include <opencv2/core/utility.hpp>

#include "run/cpu_limit.h"
#include "tests/quillbox_process.h"
#include "tests/test_dataset.h"

namespace quillbox {
namespace {

using testing::ProcessResult;
using testing::run_quillbox;

// The starts-with idiom used throughout these tests is rfind(text, 0) == 0: a search that may
// match no later than index 0 finds the text there or nowhere, so what follows it is left
// unchecked.
TEST(Cli, HelpAndVersion) {
  for (const char* flag : {"-h", "--help"}) {
    const ProcessResult r = run_quillbox({flag});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out.rfind("usage: quillbox [OPTIONS] [--] DATASET", 0), 0u);
    EXPECT_NE(r.out.find("--version"), std::string::npos);
    EXPECT_EQ(r.err, "");
  }
  // LIBJPEG_TURBO_VERSION_NUMBER holds major, minor and patch in one integer, three decimal digits
  // each for the last two. 3000001 is taken apart as 3000001 / 1000000 = 3, 3000 % 1000 = 0 and
  // 3000001 % 1000 = 1, giving "3.0.1" without padding zeros.
  const ProcessResult r = run_quillbox({"--version"});
  EXPECT_EQ(r.exit_status, 0);
  // The decoders' versions as their libraries give them.
  EXPECT_EQ(r.out,
            "quillbox " QUILLBOX_VERSION "\nlibjpeg-turbo " +
                std::to_string(LIBJPEG_TURBO_VERSION_NUMBER / 1000000) + "." +
                std::to_string(LIBJPEG_TURBO_VERSION_NUMBER / 1000 % 1000) +
                "." + std::to_string(LIBJPEG_TURBO_VERSION_NUMBER % 1000) +
                ", OpenCV " + cv::getVersionString() + "\n");
}

TEST(Cli, UsageErrorsTouchNothing) {
  // The command runs inside this empty folder, so "data" and anything it might create by a
  // relative name would land here, where the last line of the test looks for it.
  testing::TempDir cwd;
  // The cases cover the ways a value can be attached (-j 0, -j-2, --jobs=1025, --jobs data). An
  // option that needs a value takes the next argument whatever it is, so "--jobs data" complains
  // about the value 'data' and not about a missing DATASET. 1025 is one past the largest count
  // accepted, and the twenty nines overflow 64 bits.
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  } const kCases[] = {
      {{}, "quillbox: error: missing DATASET\n"},
      {{"--"}, "quillbox: error: missing DATASET\n"},
      {{"-x", "data"}, "quillbox: error: unknown option '-x'\n"},
      {{"-j", "0", "data"}, "quillbox: error: invalid -j value '0'\n"},
      {{"-j-2", "data"}, "quillbox: error: invalid -j value '-2'\n"},
      {{"-jx", "data"}, "quillbox: error: invalid -j value 'x'\n"},
      {{"-j", "4x", "data"}, "quillbox: error: invalid -j value '4x'\n"},
      {{"--jobs=1025", "data"},
       "quillbox: error: invalid --jobs value '1025'\n"},
      {{"--jobs=99999999999999999999", "data"},
       "quillbox: error: invalid --jobs value '99999999999999999999'\n"},
      {{"--jobs=", "data"}, "quillbox: error: invalid --jobs value ''\n"},
      {{"--jobs", "data"}, "quillbox: error: invalid --jobs value 'data'\n"},
      {{"-j"}, "quillbox: error: missing value for -j\n"},
      {{"--jobs"}, "quillbox: error: missing value for --jobs\n"},
      {{"-j", "3"}, "quillbox: error: missing DATASET\n"},
      {{"--memory", "0", "data"},
       "quillbox: error: invalid --memory value '0'\n"},
      {{"--memory=1.5G", "data"},
       "quillbox: error: invalid --memory value '1.5G'\n"},
      {{"--memory=12MB", "data"},
       "quillbox: error: invalid --memory value '12MB'\n"},
      {{"--memory"}, "quillbox: error: missing value for --memory\n"},
  };
  for (const Case& c : kCases) {
    const ProcessResult r = run_quillbox(c.args, {cwd.path()});
    // Status 2 stands for a refused command line; a run that starts and then fails gives 1, as the
    // later tests check.
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "");
    // Just the start of standard error is compared, because a usage error goes on with a second
    // line pointing to --help.
    EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << r.err;
  }
  EXPECT_TRUE(std::filesystem::is_empty(cwd.path()));
}

TEST(Cli, MarksADatasetAndPrintsOnlyTheRunsLines) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  // The label itself begins with a dash. In the command below "-dog" lands in the LABELS position
  // and must match this box, while "--" after the dataset is an ordinary positional value. Neither
  // is spelled like a known option, so no warning is expected.
  dataset.add_annotation("p", {{"-dog", 10, 20, 100, 120}});
  // Everything after the dataset root is passed on, dashes and all.
  const ProcessResult r = run_quillbox({dataset.root(), "-dog", "--", ""});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "1/1 p                    draw labels\n"
            "\n"
            "total draw files: 1\n"
            "\n");
  EXPECT_EQ(dataset.label_files(), std::vector<std::string>{"p.jpg"});
}

// The help as one line: its wrapping is left to the help's layout.
std::string joined_lines(const std::string& text) {
  // Runs of spaces and newlines become one space, and those at the very start are dropped: "\n
  // a\n   b" gives "a b". A trailing run leaves one space, which is harmless to callers that
  // search for a phrase inside the result.
  std::string joined;
  for (const char c : text) {
    if (c == ' ' || c == '\n') {
      if (!joined.empty() && joined.back() != ' ') joined += ' ';
    } else {
      joined += c;
    }
  }
  return joined;
}

TEST(Cli, HelpShowsTheDefaultsItComputed) {
  const ProcessResult r = run_quillbox({"--help"});
  // default_jobs() is evaluated in the test process, so the expectation holds because the child
  // runs under the same CPU set and quota. The min matters on machines with more than 1024 CPUs,
  // as -j accepts no more than that.
  EXPECT_NE(joined_lines(r.out).find(
                "[default: " + std::to_string(std::min(default_jobs(), 1024)) +
                ", the CPUs available under the CPU quota]"),
            std::string::npos)
      << r.out;
}

// Each option is refused, naming both, by the runs it has no effect on;
// those that apply to both are taken by both.
TEST(Cli, AnOptionOutsideItsRunsIsAUsageErrorThatTouchesNothing) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  dataset.add_annotation("p", {{"dog", 10, 20, 100, 120}});
  // The list names the one picture there is, so the case that passes --image-set has a valid file
  // to read.
  testing::write_file(dataset.root() + "/sets.txt", "p\n");
  // --html is tried on both sides of --check, since the refusal must not depend on which of the
  // two is read first.
  struct Case {
    std::vector<std::string> options;
    const char* refused;  // nullptr: taken
  } const kCases[] = {
      {{"--check", "--html"}, "--html"},
      {{"--html", "--check"}, "--html"},
      {{"--check", "--colors", "auto"}, "--colors"},
      {{"--check", "--progress"}, "--progress"},
      {{"--check", "--no-progress"}, "--no-progress"},
      {{"--check", "--memory", "1G"}, "--memory"},
      {{"--check", "--shard=1/2"}, "--shard"},
      {{"--check", "-j", "2", "--every", "1", "--sample", "5", "--seed", "3",
        "--image-set", dataset.root() + "/sets.txt", "--report",
        dataset.root() + "/report.json"},
       nullptr},
  };
  for (const Case& c : kCases) {
    std::vector<std::string> args = c.options;
    // The dataset goes last: an option placed after it would be read as a positional argument and
    // never reach the check under test.
    args.push_back(dataset.root());
    const ProcessResult r = run_quillbox(args);
    if (c.refused == nullptr) {
      // This case is about the options being accepted, so either status of a completed check will
      // do; 2 would mean a refusal and 1 a failed run.
      EXPECT_TRUE(r.exit_status == 0 || r.exit_status == 3) << r.err;
      EXPECT_EQ(r.err, "");
      continue;
    }
    EXPECT_EQ(r.exit_status, 2) << c.refused;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("quillbox: error: ") + c.refused +
                         " applies to marking runs, not to --check\n"
                         "try 'quillbox --help'\n");
  }
  // Neither the refused runs nor the accepted check may create the label folder. One look at the
  // end covers the whole table, as nothing removes the folder in between.
  EXPECT_FALSE(std::filesystem::exists(dataset.label_dir()));
}

TEST(Cli, IgnoreInAMarkingRunNeedsTheReport) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  // An annotation with neither objects nor a size, to go with the two kinds ignored below.
  dataset.add_annotation_text("p", "<annotation/>\n");
  const char* const kinds = "no-objects,size-missing";
  const ProcessResult alone = run_quillbox({"--ignore", kinds, dataset.root()});
  EXPECT_EQ(alone.exit_status, 2);
  EXPECT_EQ(alone.out, "");
  EXPECT_EQ(alone.err,
            "quillbox: error: --ignore applies to marking runs only with "
            "--report\ntry 'quillbox --help'\n");
  // This has to be checked before the next run, which is a real marking run on the same dataset.
  EXPECT_FALSE(std::filesystem::exists(dataset.label_dir()));

  const std::string report = dataset.root() + "/r.json";
  const ProcessResult reported =
      run_quillbox({"--ignore", kinds, "--report", report, dataset.root()});
  EXPECT_EQ(reported.exit_status, 0) << reported.err;
  const std::string json = testing::read_file(report);
  // The empty list shows that the ignored kinds were left out of the report, not merely out of the
  // exit status.
  EXPECT_NE(json.find("\"findings\":[\n],"), std::string::npos) << json;
  // A check takes it alone.
  EXPECT_EQ(
      run_quillbox({"--check", "--ignore", kinds, dataset.root()}).exit_status,
      0);
}

TEST(Cli, MemoryOptionTakesEverySpelling) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  dataset.add_annotation("p", {{"dog", 10, 20, 100, 120}});
  // Covers a bare number, the suffixes K, M and G, and a lower-case one. The value 1 is the
  // smallest accepted, 0 being a usage error, and even with four jobs it must let the picture be
  // marked instead of stopping the run.
  for (const char* memory : {"1", "640K", "1500M", "2G", "2g"}) {
    const ProcessResult r =
        run_quillbox({"--memory", memory, "-j", "4", dataset.root()});
    EXPECT_EQ(r.exit_status, 0) << memory << r.err;
    EXPECT_EQ(r.out.rfind("1/1 p                    draw labels\n", 0), 0u);
  }
}

// Read as before, by position, but not silently.
TEST(Cli, OptionAfterDatasetIsReadByItsPositionWithAWarning) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  dataset.add_annotation("p", {{"dog", 10, 20, 100, 120}});
  const std::string& root = dataset.root();
  // The positions after DATASET are LABELS, DRAW_OTHER and EXPORT_EMPTY. In the third case "dog"
  // fills the first, "--jobs" and "-h" the next two, and "--version" is left over, hence "ignored"
  // in its warning. "-dog" and "-" resemble no option and pass silently, as does "-j4" once "--"
  // has come first.
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } const kCases[] = {
      {{root, "-j", "4"},
       "quillbox: warning: '-j' after DATASET is read as LABELS; put "
       "options before DATASET\n"},
      {{root, "--memory=1G"},
       "quillbox: warning: '--memory=1G' after DATASET is read as LABELS; "
       "put options before DATASET\n"},
      {{root, "dog", "--jobs", "-h", "--version"},
       "quillbox: warning: '--jobs' after DATASET is read as DRAW_OTHER; put "
       "options before DATASET\n"
       "quillbox: warning: '-h' after DATASET is read as EXPORT_EMPTY; put "
       "options before DATASET\n"
       "quillbox: warning: '--version' after DATASET is ignored; put options "
       "before DATASET\n"},
      {{root, "-dog", "-"}, ""},
      {{"--", root, "-j4"}, ""},  // everything after "--" is positional
  };
  for (const Case& c : kCases) {
    // Each case starts without the output of the one before.
    std::filesystem::remove_all(dataset.label_dir());
    const ProcessResult r = run_quillbox(c.args);
    // Misplaced options are a warning and not an error, so the run still completes with 0.
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, c.err);
  }
  // "-j" was a label: p has no box of it, and gets a notice copy.
  std::filesystem::remove_all(dataset.label_dir());
  const ProcessResult r = run_quillbox({root, "-j", "4"});
  EXPECT_EQ(r.out.rfind("1/1 p                    does not contain any", 0),
            0u);
  // The notice copy carries the prefix "no_labels-", and there is no plain p.jpg beside it.
  EXPECT_EQ(dataset.label_files(), std::vector<std::string>{"no_labels-p.jpg"});
}

TEST(Cli, DatasetNamedLikeAnOptionAfterDoubleDash) {
  testing::TempDir cwd;
  // The folder of pictures is there but empty, and there are no annotations: a run with nothing to
  // draw still succeeds and creates its label folder.
  std::filesystem::create_directories(cwd.path() + "/-voc/JPEGImages");
  // Without the "--" in front, "-voc" would be taken for an unknown option. The name is relative,
  // so it is resolved in the child's working folder.
  const ProcessResult r = run_quillbox({"--", "-voc"}, {cwd.path()});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, "\ntotal draw files: 0\n\n");
  EXPECT_TRUE(std::filesystem::is_directory(cwd.path() + "/-voc/label"));
}

TEST(Cli, EveryJobsSpellingGivesTheSameRun) {
  testing::TestDataset dataset;
  for (int k = 0; k < 30; ++k) {
    const std::string name = std::string("p").append(std::to_string(k));
    // Sizes run from 60x40 to 89x69, so pictures mixed up between workers would show in the files.
    // Those with k divisible by 3, ten of the thirty, get no annotation and take the path for a
    // missing one.
    dataset.add_picture(name, 60 + k, 40 + k);
    if (k % 3 != 0) dataset.add_annotation(name, {{"dog", k, 2, 40, 30}});
  }
  // Named the way a notice copy of p0 would be, going by the prefix-dash-name pattern, and p0 has
  // no annotation. Should two outputs meet at one file name, the one that remains must not depend
  // on the number of jobs.
  dataset.add_picture("missing_xml-p0");
  dataset.add_annotation("missing_xml-p0", {{"dog", 1, 1, 20, 20}});

  // The whole run, and then one that fails midway at a broken annotation.
  for (const bool failing : {false, true}) {
    if (failing) dataset.add_annotation_text("p14", "<annotation>");
    std::vector<std::vector<std::string>> option_sets = {
        {"-j", "1"}, {"-j8"}, {"--jobs", "8"}, {"--jobs=3"}, {}};
    ProcessResult first;
    std::map<std::string, std::string> first_files;
    for (size_t k = 0; k < option_sets.size(); ++k) {
      // Files left by the previous option set would hide one that this run failed to write.
      std::filesystem::remove_all(dataset.label_dir());
      std::vector<std::string> args = option_sets[k];
      args.push_back(dataset.root());
      const ProcessResult r = run_quillbox(args);
      const std::map<std::string, std::string> files =
          testing::files_of(dataset.label_dir());
      // The run with -j 1 is the reference. The others must match its status, both streams and its
      // files, also when the run stops at p14 while other workers may already be busy with later
      // pictures.
      if (k == 0) {
        EXPECT_EQ(r.exit_status, failing ? 1 : 0);
        EXPECT_EQ(r.err, failing ? "quillbox: error: " + dataset.xml_dir() +
                                       "/p14.xml:1:13: no element found\n"
                                 : "");
        first = r;
        first_files = files;
        continue;
      }
      EXPECT_EQ(r.exit_status, first.exit_status) << k;
      EXPECT_EQ(r.out, first.out) << k;
      EXPECT_EQ(r.err, first.err) << k;
      // Comparing inside EXPECT_TRUE keeps the maps' contents out of the failure message; k tells
      // which option set differed.
      EXPECT_TRUE(files == first_files) << k;
    }
  }
}

TEST(Cli, FailedRunPrintsOneErrorLineAndExitsOne) {
  testing::TempDir cwd;
  // The dataset is given by a relative name that does not exist, and the error must repeat it as
  // typed, not as an absolute path.
  const ProcessResult r = run_quillbox({"voc"}, {cwd.path()});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quillbox: error: voc/JPEGImages: cannot list folder: No such "
            "file or directory\n");
  // A failed run must not leave behind a dataset folder it created on the way to its output.
  EXPECT_FALSE(std::filesystem::exists(cwd.path() + "/voc"));
}

TEST(Cli, LinesBeforeAFailureStayOnStandardOutput) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  // Both elements are left open: 12 characters plus 8 put the end of the input at column 21, as
  // the error below says.
  dataset.add_annotation_text("p", "<annotation><object>");
  // q has no annotation, which is no failure by itself: it yields a "missing xml." line if its
  // turn comes before p's.
  dataset.add_picture("q");
  const ProcessResult r = run_quillbox({dataset.root(), "", "", ""});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.err, "quillbox: error: " + dataset.xml_dir() +
                       "/p.xml:1:21: no element found\n");
  // q's line appears exactly when q comes before p in the listing.
  EXPECT_TRUE(r.out == "" || r.out == "1/2 q                    missing xml.\n")
      << r.out;
}

TEST(Cli, OptionsAreReadOnlyWhole) {
  // These are spellings that common parsers let through: getopt_long accepts unique abbreviations
  // such as --jo and splits -hx into two options, and strtol skips a leading blank and a plus
  // sign. The command must refuse them.
  struct Case {
    std::vector<std::string> args;
    const char* first_line;
  } const kCases[] = {
      {{"--jo", "4", "data"}, "quillbox: error: unknown option '--jo'\n"},
      {{"--jo"}, "quillbox: error: unknown option '--jo'\n"},
      {{"--ver"}, "quillbox: error: unknown option '--ver'\n"},
      {{"-hx"}, "quillbox: error: unknown option '-hx'\n"},
      {{"--help=x"}, "quillbox: error: unknown option '--help=x'\n"},
      {{"-j", "+4", "data"}, "quillbox: error: invalid -j value '+4'\n"},
      {{"-j", " 4", "data"}, "quillbox: error: invalid -j value ' 4'\n"},
  };
  for (const Case& c : kCases) {
    const ProcessResult r = run_quillbox(c.args);
    EXPECT_EQ(r.exit_status, 2) << c.args[0];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(c.first_line, 0), 0u) << r.err;
  }
}

TEST(Cli, AFullStandardOutputIsAFailedRun) {
  testing::TestDataset dataset;
  dataset.add_picture("p");
  testing::ProcessOptions options;
  // On Linux, opening /dev/full succeeds and writing to it fails with "No space left on device".
  // Short texts can wait in a stream's buffer, so the error may show up no earlier than the flush,
  // and it must still decide the exit status.
  options.stdout_file = "/dev/full";
  // The run's first line, and the help and version texts alike.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{dataset.root()}, {"--help"}, {"--version"}}) {
    const ProcessResult r = run_quillbox(args, options);
    EXPECT_EQ(r.exit_status, 1) << args[0];
    EXPECT_EQ(r.err,
              "quillbox: error: standard output: cannot write: No space left "
              "on device\n")
        << args[0];
  }
  // The notice copy comes after its line, which failed.
  EXPECT_EQ(dataset.label_files(), std::vector<std::string>{});
}

TEST(Cli, DefaultJobsAreTheCpusTheCommandMayRunOn) {
  cpu_set_t allowed;
  // Process id 0 means the caller. The child cannot be given more CPUs than the test itself may
  // use, so the two-CPU case is skipped on a one-CPU machine.
  ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
  for (const int cpus : {1, 2}) {
    if (cpus > CPU_COUNT(&allowed)) continue;
    testing::ProcessOptions options;
    // Restricts the child alone; its help text must then show this number and not that of the
    // machine.
    options.cpus = cpus;
    const ProcessResult r = run_quillbox({"--help"}, options);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_NE(joined_lines(r.out).find("[default: " + std::to_string(cpus) +
                                       ", the CPUs"),
              std::string::npos)
        << r.out;
  }
}

TEST(Cli, AFailureFromOutsideTheProjectIsOneErrorLine) {
  if (testing::kSanitized)
    GTEST_SKIP() << "a sanitizer needs more address space";
  // 1,023 worker threads do not fit in 1 GB of address space with their
  // stacks: starting them fails with the standard library's system_error.
  testing::TestDataset dataset;
  // More files than the 1024 jobs asked for, so a short list is no reason to start fewer workers.
  // Their being empty does not matter, as the run is to fail before it prints a line.
  for (int k = 0; k < 1100; ++k) {
    testing::write_file(dataset.jpg_dir() + "/f" + std::to_string(k), "");
  }
  testing::ProcessOptions options;
  // 1 << 30 is 1,073,741,824 bytes. With the usual 8 MB of stack per thread on Linux, 1,023
  // threads would ask for about 8 GB.
  options.address_space_limit = uint64_t{1} << 30;
  const ProcessResult r = run_quillbox({"-j", "1024", dataset.root()}, options);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("quillbox: error: ", 0), 0u) << r.err;
  // The wording after the prefix comes from the standard library and is left open. What counts is
  // a single line: no usage hint, and no message from an uncaught exception.
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
}  // namespace quillbox
