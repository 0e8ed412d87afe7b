// The line a refused login shows, from each form of the platform's answer.
#include "core/dxtrade/login_refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::dxtrade {
namespace {

// Goes into every call, though only the "password repeated back" body contains it. The other rows
// thus also show that masking leaves ordinary reasons alone.
constexpr const char* kPassword = "hunter2-Secret";

// One answer of the platform and the complete line expected for it; name serves only to tell the
// rows apart when one fails.
struct Case {
  const char* name;
  long status;
  std::string body;
  std::string line;
};

TEST(LoginRefusal, ReadsThePlatformsReasonOrFallsBackToTheStatus) {
  // The rows step down through the fallbacks: text with code, text alone, code alone, then the
  // status. A message that is a number (7) does not count as text, so that row falls to "HTTP
  // 418". With status 200 there is no failure to name, hence "no reason given".
  const Case cases[] = {
      {"refusal inside loginInfoTO", 200,
       R"({"loginInfoTO":{"successful":false,"errorCode":"INVALID_CREDENTIALS","message":"Invalid username or password","attemptsLeft":4}})",
       "Login failed: Invalid username or password (INVALID_CREDENTIALS)"},
      {"error answer with a description", 403, R"({"errorCode":"ACCOUNT_LOCKED","description":"Account locked"})",
       "Login failed: Account locked (ACCOUNT_LOCKED)"},
      {"message only", 200, R"({"loginInfoTO":{"successful":false,"message":"Try later"}})",
       "Login failed: Try later"},
      {"code only", 401, R"({"errorCode":"EXPIRED"})", "Login failed: EXPIRED"},
      {"not JSON", 502, "<html>bad gateway</html>", "Login failed: HTTP 502 Bad Gateway"},
      {"JSON that names nothing", 418, R"({"loginInfoTO":{"successful":false,"message":7}})", "Login failed: HTTP 418"},
      {"a success status without a reason", 200, R"({"loginInfoTO":{"successful":false}})",
       "Login failed: no reason given"},
      {"the password repeated back", 400,
       R"({"errorCode":"BAD_REQUEST","description":"bad body {\"password\":\"hunter2-Secret\"}"})",
       R"(Login failed: bad body {"password":"***"} (BAD_REQUEST))"},
      {"line breaks in the reason", 200, "{\"errorCode\":\"X\",\"message\":\"one\\ntwo\\tthree\"}",
       "Login failed: one two three (X)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(login_refusal(c.status, c.body, kPassword), c.line) << c.name;
  }
}

TEST(LoginRefusal, ALongReasonIsCutWithoutSplittingACharacter) {
  // The prefix "Login failed: " takes 14 characters, so message[285] is character 14 + 285 + 1 =
  // 300. The insert completes the two-byte character, and the cut must fall right after it: 14 +
  // 285 + 2 = 301 bytes. The code "(E)" lies beyond the cut and is lost.
  std::string message(400, 'x');
  message[285] = '\xc3';  // "é", the 300th character of the line
  message.insert(286, 1, '\xa9');
  std::string line = login_refusal(200, R"({"errorCode":"E","message":")" + message + R"("})", kPassword);
  EXPECT_EQ(line.size(), 301u);  // 300 characters, one of them two bytes
  EXPECT_EQ(line.substr(line.size() - 3), "x\xc3\xa9");
}

}  // namespace
}  // namespace orvane::dxtrade
