/*
 * Checks what a connector inherits from BrokerHandle when it implements just the required
 * operations. The minimal connector returns fixed values, and the test calls it through a
 * base-class pointer, so the calls it does not override reach the defaults. Subscriptions and
 * history requests succeed without effect, and position and order queries succeed with empty
 * lists. Short locates are refused with an error, so a caller cannot mistake a missing feature for
 * a granted request.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/broker.h"

namespace orvane {
namespace {

// A connector that provides only the required operations.
class MinimalHandle final : public BrokerHandle {
 public:
  Result<std::string> place_order(const OrderTerms&) override { return std::string("1"); }
  Result<std::string> cancel_order(const std::string&, const std::string&) override { return std::string("ok"); }
  Result<std::string> close_position(const std::string&, const std::string&) override { return std::string("ok"); }
  Result<std::vector<SymbolSuggest>> search_symbol(const std::string&) override {
    return std::vector<SymbolSuggest>{};
  }
  Result<Instrument> get_instrument_info(const std::string&) override { return Instrument{}; }
  Status switch_account(const std::string&) override { return {}; }
  std::string broker_name() const override { return "dxtrade"; }
};

TEST(BrokerHandleDefaults, OptionalOperationsSucceedEmptyOrRefuseShortLocates) {
  std::shared_ptr<BrokerHandle> handle = std::make_shared<MinimalHandle>();

  EXPECT_TRUE(handle->subscribe_quotes({"AAPL", "MSFT"}).ok());
  EXPECT_TRUE(handle->request_order_history(0, 1700000000000).ok());

  auto positions = handle->get_positions();
  ASSERT_TRUE(positions.ok());
  EXPECT_TRUE(positions->empty());
  auto orders = handle->get_orders();
  ASSERT_TRUE(orders.ok());
  EXPECT_TRUE(orders->empty());

  // Collecting the three results in one array holds them to the same refusal. The kind supplies
  // the "HTTP error: " prefix that message() puts before text().
  const Result<std::string> locates[] = {
      handle->request_short_locate("GME", 100, "DEST"),
      handle->accept_short_locate("L1"),
      handle->decline_short_locate("L1"),
  };
  for (const auto& r : locates) {
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), ErrorKind::Http);
    EXPECT_EQ(r.error().text(), "Short locate not supported");
    EXPECT_EQ(r.error().message(), "HTTP error: Short locate not supported");
  }

  handle->disconnect();  // the default does nothing and cannot fail
}

}  // namespace
}  // namespace orvane
