// What connect tells the trader when the login store fails: a missing login
// in its own words, every other failure behind "Connection failed: ".
#include "tests/gui/shell_fixture.h"

namespace orvane::testing {
namespace {

// Holds nothing, or fails every read with a store error of its own.
class ReadFailingStore final : public SecretStore {
 public:
  explicit ReadFailingStore(std::string error) : error_(std::move(error)) {}
  Result<std::string> read(std::string_view, std::string_view) const override { return Error::configuration(error_); }
  Status write(std::string_view, std::string_view, std::string_view) const override { return {}; }

 private:
  std::string error_;
};

struct LoginFailure {
  const char* name;
  std::string store_error;
  std::string shown;
};
void PrintTo(const LoginFailure& c, std::ostream* os) { *os << c.name; }

class ConnectLoginFailure : public ShellTest, public ::testing::WithParamInterface<LoginFailure> {};

TEST_P(ConnectLoginFailure, ShowsWhatTheStoreSaid) {
  // The error the dxTrade connector passes on from load_credentials.
  script_->error = load_credentials(ReadFailingStore(GetParam().store_error)).error();
  make(test_config());
  EXPECT_EQ(error_of("connect"), GetParam().shown);
  EXPECT_FALSE(result_of("get_state")["connected"].get<bool>());
}

INSTANTIATE_TEST_SUITE_P(
    Stores, ConnectLoginFailure,
    ::testing::Values(
        LoginFailure{"NothingSaved", std::string(kNoEntryDescription),
                     "No saved login: enter it with Escape (the system keyring no longer holds it)"},
        LoginFailure{"StoreBroken", "Secret Service read failed: the Secret Service did not answer within 30 s",
                     "Connection failed: config error: Failed to load username from keyring: Secret Service read "
                     "failed: the Secret Service did not answer within 30 s"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::testing
