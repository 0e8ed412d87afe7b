// page_log: the page's shown errors on standard error, and the strict
// check of what the page may send there.
#include "gui/commands/page_log.h"
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

using PageLog = ShellTest;

// The error is compared as a whole, so a change to the wording in page_log has to be made in these
// rows too.
struct Refusal {
  const char* name;
  Json args;
  const char* error;
};

TEST_F(PageLog, BadArgumentsAreRefusedAndNothingIsWritten) {
  // No configuration and no connection: page_log has to work before either exists.
  make(std::nullopt);
  // Both strings are one byte over their limit. The longest accepted ones are covered by the
  // PageLogLine test, so the two tests together pin the exact boundary.
  const std::string long_text(gui::commands::kPageLogTextMaxBytes + 1, 'x');
  const std::string long_tag(gui::commands::kPageLogTagMaxBytes + 1, 'a');
  // The output line is built as "[page] tag: text", so a tag may not hold brackets or line breaks
  // that would change how the line reads. A text is judged after cleaning: "\n\t\x1b\x7f" has four
  // characters, but nothing is left of it, so it is refused with the same error as an empty one.
  const Refusal cases[] = {
      {"no tag", {{"text", "Error: x"}}, "invalid args `tag` for command `page_log`: missing required key tag"},
      {"no text", {{"tag", "status"}}, "invalid args `text` for command `page_log`: missing required key text"},
      {"tag a number", {{"tag", 7}, {"text", "x"}}, "invalid args `tag` for command `page_log`: expected text"},
      {"text null", {{"tag", "status"}, {"text", nullptr}},
       "invalid args `text` for command `page_log`: expected text"},
      {"text an object", {{"tag", "status"}, {"text", {{"a", 1}}}},
       "invalid args `text` for command `page_log`: expected text"},
      {"empty tag", {{"tag", ""}, {"text", "x"}}, "invalid args `tag` for command `page_log`: expected 1 to 32 characters"},
      {"tag too long", {{"tag", long_tag}, {"text", "x"}},
       "invalid args `tag` for command `page_log`: expected 1 to 32 characters"},
      {"upper-case tag", {{"tag", "Status"}, {"text", "x"}},
       "invalid args `tag` for command `page_log`: expected only a-z, 0-9, space, - and _"},
      {"tag forging a second tag", {{"tag", "status] [order"}, {"text", "x"}},
       "invalid args `tag` for command `page_log`: expected only a-z, 0-9, space, - and _"},
      {"tag with a line break", {{"tag", "status\n[core]"}, {"text", "x"}},
       "invalid args `tag` for command `page_log`: expected only a-z, 0-9, space, - and _"},
      {"text too long", {{"tag", "status"}, {"text", long_text}},
       "invalid args `text` for command `page_log`: longer than 4096 bytes"},
      {"empty text", {{"tag", "status"}, {"text", ""}}, "invalid args `text` for command `page_log`: empty"},
      {"text of control characters only", {{"tag", "status"}, {"text", "\n\t\x1b\x7f"}},
       "invalid args `text` for command `page_log`: empty"},
      {"text not UTF-8", {{"tag", "status"}, {"text", "Error: \xff\xfe"}},
       "invalid args `text` for command `page_log`: not UTF-8"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    ::testing::internal::CaptureStderr();
    gui::CommandOutcome out = call("page_log", c.args);
    std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.error, c.error);
    // Looks for the page prefix instead of expecting no output, so other lines the shell may write
    // do not fail the test.
    EXPECT_EQ(written.find("[page]"), std::string::npos) << written;
  }
}

TEST_F(PageLog, AnAcceptedMessageIsOneLineUnderItsTag) {
  make(std::nullopt);
  ::testing::internal::CaptureStderr();
  // The unknown key "x" is ignored, not refused. The line break inside the text becomes a space,
  // so that one message stays one line.
  gui::CommandOutcome out =
      call("page_log", {{"tag", "order bar"}, {"text", "Error: Blocked: 10 shares\nis above the limit"}, {"x", 1}});
  std::string written = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(out.ok) << out.error;
  EXPECT_TRUE(out.result.is_null());
  EXPECT_NE(written.find("[page] order bar: Error: Blocked: 10 shares is above the limit\n"), std::string::npos)
      << written;
}

// Tag, text and line are std::string because the longest rows are put together at run time.
struct Cleaned {
  const char* name;
  std::string tag;
  std::string text;
  std::string line;
};

TEST(PageLogLine, ControlCharactersGoAndTheRestIsKept) {
  const std::string longest_text(gui::commands::kPageLogTextMaxBytes, 'y');
  const std::string longest_tag(gui::commands::kPageLogTagMaxBytes, 'z');
  // A run of control characters becomes one space, and the ends are trimmed: in the colour row the
  // first escape disappears, while the second leaves the space before "[0m". The C1 controls are
  // two bytes in UTF-8, \xc2\x80 to \xc2\x9f, and go as a pair; \xc2\xa0 lies just beyond them and
  // is kept. Some literals are split because a hex escape would otherwise take in a following
  // letter such as b or c as another digit.
  const Cleaned cases[] = {
      {"plain", "status", "Refresh error: timeout", "[page] status: Refresh error: timeout"},
      {"line breaks and tabs become one space", "status", "a\r\n\tb", "[page] status: a b"},
      {"escape sequences lose their escape", "status", "\x1b[31mred\x1b[0m", "[page] status: [31mred [0m"},
      {"DEL and C1 controls", "locate", "a\x7f" "b\xc2\x85" "c\xc2\x9f" "d", "[page] locate: a b c d"},
      {"ends trimmed", "status", "\n  Error: x \t", "[page] status: Error: x"},
      {"text beyond ASCII kept", "order bar", "Error: Ung\xc3\xbcltig \xe2\x80\x94 \xc2\xa0ok",
       "[page] order bar: Error: Ung\xc3\xbcltig \xe2\x80\x94 \xc2\xa0ok"},
      {"tag alphabet", "a-b_c 9", "x", "[page] a-b_c 9: x"},
      {"longest tag", longest_tag, "x", "[page] " + longest_tag + ": x"},
      {"longest text", "status", longest_text, "[page] status: " + longest_text},
  };
  for (const Cleaned& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> line = gui::commands::page_log_line(c.tag, c.text);
    // An assert, since the next line reads the value, which a failed result does not have.
    ASSERT_TRUE(line.ok()) << line.error().text();
    EXPECT_EQ(*line, c.line);
  }
}

}  // namespace
}  // namespace orvane::testing
